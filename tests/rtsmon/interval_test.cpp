// SPDX-License-Identifier: GPL-2.0-only
#include "interval.h"

#include <gtest/gtest.h>
#include <stdint.h>

namespace {

struct IntervalCase {
  const char *arg;  // null: no argument
  uint32_t interval_ms;
  time_t seconds;
  long nanoseconds;
};

class Interval : public testing::TestWithParam<IntervalCase> {};

TEST_P(Interval, GivesTheSleepRequest) {
  const IntervalCase &c = GetParam();
  uint32_t interval_ms = interval_ms_from_arg(c.arg);
  EXPECT_EQ(interval_ms, c.interval_ms);
  timespec request = sleep_request(interval_ms);
  EXPECT_EQ(request.tv_sec, c.seconds);
  EXPECT_EQ(request.tv_nsec, c.nanoseconds);
}

INSTANTIATE_TEST_SUITE_P(
    Rtsmon, Interval,
    testing::Values(IntervalCase{nullptr, 1000, 1, 0},
                    IntervalCase{"5", 5000, 5, 0},
                    // Whole seconds only, as atoi reads them.
                    IntervalCase{"2.5", 2000, 2, 0},
                    IntervalCase{" +3", 3000, 3, 0},
                    IntervalCase{"12abc", 12000, 12, 0},
                    IntervalCase{"0", 0, 0, 0}, IntervalCase{"abc", 0, 0, 0},
                    // The product in milliseconds wraps modulo 2^32.
                    IntervalCase{"-1", 4294966296, 4294966, 296000000},
                    IntervalCase{"4294968", 704, 0, 704000000}));

}  // namespace
