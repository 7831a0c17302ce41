// SPDX-License-Identifier: GPL-2.0-only
#include "failure.h"

#include "../../console_words.h"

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
	console_line(line.c_str());
}
