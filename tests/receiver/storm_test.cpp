// SPDX-License-Identifier: GPL-2.0-only
// The opt-in storm guard: the rate past which it masks the pin, the mask's
// end, its two log lines, the overrun line it rate-limits, and a release
// in the middle of a storm.
#include "receiver_fixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

const std::string kStormStart =
    at_level(4,
             "vorit-receiver: edge storm on GPIO pin 5: over 16000 edges/s, "
             "masking it for 100 ms at a time\n");
std::string storm_end(unsigned masks, unsigned edges, unsigned dropped) {
  return at_level(4, "vorit-receiver: edge storm on GPIO pin 5 over: masked " +
                         std::to_string(masks) + " times, " +
                         std::to_string(edges) + " edges taken, " +
                         std::to_string(dropped) + " samples dropped\n");
}
const std::string kOverrun = at_level(0, "vorit-receiver: Buffer overrun\n");

class StormGuardTest : public ReceiverTest {
 protected:
  // Opens the device on a receiver loaded with the given parameters.
  int open_with(const std::string &params) {
    load_on_pin(1, params);
    int fd = dev_open(kDev, O_NONBLOCK);
    vsim::clear_log();
    return fd;
  }
  // Edges `us` apart, pulses and spaces in turn; how many the handler took.
  unsigned edges(unsigned n, int64_t us) {
    unsigned before = vsim::irq_state(kIrq).handled;
    for (unsigned i = 0; i < n; i++) interval(next_pulse_ = !next_pulse_, us);
    return vsim::irq_state(kIrq).handled - before;
  }
  bool masked() { return vsim::irq_state(kIrq).masked; }

  bool next_pulse_ = false;
};

struct RateCase {
  const char *name;
  const char *params;
  int64_t interval_us;
  bool masks;
};

class StormGuardRate : public StormGuardTest,
                       public ::testing::WithParamInterface<RateCase> {};

// 64 edges within 4 ms trip the guard: 62 us apart is 3968 us, 63 us apart
// 4032 us. Without the guard no rate masks the pin.
TEST_P(StormGuardRate, MasksPastSixtyFourEdgesInFourMilliseconds) {
  const RateCase &c = GetParam();
  int fd = open_with(c.params);
  EXPECT_EQ(edges(64, c.interval_us), 64u);
  EXPECT_EQ(masked(), c.masks);
  // Masked, the pin's further edges never reach the handler.
  EXPECT_EQ(edges(10, c.interval_us), c.masks ? 0u : 10u);
  EXPECT_EQ(drain(fd).size(), c.masks ? 64u : 74u);
  if (c.masks)
    EXPECT_THAT(vsim::log(), ElementsAre(kStormStart));
  else
    EXPECT_THAT(vsim::log(), IsEmpty());
  EXPECT_EQ(vsim::dev_close(fd), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, StormGuardRate,
    ::testing::Values(
        RateCase{"JustPastTheRate", "storm_guard=1 debug=0", 62, true},
        RateCase{"JustBelowTheRate", "storm_guard=1 debug=0", 63, false},
        RateCase{"ShortestRemoteInterval", "storm_guard=1 debug=0", 166, false},
        RateCase{"GuardOff", "debug=0", 5, false}),
    [](const auto &info) { return std::string(info.param.name); });

// A storm that goes on: masked 100 ms at a time, told once when it starts
// and once a whole mask period after it stopped, with what it cost.
TEST_F(StormGuardTest, StormThatGoesOnIsToldOnceAndCounted) {
  int fd = open_with("storm_guard=1 debug=0");
  // Slow: no storm; 14 edges 300 us apart pass 4 ms, so 196 leave no
  // window open, and 60 more fill the buffer.
  edges(196, 300);
  EXPECT_FALSE(masked());
  edges(64, 10);  // the last 4 find the buffer full
  EXPECT_TRUE(masked());

  vsim::clock_advance_us(99999);
  EXPECT_TRUE(masked());
  vsim::clock_advance_us(1);
  EXPECT_FALSE(masked()) << "unmasked after 100 ms";
  // The storm is still there: the first interval spans the mask period, so
  // the next 64 make a window of their own.
  EXPECT_EQ(edges(65, 10), 65u);
  EXPECT_TRUE(masked());
  EXPECT_THAT(vsim::log(), ElementsAre(kStormStart)) << "told once";

  vsim::clock_advance_us(100000);
  EXPECT_FALSE(masked());
  EXPECT_EQ(edges(30, 10), 30u);  // a burst too short to be a storm
  vsim::clock_advance_us(100000);
  EXPECT_THAT(vsim::log(), ElementsAre(kStormStart, storm_end(2, 64 + 65 + 30,
                                                              4 + 65 + 30)));
  vsim::clock_advance_us(1000000);
  EXPECT_EQ(vsim::log().size(), 2u) << "the timer stopped";
  EXPECT_EQ(drain(fd).size(), 256u);
  EXPECT_EQ(vsim::dev_close(fd), 0);
}

// Released mid-storm: the report ends there, the timer stops and never
// touches the pin again, and the next open starts with the pin armed and a
// storm of its own.
TEST_F(StormGuardTest, ReleaseInAStormEndsItsReportAndItsTimer) {
  int fd = open_with("storm_guard=1 debug=0");
  edges(64, 20);
  ASSERT_TRUE(masked());
  EXPECT_EQ(vsim::dev_close(fd), 0);
  EXPECT_THAT(vsim::log(), ElementsAre(kStormStart, storm_end(1, 64, 0)));
  vsim::clear_events();
  vsim::clock_advance_us(500000);
  EXPECT_THAT(vsim::events(), IsEmpty()) << "no chip call after the release";

  vsim::clear_log();
  fd = dev_open(kDev, O_NONBLOCK);
  EXPECT_FALSE(masked());
  edges(64, 20);
  EXPECT_TRUE(masked());
  EXPECT_THAT(vsim::log(),
              ElementsAre("open vorit-recv device\n", kStormStart));
  EXPECT_EQ(vsim::dev_close(fd), 0);
  EXPECT_THAT(vsim::violations(), IsEmpty());
}

struct OverrunCase {
  const char *name;
  const char *params;
  size_t lines_first_run;  // 5 samples dropped
  size_t lines_after;      // then 1 stored and 2 dropped
};

class StormGuardOverrun : public StormGuardTest,
                          public ::testing::WithParamInterface<OverrunCase> {};

// The debug line of a full buffer: one per dropped sample, or with the
// guard on one per run of them (a read ends a run).
TEST_P(StormGuardOverrun, OverrunLines) {
  const OverrunCase &c = GetParam();
  int fd = open_with(c.params);
  edges(256, 300);
  edges(5, 300);
  EXPECT_EQ(vsim::log().size(), c.lines_first_run);
  uint32_t one;
  ASSERT_EQ(vsim::dev_read(fd, &one, 4), 4);
  edges(3, 300);  // one stored in the room the read made, two dropped
  EXPECT_EQ(vsim::log().size(), c.lines_after);
  for (const std::string &l : vsim::log()) EXPECT_EQ(l, kOverrun);
  EXPECT_EQ(vsim::dev_close(fd), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Guard, StormGuardOverrun,
    ::testing::Values(OverrunCase{"Off", "debug=1", 5, 7},
                      OverrunCase{"On", "storm_guard=1 debug=1", 1, 2}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
