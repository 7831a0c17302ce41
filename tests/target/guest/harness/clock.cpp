// SPDX-License-Identifier: GPL-2.0-only
#include "clock.h"

#include "devices.h"
#include "failure.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <time.h>

void sleep_ms(unsigned ms)
{
	timespec t = {time_t(ms / 1000), long(ms % 1000) * 1000000};
	while (nanosleep(&t, &t) && errno == EINTR) {
	}
}

int64_t now_ns()
{
	timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int64_t ns_per_instruction()
{
	// The delay loop takes two instructions a turn: lpj is 1000000 at
	// shift=1, 500000 at shift=2.
	std::string cmdline = read_file("/proc/cmdline");
	size_t at = cmdline.find("lpj=");
	expect(at != std::string::npos, "no lpj= on the kernel command line");
	long lpj = strtol(cmdline.c_str() + at + 4, nullptr, 10);
	expect(lpj > 0, "lpj on the kernel command line");
	return 2000000 / lpj;
}

Spread spread_ns(std::vector<int64_t> errors_ns)
{
	if (errors_ns.empty())
		fail("no timing values");
	for (int64_t &e : errors_ns)
		e = std::llabs(e);
	std::sort(errors_ns.begin(), errors_ns.end());
	auto us = [](int64_t ns) { return long((ns + 500) / 1000); };
	return {us(errors_ns[errors_ns.size() / 2]), us(errors_ns.back())};
}

Spread expect_spread(const std::vector<int64_t> &errors_ns, long tolerance_us,
		     const std::string &what)
{
	Spread s = spread_ns(errors_ns);
	report("INFO " + what + ": median error " +
	       std::to_string(s.median_us) + " us, worst " +
	       std::to_string(s.worst_us) + " us");
	expect(s.worst_us <= tolerance_us,
	       what + ": worst error " + std::to_string(s.worst_us) + " us");
	return s;
}
