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
  vsim::clock_set(row.open_sec, row.open_usec);
  int fd = dev_open(kDev, O_NONBLOCK);
  vsim::clear_log();
  vsim::clock_set(row.edge_sec, row.edge_usec);
  interval(row.pulse, 0);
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
