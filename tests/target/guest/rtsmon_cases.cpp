// SPDX-License-Identifier: GPL-2.0-only
// The cross-built rtsmon on the emulated board, whose /dev/mem reads zeros
// where the chip's name should be.
#include "cases.h"

#include "harness.h"

#include <sys/wait.h>

namespace
{
void expect_fatal(const Run &r, const std::string &line)
{
	expect(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 1,
	       "exit status " + std::to_string(r.status) + ", want 1");
	expect(r.out.empty(), "standard output: " + r.out);
	expect(r.err == line,
	       "standard error: \"" + r.err + "\", want \"" + line + "\"");
}
} // namespace

TARGET_CASE(Group::Tools, rtsmon_too_many_arguments_case,
	    "rtsmon refuses too many arguments")
{
	expect_fatal(run_program("/bin/rtsmon", {"1", "2"}),
		     "too many arguments.\n");
	expect_fatal(run_program("/bin/rtsmon", {"1", "2", "3"}),
		     "too many arguments.\n");
}

TARGET_CASE(Group::Tools, rtsmon_unknown_chip_case,
	    "rtsmon finds no known chip on the board")
{
	expect_fatal(run_program("/bin/rtsmon", {}),
		     "unknown chip: 00000000/00000000\n");
	expect_fatal(run_program("/bin/rtsmon", {"5"}),
		     "unknown chip: 00000000/00000000\n");
}
