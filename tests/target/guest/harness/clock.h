/* SPDX-License-Identifier: GPL-2.0-only */
// The clock of the emulated pins' times, and the spread of timing errors.
#ifndef HARNESS_CLOCK_H
#define HARNESS_CLOCK_H

#include <cstdint>
#include <string>
#include <vector>

// CLOCK_MONOTONIC in ns, the clock of the emulated pins' times.
int64_t now_ns();
void sleep_ms(unsigned ms);
// Guest nanoseconds per instruction under run.sh's -icount: 2 at shift=1,
// 4 at shift=2, from the lpj run.sh sets to match.
int64_t ns_per_instruction();

// Median and largest absolute value, rounded to whole microseconds.
struct Spread {
	long median_us;
	long worst_us;
};
Spread spread_ns(std::vector<int64_t> errors_ns);
// Reports the spread of the errors as "INFO <what>: median error ..., worst
// ...", and fails the case when the worst is over the tolerance.
Spread expect_spread(const std::vector<int64_t> &errors_ns, long tolerance_us,
		     const std::string &what);

#endif
