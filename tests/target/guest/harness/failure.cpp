// SPDX-License-Identifier: GPL-2.0-only
#include "failure.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

void fail(const std::string &what)
{
	throw Failure{what};
}

void expect(bool ok, const std::string &what)
{
	if (!ok)
		fail(what);
}

void report(const std::string &line)
{
	// One write is one log record, so lines never interleave with the
	// kernel's on the console.
	static int kmsg = open("/dev/kmsg", O_WRONLY | O_CLOEXEC);
	std::string rec = "<5>" + line + "\n";
	if (kmsg < 0 || write(kmsg, rec.data(), rec.size()) < 0) {
		fputs(rec.c_str() + 3, stdout);
		fflush(stdout);
	}
}
