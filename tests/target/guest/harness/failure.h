/* SPDX-License-Identifier: GPL-2.0-only */
// How a case fails and reports: a failed check throws, a result line goes
// to the console through the kernel log.
#ifndef HARNESS_FAILURE_H
#define HARNESS_FAILURE_H

#include <string>

// A failed check ends the case; destructors undo what the case set up.
struct Failure {
	std::string what;
};

[[noreturn]] void fail(const std::string &what);
void expect(bool ok, const std::string &what);

template <typename A, typename B>
void expect_eq(const A &got, const B &want, const std::string &what)
{
	if (!(got == want))
		fail(what + ": got " + std::to_string(got) + ", want " +
		     std::to_string(want));
}

// A result line of the run, on the console through the kernel log.
void report(const std::string &line);

#endif
