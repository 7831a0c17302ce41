// From the input line to the reader: timing, classification, the noise
// filter, clock trouble and a full buffer, seen through the device.
#include "nec.h"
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

TEST_F(ReceiverTest, NoiseFilterHoldsLongSpacesBackUntilEnoughPulse) {
  struct Case {
    const char *what;
    std::vector<Step> steps;
    std::vector<uint32_t> emitted;
  } cases[] = {
      {"a short space releases the held space and the pulse",
       {{S, 30000}, {P, 100}, {S, 100}},
       {0x7530, 0x01000064, 0x64}},
      {"two pulses in a row release when their sum passes 250",
       {{S, 30000}, {P, 100}, {P, 200}},
       {0x7530, 0x0100012C}},
      {"a short space right after a held space gives a zero pulse",
       {{S, 30000}, {S, 100}},
       {0x7530, 0x01000000, 0x64}},
      {"a long space folds the pulse into the held space",
       {{S, 30000}, {P, 100}, {S, 30000}},
       {}},
      {"the folded space goes out whole",
       {{S, 30000}, {P, 100}, {S, 30000}, {P, 300}},
       {60100, 0x0100012C}},
      {"a space of 20000 is short", {{S, 20000}}, {20000}},
      {"a space of 20001 is held", {{S, 20001}}, {}},
      {"250 us of pulse is not enough", {{S, 30000}, {P, 250}}, {}},
      {"251 us is", {{S, 30000}, {P, 250}, {P, 1}}, {0x7530, 0x010000FB}},
      {"pulses and short spaces pass while nothing is held",
       {{P, 100}, {S, 300}, {P, 50}},
       {0x01000064, 300, 0x01000032}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vsim::Module *m = load_on_pin(1);
    int fd = dev_open(kDev, O_NONBLOCK);
    for (const Step &s : c.steps) interval(s.pulse, s.us);
    EXPECT_EQ(drain(fd), c.emitted);
    EXPECT_EQ(dev_close(fd), 0);
    EXPECT_EQ(unload(m), 0);
  }
}

TEST_F(ReceiverTest, ClockTroubleGivesTheCeilingValue) {
  const std::string backwards = at_level(
      0,
      "vorit-receiver: \0014vorit-receiver: AIEEEE: your clock just jumped "
      "backwards\n");
  struct Case {
    const char *what;
    int64_t open_sec, open_usec, edge_sec, edge_usec;
    bool pulse;
    std::vector<Step> after;  // edges that follow the measured one
    std::vector<uint32_t> emitted;
    const char *sense_after;
    std::vector<std::string> log;
  } cases[] = {
      {"15 s and 999999 us is an ordinary interval",
       100,
       0,
       115,
       999999,
       P,
       {},
       {0x01F423FF},
       "1",
       {}},
      {"16 s of space is held as the ceiling, polarity kept",
       100,
       999999,
       116,
       0,
       S,
       {{S, 100}},
       {kMax, 0x01000000, 100},
       "1",
       {}},
      {"16 s of pulse flips the polarity and becomes a space",
       100,
       0,
       116,
       0,
       P,
       {},
       {},
       "0",
       {at_level(0,
                 "vorit-receiver: \0014vorit-receiver: AIEEEE: 1 1 74 64 "
                 "0 0\n")}},
      {"time that ran backwards is the ceiling",
       100,
       500,
       100,
       400,
       P,
       {},
       {kPulse | kMax},
       "1",
       {backwards,
        at_level(0,
                 "vorit-receiver: \0014vorit-receiver: 1 1 64 64 190 "
                 "1f4\n")}},
      {"an earlier second is backwards too",
       100,
       0,
       99,
       999999,
       S,
       {{S, 10}},
       {kMax, 0x01000000, 10},
       "1",
       {backwards,
        at_level(0,
                 "vorit-receiver: \0014vorit-receiver: 0 1 63 64 f423f "
                 "0\n")}},
      {"a held space saturates at the ceiling",
       100,
       999999,
       116,
       0,
       S,
       {{P, 100}, {S, 30000}, {S, 10}},
       {kMax, 0x01000000, 10},
       "1",
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vsim::Module *m = load_on_pin(1);
    int fd = open_then_edge_at(c.open_sec, c.open_usec, c.edge_sec, c.edge_usec,
                               c.pulse);
    for (const Step &s : c.after) interval(s.pulse, s.us);
    EXPECT_EQ(drain(fd), c.emitted);
    EXPECT_EQ(vsim::param_read(m, "sense"), c.sense_after);
    EXPECT_EQ(vsim::log(), c.log);
    EXPECT_EQ(dev_close(fd), 0);
    EXPECT_EQ(unload(m), 0);
  }
}

// The seconds are 32-bit and wrap in 2038: the times here are on the real
// timeline, and the kernel's time of day carries them modulo 2^32. Each edge
// ends a pulse, so that a normal interval shows as itself, a step back as
// the ceiling and a long gap as a flip of the polarity.
TEST_F(ReceiverTest, EdgeTimesCompareByTheirWrapAroundDifference) {
  constexpr int64_t kWrap = int64_t{1} << 31;  // 2038-01-19 03:14:08 UTC
  enum Kind { Normal, Backwards, LongGap };
  struct Case {
    const char *what;
    int64_t prev_sec, prev_usec, cur_sec, cur_usec;
    Kind kind;
    uint32_t duration;  // of a normal interval
  } cases[] = {
      {"15.999999 s is normal", 100, 0, 115, 999999, Normal, 15999999},
      {"16 s by the seconds alone is long", 100, 999999, 116, 0, LongGap, 0},
      {"an earlier microsecond is a step back", 100, 500, 100, 400, Backwards,
       0},
      {"an earlier second is a step back", 100, 0, 99, 999999, Backwards, 0},
      {"a millisecond across the wrap", kWrap - 1, 999500, kWrap, 500, Normal,
       1000},
      {"15.999999 s across the wrap", kWrap - 10, 0, kWrap + 5, 999999, Normal,
       15999999},
      {"16 s across the wrap", kWrap - 10, 0, kWrap + 6, 0, LongGap, 0},
      {"after the wrap", kWrap + 100, 0, kWrap + 101, 2, Normal, 1000002},
      {"set back across the wrap", kWrap + 5, 0, kWrap - 10, 0, Backwards, 0},
      {"set back within a second of the wrap", kWrap, 0, kWrap - 1, 999999,
       Backwards, 0},
      {"2^31 s forward reads as a step back", 0, 0, kWrap, 0, Backwards, 0},
      {"2^31 s forward from the wrap", kWrap, 0, 2 * kWrap, 0, Backwards, 0},
      {"2^31 - 1 s forward is long", kWrap + 1, 0, 2 * kWrap, 0, LongGap, 0},
      {"2^31 s back", kWrap, 0, 0, 0, Backwards, 0},
      {"before 1970", -20, 500000, -19, 250000, Normal, 750000},
      {"into 1970", -1, 999000, 0, 250, Normal, 1250},
      {"long before 1970", -40, 0, -24, 0, LongGap, 0},
      {"15.999999 s before 1970", -40, 0, -25, 999999, Normal, 15999999},
      {"back to before 1970", 5, 0, -5, 999999, Backwards, 0},
      {"back within a second before 1970", -5, 500, -5, 499, Backwards, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vsim::Module *m = load_on_pin(1);
    int fd =
        open_then_edge_at(c.prev_sec, c.prev_usec, c.cur_sec, c.cur_usec, P);
    std::vector<uint32_t> samples = drain(fd);
    std::vector<std::string> log = vsim::log();
    switch (c.kind) {
      case Normal:
        EXPECT_THAT(samples, ElementsAre(kPulse | c.duration));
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
    EXPECT_EQ(vsim::param_read(m, "sense"), c.kind == LongGap ? "0" : "1");
    EXPECT_EQ(dev_close(fd), 0);
    EXPECT_EQ(unload(m), 0);
  }
}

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
