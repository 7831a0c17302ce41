// SPDX-License-Identifier: GPL-2.0-only
// From the input line to the reader: timing, classification, the noise
// filter, clock trouble and a full buffer, seen through the device.
#include "nec_compat.h"
#include "receiver_fixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Sample words as durations of alternating pulses and spaces.
std::vector<uint32_t> durations(const std::vector<uint32_t> &samples,
                                size_t from) {
  std::vector<uint32_t> d;
  for (size_t i = from; i < samples.size(); i++) d.push_back(samples[i] & kMax);
  return d;
}

TEST_F(ReceiverTest, NecFrameReachesTheReader) {
  load_on_pin(1);  // active low: the line idles high
  int fd = dev_open(kDev, O_NONBLOCK);
  const nec::Frame sent = {0x04, 0xb7};
  std::vector<uint32_t> frame = nec::encode(sent);

  space(100000);  // the silence before the frame: held back
  EXPECT_THAT(drain(fd), IsEmpty());
  std::vector<uint32_t> expected = {100000};
  for (size_t i = 0; i < frame.size(); i++) {
    bool is_pulse = i % 2 == 0;
    interval(is_pulse, frame[i]);
    expected.push_back(frame[i] | (is_pulse ? kPulse : 0));
  }
  space(40000);  // the gap after the frame waits for the next burst
  std::vector<uint32_t> samples = drain(fd);
  EXPECT_THAT(samples, ElementsAreArray(expected));
  EXPECT_EQ(nec::decode(durations(samples, 1)), sent);

  pulse(9000);  // a repeat code's lead releases the gap with itself
  EXPECT_THAT(drain(fd), ElementsAre(40000u, kPulse | 9000));
}

struct Step {
  bool pulse;
  int64_t us;
};
constexpr bool P = true, S = false;

struct Filtering {
  const char *name;
  std::vector<Step> steps;
  std::vector<uint32_t> emitted;
};

class ReceiverFilter : public ReceiverTest,
                       public ::testing::WithParamInterface<Filtering> {};

TEST_P(ReceiverFilter, HoldsLongSpacesBackUntilEnoughPulse) {
  load_on_pin(1);
  int fd = dev_open(kDev, O_NONBLOCK);
  for (const Step &s : GetParam().steps) interval(s.pulse, s.us);
  EXPECT_EQ(drain(fd), GetParam().emitted);
}

INSTANTIATE_TEST_SUITE_P(
    Receiver, ReceiverFilter,
    ::testing::Values(
        // Releases the held space and the pulse.
        Filtering{.name = "ShortSpaceAfterPulse",
                  .steps = {{S, 30000}, {P, 100}, {S, 100}},
                  .emitted = {0x7530, 0x01000064, 0x64}},
        // Release when their sum passes 250.
        Filtering{.name = "TwoPulsesInARow",
                  .steps = {{S, 30000}, {P, 100}, {P, 200}},
                  .emitted = {0x7530, 0x0100012C}},
        // Gives a zero pulse.
        Filtering{.name = "ShortSpaceRightAfterHeldSpace",
                  .steps = {{S, 30000}, {S, 100}},
                  .emitted = {0x7530, 0x01000000, 0x64}},
        // Folds the pulse into the held space.
        Filtering{.name = "LongSpaceAfterShortPulse",
                  .steps = {{S, 30000}, {P, 100}, {S, 30000}},
                  .emitted = {}},
        Filtering{.name = "FoldedSpaceGoesOutWhole",
                  .steps = {{S, 30000}, {P, 100}, {S, 30000}, {P, 300}},
                  .emitted = {60100, 0x0100012C}},
        Filtering{.name = "SpaceOf20000IsShort",
                  .steps = {{S, 20000}},
                  .emitted = {20000}},
        Filtering{
            .name = "SpaceOf20001IsHeld", .steps = {{S, 20001}}, .emitted = {}},
        Filtering{.name = "PulseOf250IsNotEnough",
                  .steps = {{S, 30000}, {P, 250}},
                  .emitted = {}},
        Filtering{.name = "PulseOf251Is",
                  .steps = {{S, 30000}, {P, 250}, {P, 1}},
                  .emitted = {0x7530, 0x010000FB}},
        // Pulses and short spaces pass while nothing is held.
        Filtering{.name = "NothingHeld",
                  .steps = {{P, 100}, {S, 300}, {P, 50}},
                  .emitted = {0x01000064, 300, 0x01000032}}),
    RowName());

const std::string kBackwards = at_level(
    0,
    "vorit-receiver: \0014vorit-receiver: AIEEEE: your clock just jumped "
    "backwards\n");

struct ClockCase {
  const char *name;
  int64_t open_sec, open_usec, edge_sec, edge_usec;
  bool pulse;
  std::vector<Step> after;  // edges that follow the measured one
  std::vector<uint32_t> emitted;
  const char *sense_after;
  std::vector<std::string> log;
};

class ReceiverClock : public ReceiverTest,
                      public ::testing::WithParamInterface<ClockCase> {};

TEST_P(ReceiverClock, TroubleGivesTheCeilingValue) {
  const ClockCase &row = GetParam();
  vsim::Module *m = load_on_pin(1);
  int fd = open_then_edge_at(row.open_sec, row.open_usec, row.edge_sec,
                             row.edge_usec, row.pulse);
  for (const Step &s : row.after) interval(s.pulse, s.us);
  EXPECT_EQ(drain(fd), row.emitted);
  EXPECT_EQ(vsim::param_read(m, "sense"), row.sense_after);
  EXPECT_EQ(vsim::log(), row.log);
}

INSTANTIATE_TEST_SUITE_P(
    Receiver, ReceiverClock,
    ::testing::Values(
        ClockCase{.name = "Almost16sIsAnOrdinaryInterval",
                  .open_sec = 100,
                  .open_usec = 0,
                  .edge_sec = 115,
                  .edge_usec = 999999,
                  .pulse = P,
                  .after = {},
                  .emitted = {0x01F423FF},
                  .sense_after = "1",
                  .log = {}},
        // Held as the ceiling, polarity kept.
        ClockCase{.name = "SpaceOf16s",
                  .open_sec = 100,
                  .open_usec = 999999,
                  .edge_sec = 116,
                  .edge_usec = 0,
                  .pulse = S,
                  .after = {{S, 100}},
                  .emitted = {kMax, 0x01000000, 100},
                  .sense_after = "1",
                  .log = {}},
        // Flips the polarity and becomes a space.
        ClockCase{.name = "PulseOf16s",
                  .open_sec = 100,
                  .open_usec = 0,
                  .edge_sec = 116,
                  .edge_usec = 0,
                  .pulse = P,
                  .after = {},
                  .emitted = {},
                  .sense_after = "0",
                  .log = {at_level(0,
                                   "vorit-receiver: \0014vorit-receiver: "
                                   "AIEEEE: 1 1 74 64 0 0\n")}},
        ClockCase{.name = "TimeRanBackwards",
                  .open_sec = 100,
                  .open_usec = 500,
                  .edge_sec = 100,
                  .edge_usec = 400,
                  .pulse = P,
                  .after = {},
                  .emitted = {kPulse | kMax},
                  .sense_after = "1",
                  .log = {kBackwards,
                          at_level(0,
                                   "vorit-receiver: \0014vorit-receiver: 1 1 "
                                   "64 64 190 1f4\n")}},
        ClockCase{.name = "EarlierSecond",
                  .open_sec = 100,
                  .open_usec = 0,
                  .edge_sec = 99,
                  .edge_usec = 999999,
                  .pulse = S,
                  .after = {{S, 10}},
                  .emitted = {kMax, 0x01000000, 10},
                  .sense_after = "1",
                  .log = {kBackwards,
                          at_level(0,
                                   "vorit-receiver: \0014vorit-receiver: 0 1 "
                                   "63 64 f423f 0\n")}},
        ClockCase{.name = "HeldSpaceSaturatesAtTheCeiling",
                  .open_sec = 100,
                  .open_usec = 999999,
                  .edge_sec = 116,
                  .edge_usec = 0,
                  .pulse = S,
                  .after = {{P, 100}, {S, 30000}, {S, 10}},
                  .emitted = {kMax, 0x01000000, 10},
                  .sense_after = "1",
                  .log = {}}),
    RowName());

// The seconds are 32-bit and wrap in 2038: the times here are on the real
// timeline, and the kernel's time of day carries them modulo 2^32. Each edge
// ends a pulse, so that a normal interval shows as itself, a step back as
// the ceiling and a long gap as a flip of the polarity.
constexpr int64_t kWrap = int64_t{1} << 31;  // 2038-01-19 03:14:08 UTC
enum Kind { Normal, Backwards, LongGap };

struct EdgeTimes {
  const char *name;
  int64_t prev_sec, prev_usec, cur_sec, cur_usec;
  Kind kind;
  uint32_t duration;  // of a normal interval
};

class ReceiverEdgeTimes : public ReceiverTest,
                          public ::testing::WithParamInterface<EdgeTimes> {};

TEST_P(ReceiverEdgeTimes, CompareByTheirWrapAroundDifference) {
  const EdgeTimes &row = GetParam();
  vsim::Module *m = load_on_pin(1);
  int fd = open_then_edge_at(row.prev_sec, row.prev_usec, row.cur_sec,
                             row.cur_usec, P);
  std::vector<uint32_t> samples = drain(fd);
  std::vector<std::string> log = vsim::log();
  switch (row.kind) {
    case Normal:
      EXPECT_THAT(samples, ElementsAre(kPulse | row.duration));
      EXPECT_THAT(log, IsEmpty());
      break;
    case Backwards:
      EXPECT_THAT(samples, ElementsAre(kPulse | kMax));
      EXPECT_EQ(log.size(), 2u);
      break;
    case LongGap:  // the long space is held back
      EXPECT_THAT(samples, IsEmpty());
      EXPECT_EQ(log.size(), 1u);
      break;
  }
  EXPECT_EQ(vsim::param_read(m, "sense"), row.kind == LongGap ? "0" : "1");
}

EdgeTimes edge_times(const char *name, int64_t prev_sec, int64_t prev_usec,
                     int64_t cur_sec, int64_t cur_usec, Kind kind,
                     uint32_t duration = 0) {
  return {name, prev_sec, prev_usec, cur_sec, cur_usec, kind, duration};
}

INSTANTIATE_TEST_SUITE_P(
    Receiver, ReceiverEdgeTimes,
    ::testing::Values(
        edge_times("Almost16sIsNormal", 100, 0, 115, 999999, Normal, 15999999),
        edge_times("By16sOfSecondsAloneIsLong", 100, 999999, 116, 0, LongGap),
        edge_times("EarlierMicrosecondIsAStepBack", 100, 500, 100, 400,
                   Backwards),
        edge_times("EarlierSecondIsAStepBack", 100, 0, 99, 999999, Backwards),
        edge_times("MillisecondAcrossTheWrap", kWrap - 1, 999500, kWrap, 500,
                   Normal, 1000),
        edge_times("Almost16sAcrossTheWrap", kWrap - 10, 0, kWrap + 5, 999999,
                   Normal, 15999999),
        edge_times("By16sAcrossTheWrap", kWrap - 10, 0, kWrap + 6, 0, LongGap),
        edge_times("AfterTheWrap", kWrap + 100, 0, kWrap + 101, 2, Normal,
                   1000002),
        edge_times("SetBackAcrossTheWrap", kWrap + 5, 0, kWrap - 10, 0,
                   Backwards),
        edge_times("SetBackWithinASecondOfTheWrap", kWrap, 0, kWrap - 1, 999999,
                   Backwards),
        // 2^31 s forward reads as a step back.
        edge_times("By2To31sForward", 0, 0, kWrap, 0, Backwards),
        edge_times("By2To31sForwardFromTheWrap", kWrap, 0, 2 * kWrap, 0,
                   Backwards),
        edge_times("ByOneSecondLessIsLong", kWrap + 1, 0, 2 * kWrap, 0,
                   LongGap),
        edge_times("By2To31sBack", kWrap, 0, 0, 0, Backwards),
        edge_times("Before1970", -20, 500000, -19, 250000, Normal, 750000),
        edge_times("Into1970", -1, 999000, 0, 250, Normal, 1250),
        edge_times("LongBefore1970", -40, 0, -24, 0, LongGap),
        edge_times("Almost16sBefore1970", -40, 0, -25, 999999, Normal,
                   15999999),
        edge_times("BackToBefore1970", 5, 0, -5, 999999, Backwards),
        edge_times("BackWithinASecondBefore1970", -5, 500, -5, 499, Backwards)),
    RowName());

TEST_F(ReceiverTest, HeldSpaceGoesOutBeforeAPulseFromAClockStep) {
  load_on_pin(1);
  int fd = dev_open(kDev, O_NONBLOCK);
  space(30000);
  pulse(100);
  vsim::clock_advance_us(-50);
  pulse(0);
  EXPECT_THAT(drain(fd), ElementsAre(30000u, kPulse | kMax));
}

TEST_F(ReceiverTest, ClockTroubleIsQuietWithoutDebug) {
  vsim::Module *m = load_on_pin(1, "debug=0");
  vsim::clock_set(100, 0);
  int fd = dev_open(kDev, O_NONBLOCK);
  vsim::clock_set(99, 0);
  pulse(0);
  vsim::clock_set(116, 0);
  pulse(0);  // a pulse of 17 s: the polarity flips silently
  EXPECT_EQ(vsim::param_read(m, "sense"), "0");
  EXPECT_THAT(drain(fd), ElementsAre(kPulse | kMax));
  EXPECT_THAT(vsim::log(), ElementsAre("open vorit-recv device\n"));
}

TEST_F(ReceiverTest, FullBufferDropsTheNewestSamples) {
  load_on_pin(1);
  int fd = dev_open(kDev, O_NONBLOCK);
  // 256 short samples fill it; each further sample is dropped.
  for (int i = 1; i <= 256; i++) interval(i % 2 == 0, i);
  vsim::clear_log();
  pulse(1000);
  const std::string overrun = at_level(0, "vorit-receiver: Buffer overrun\n");
  EXPECT_THAT(vsim::log(), ElementsAre(overrun));

  uint32_t first;
  EXPECT_EQ(vsim::dev_read(fd, &first, 4), 4);
  EXPECT_EQ(first, 1u);
  space(2000);  // room for exactly one
  pulse(3000);
  std::vector<uint32_t> rest = drain(fd);
  ASSERT_EQ(rest.size(), 256u);
  EXPECT_EQ(rest[0], kPulse | 2);
  EXPECT_EQ(rest[254], kPulse | 256);
  EXPECT_EQ(rest[255], 2000u);
  EXPECT_EQ(vsim::log().size(), 2u);
}

TEST_F(ReceiverTest, ReleaseIntoAlmostFullBufferKeepsTheHeldSpace) {
  load_on_pin(1);
  int fd = dev_open(kDev, O_NONBLOCK);
  for (int i = 1; i <= 255; i++) interval(i % 2 == 0, i);
  space(30000);
  vsim::clear_log();
  space(50);
  const std::string overrun = at_level(0, "vorit-receiver: Buffer overrun\n");
  EXPECT_THAT(vsim::log(), ElementsAre(overrun, overrun));
  std::vector<uint32_t> all = drain(fd);
  ASSERT_EQ(all.size(), 256u);
  EXPECT_EQ(all.back(), 30000u);
}

TEST_F(ReceiverTest, HeldSpaceAndSamplesSurviveReopen) {
  load_on_pin(1);
  int fd = dev_open(kDev, O_NONBLOCK);
  space(500);
  space(30000);
  EXPECT_EQ(dev_close(fd), 0);
  vsim::clock_advance_us(7000);  // no edge is seen while closed
  fd = dev_open(kDev, O_NONBLOCK);
  pulse(300);  // timed from the reopen
  EXPECT_THAT(drain(fd), ElementsAre(500u, 30000u, kPulse | 300));
}

// A real kernel starts the line inside the request, before open arms it,
// and may deliver an edge there: it must be timed from the open, not from
// whatever the clock held before (at load, a gap of decades).
TEST_F(ReceiverTest, EdgeInsideTheInterruptRequestIsTimedFromTheOpen) {
  vsim::Module *m = load_on_pin(1);
  vsim::gpio_set_input(kPin, 0);  // not armed yet: no interrupt
  vsim::clock_set(1700000000, 0);
  vsim::edge_during_next_irq_request(kPin, 1, 40);
  vsim::clear_log();
  int fd = dev_open(kDev, O_NONBLOCK);
  EXPECT_EQ(vsim::irq_state(kIrq).handled, 1u);
  EXPECT_EQ(vsim::log().size(), 3u) << "open's own lines only";
  space(100);
  EXPECT_THAT(drain(fd), ElementsAre(kPulse | 40, 100u));
  EXPECT_EQ(vsim::param_read(m, "sense"), "1");
}

TEST_F(ReceiverTest, RefusedSecondOpenLeavesTheFirstArmedAndItsTiming) {
  load_on_pin(1);
  int fd = dev_open(kDev, O_NONBLOCK);
  space(1000);
  vsim::clock_advance_us(300);
  vsim::clear_log();
  EXPECT_ERRNO(dev_open(kDev, O_NONBLOCK), EBUSY);
  EXPECT_THAT(vsim::log(),
              ElementsAre("open vorit-recv device\n",
                          at_level(0,
                                   "vorit-receiver: in init_timing_params, "
                                   "freq=38000 pulse=13157, space=13158\n"),
                          at_level(3, "vorit-receiver: IRQ 45 is busy\n")));
  pulse(200);
  EXPECT_THAT(drain(fd), ElementsAre(1000u, kPulse | 500));
}

}  // namespace
