// SPDX-License-Identifier: GPL-2.0-only
// The transmitter through its device: loading, the write's results, the
// exact waveform each train puts on the pin, and the carrier a writer sets.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>

#include "carrier.h"
#include "concat.h"
#include "nec_compat.h"
#include "sim_test.h"
#include "vorit_ir.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

constexpr unsigned kPin = 9;
const std::string kDev = VORIT_SENDER_PATH;
const std::string kCleanedUp =
    at_level(0, "vorit-sender: \0016vorit-sender: cleaned up module\n");
const std::string kTimingLine =
    at_level(0,
             "vorit-sender: in init_timing_params, freq=38000 pulse=13157, "
             "space=13158\n");

// The pin writes ("L<level>") and busy-waits ("W<us>") recorded so far.
std::vector<std::string> waveform() {
  std::vector<std::string> w;
  for (const vsim::Event &e : vsim::events()) {
    if (e.kind == vsim::Event::PinWrite)
      w.push_back(concat("L", std::to_string(e.value)));
    else if (e.kind == vsim::Event::Udelay)
      w.push_back(concat("W", std::to_string(e.value)));
  }
  return w;
}

// What a carrier burst of `cycles` periods writes, each waiting off_us at
// the off level, then on_us.
std::vector<std::string> burst(int cycles, int off = 0, int off_us = 13,
                               int on_us = 13) {
  std::vector<std::string> w;
  for (int i = 0; i < cycles; i++) {
    w.push_back(concat("L", std::to_string(off)));
    w.push_back(concat("W", std::to_string(off_us)));
    w.push_back(concat("L", std::to_string(off ^ 1)));
    w.push_back(concat("W", std::to_string(on_us)));
  }
  w.push_back(concat("L", std::to_string(off)));
  return w;
}

std::vector<std::string> join(
    std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto &p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class TransmitterTest : public SimTest {
 protected:
  // Loads on kPin with extra parameters and opens the device.
  int open_on_pin(const std::string &extra = "") {
    load(VORIT_SEND_SO, "gpio_out_pin=9 " + extra);
    int fd = dev_open(kDev);
    vsim::clear_events();
    return fd;
  }

  ssize_t send(int fd, const std::vector<uint32_t> &train) {
    return vsim::dev_write(fd, train.data(), train.size() * 4);
  }
};

struct PinLoad {
  const char *name;
  const char *params;
  unsigned pin;
  int level;  // the off level, driven at once
};

class TransmitterLoad : public TransmitterTest,
                        public ::testing::WithParamInterface<PinLoad> {};

TEST_P(TransmitterLoad, ClaimsThePinAtTheOffLevel) {
  const PinLoad &row = GetParam();
  vsim::Module *m = load(VORIT_SEND_SO, row.params);
  EXPECT_THAT(vsim::log(), IsEmpty());
  EXPECT_TRUE(vsim::device_exists(kDev));
  EXPECT_EQ(vsim::gpio_label(row.pin), "gpio_remoteIRQ");
  EXPECT_TRUE(vsim::gpio_is_output(row.pin));
  EXPECT_EQ(vsim::gpio_level(row.pin), row.level);
  EXPECT_EQ(waveform(),
            std::vector<std::string>{concat("L", std::to_string(row.level))});
  EXPECT_EQ(unload(m), 0);
  EXPECT_FALSE(any_line_requested());
  EXPECT_THAT(vsim::log(), ElementsAre(kCleanedUp));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Transmitter, TransmitterLoad,
    ::testing::Values(
        PinLoad{.name = "LastPin",          .params = "gpio_out_pin=127",        .pin = 127, .level = 0},
        PinLoad{.name = "FirstPinInverted", .params = "gpio_out_pin=0 invert=1", .pin = 0,   .level = 1}),
    RowName());
// clang-format on

struct WriteCase {
  const char *name;
  const char *params;
  bool faulting;  // the buffer faults, or holds ones
  size_t count;
  ssize_t result;
  int err;
};

class TransmitterWrite : public TransmitterTest,
                         public ::testing::WithParamInterface<WriteCase> {};

TEST_P(TransmitterWrite, Result) {
  const WriteCase &row = GetParam();
  uint32_t big[1025];
  std::fill(std::begin(big), std::end(big), 1);
  uint32_t faulting[3] = {560, 560, 560};
  vsim::user_fault(faulting, sizeof faulting);
  load(VORIT_SEND_SO, row.params);
  int fd = dev_open(kDev);
  vsim::clear_events();
  errno = 0;
  EXPECT_EQ(vsim::dev_write(fd, row.faulting ? faulting : big, row.count),
            row.result);
  EXPECT_EQ(errno, row.err);
  if (row.result < 0) {
    EXPECT_THAT(vsim::events(), IsEmpty()) << "pin untouched";
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Transmitter, TransmitterWrite,
    ::testing::Values(
        WriteCase{.name = "NoPin",         .params = "",                 .faulting = false, .count = 4,        .result = -1,       .err = EPERM},
        WriteCase{.name = "NoPinOddCount", .params = "",                 .faulting = false, .count = 3,        .result = -1,       .err = EPERM},
        WriteCase{.name = "PinOutOfRange", .params = "gpio_out_pin=200", .faulting = false, .count = 4,        .result = -1,       .err = EPERM},
        WriteCase{.name = "Empty",         .params = "gpio_out_pin=9",   .faulting = false, .count = 0,        .result = -1,       .err = EINVAL},
        WriteCase{.name = "PartOfAnEntry", .params = "gpio_out_pin=9",   .faulting = false, .count = 6,        .result = -1,       .err = EINVAL},
        WriteCase{.name = "EvenCount",     .params = "gpio_out_pin=9",   .faulting = false, .count = 8,        .result = -1,       .err = EINVAL},
        WriteCase{.name = "OnePulse",      .params = "gpio_out_pin=9",   .faulting = false, .count = 4,        .result = 4,        .err = 0},
        WriteCase{.name = "ThreeEntries",  .params = "gpio_out_pin=9",   .faulting = false, .count = 12,       .result = 12,       .err = 0},
        WriteCase{.name = "Largest",       .params = "gpio_out_pin=9",   .faulting = false, .count = 1023 * 4, .result = 1023 * 4, .err = 0},
        // Refused before the copy: a faulting buffer is never read.
        WriteCase{.name = "TooLongIsRefusedBeforeTheCopy",
                                           .params = "gpio_out_pin=9",   .faulting = true,  .count = 1025 * 4, .result = -1,       .err = EINVAL},
        WriteCase{.name = "FaultingBuffer", .params = "gpio_out_pin=9",  .faulting = true,  .count = 12,       .result = -1,       .err = EFAULT}),
    RowName());
// clang-format on

struct Length {
  const char *name;
  std::vector<uint32_t> train;
  ssize_t result;
};

class TransmitterLength : public TransmitterTest,
                          public ::testing::WithParamInterface<Length> {};

TEST_P(TransmitterLength, LongerThanHalfASecondIsRefused) {
  int fd = open_on_pin("softcarrier=0");
  EXPECT_EQ(send(fd, GetParam().train), GetParam().result);
  if (GetParam().result < 0) {
    EXPECT_THAT(vsim::events(), IsEmpty());
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Transmitter, TransmitterLength,
    ::testing::Values(
        Length{.name = "HalfASecond",          .train = {500000},                    .result = 4},
        Length{.name = "OneMicrosecondMore",   .train = {500001},                    .result = -1},
        Length{.name = "SpacesCount",          .train = {250000, 250000, 1},         .result = -1},
        // Negative spaces take no time.
        Length{.name = "NegativeSpaceDoesNot", .train = {250000, 0xFFFFFFFF, 250000}, .result = 12},
        Length{.name = "HugePulse",            .train = {0xFFFFFFFF},                .result = -1},
        Length{.name = "LargestPositiveSpace", .train = {1, 0x7FFFFFFF, 1},          .result = -1}),
    RowName());
// clang-format on

struct Waveform {
  const char *name;
  const char *params;
  std::vector<uint32_t> train;
  std::vector<std::string> wave;
  // Paced against the clock, where they differ: a burst then holds the
  // nearest whole number of periods.
  std::vector<std::string> clocked_levels = {};
};

class TransmitterWaveform : public TransmitterTest,
                            public ::testing::WithParamInterface<Waveform> {};

TEST_P(TransmitterWaveform, IsExact) {
  const Waveform &row = GetParam();
  int fd = open_on_pin(row.params);
  EXPECT_EQ(send(fd, row.train), static_cast<ssize_t>(row.train.size() * 4));
  EXPECT_EQ(waveform(), row.wave);
  for (const vsim::Event &e : vsim::events())
    EXPECT_TRUE(e.irqs_off) << "interrupts off for the whole train";
  EXPECT_FALSE(vsim::local_irqs_off()) << "and on again afterwards";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Transmitter, TransmitterWaveform,
    ::testing::Values(
        Waveform{.name = "Carrier",                     .params = "",                       .train = {560, 560, 560},        .wave = join({burst(21), {"L0", "W560"}, burst(21), {"L0"}})},
        Waveform{.name = "Plain",                       .params = "softcarrier=0",          .train = {560, 560, 560},        .wave = {"L1", "W560", "L0", "W560", "L1", "W560", "L0"}},
        Waveform{.name = "InvertedCarrier",             .params = "invert=1",               .train = {560, 560, 560},        .wave = join({burst(21, 1), {"L1", "W560"}, burst(21, 1), {"L1"}})},
        Waveform{.name = "InvertedPlain",               .params = "invert=1 softcarrier=0", .train = {560, 560, 560},        .wave = {"L0", "W560", "L1", "W560", "L0", "W560", "L1"}},
        Waveform{.name = "PulseOf26HoldsNoWholePeriod", .params = "",                       .train = {26},                   .wave = {"L0", "L0"}, .clocked_levels = {"L0", "L1", "L0", "L0"}},
        Waveform{.name = "PulseOf27HoldsOne",           .params = "",                       .train = {27},                   .wave = join({burst(1), {"L0"}})},
        Waveform{.name = "PulseOf0PlaysNothing",        .params = "",                       .train = {0},                    .wave = {"L0"}},
        Waveform{.name = "SpaceOf0WaitsNothing",        .params = "softcarrier=0",          .train = {560, 0, 560},          .wave = {"L1", "W560", "L0", "L1", "W560", "L0"}},
        Waveform{.name = "NegativeSpaceWaitsNothing",   .params = "softcarrier=0",          .train = {560, 0x80000000, 560}, .wave = {"L1", "W560", "L0", "L1", "W560", "L0"}},
        Waveform{.name = "LongWaitsGoInPiecesOf5000",   .params = "softcarrier=0",          .train = {12000, 5001, 5000},    .wave = {"L1", "W5000", "W5000", "W2000", "L0", "W5000", "W1", "L1", "W5000", "L0"}}),
    RowName());
// clang-format on

// Paced against the clock, a train makes the same pin writes, with no
// busy-wait calls between them.
TEST_P(TransmitterWaveform, ClockedWritesTheSameLevels) {
  const Waveform &row = GetParam();
  int fd = open_on_pin(std::string(row.params) + " clocked_carrier=1");
  EXPECT_EQ(send(fd, row.train), static_cast<ssize_t>(row.train.size() * 4));
  std::vector<std::string> levels = row.clocked_levels;
  if (levels.empty())
    for (const std::string &w : row.wave)
      if (w[0] == 'L') levels.push_back(w);
  EXPECT_EQ(waveform(), levels);
  for (const vsim::Event &e : vsim::events())
    EXPECT_TRUE(e.irqs_off) << "interrupts off for the whole train";
  EXPECT_FALSE(vsim::local_irqs_off()) << "and on again afterwards";
}

// The times of the pin writes, in nanoseconds from the first.
std::vector<int64_t> write_times() {
  std::vector<int64_t> t;
  for (const vsim::Event &e : vsim::events())
    if (e.kind == vsim::Event::PinWrite) t.push_back(e.time_ns);
  for (size_t i = t.size(); i-- > 0;) t[i] -= t[0];
  return t;
}

// When each pin write of a carrier train is due: every burst's halves on
// the carrier's grid from the burst's start, which is
// where the durations before it add up to, for the nearest whole number of
// periods.
std::vector<int64_t> due_times(const std::vector<uint32_t> &train,
                               int64_t period_ns, int64_t off_half_ns) {
  std::vector<int64_t> due;
  int64_t start = 0;
  for (size_t i = 0; i < train.size(); i++) {
    if (i % 2 == 0) {
      int64_t cycles = (train[i] * 1000ll + period_ns / 2) / period_ns;
      for (int64_t k = 0; k < cycles; k++) {
        due.push_back(start + k * period_ns);
        due.push_back(start + k * period_ns + off_half_ns);
      }
      due.push_back(start + cycles * period_ns);
    } else {
      due.push_back(start);
    }
    start += train[i] * 1000ll;
  }
  due.push_back(start);
  return due;
}

struct ClockedCase {
  const char *name;
  int64_t write_ns;  // what each pin write costs
  // The carrier set on the file, and the period and off half it gives.
  uint32_t carrier_hz = 38000, duty = 50;
  int64_t period_ns = 26315, off_half_ns = 13158;
};

class TransmitterClocked : public TransmitterTest,
                           public ::testing::WithParamInterface<ClockedCase> {};

// Unclocked, each write's cost would add to every half period: 342 cycles
// of a 9000 us burst at 1.2 us a write come to 9821 us.
TEST_P(TransmitterClocked, EveryWriteIsOnItsDeadline) {
  const ClockedCase &row = GetParam();
  vsim::set_pin_write_cost_ns(row.write_ns);
  int fd = open_on_pin("clocked_carrier=1");
  uint32_t hz = row.carrier_hz, duty = row.duty;
  ASSERT_EQ(vsim::dev_ioctl(fd, VORIT_SET_SEND_CARRIER, &hz), 0);
  ASSERT_EQ(vsim::dev_ioctl(fd, VORIT_SET_SEND_DUTY_CYCLE, &duty), 0);
  const std::vector<uint32_t> train = {9000, 4500, 560, 1690, 560, 560, 27};
  EXPECT_EQ(send(fd, train), static_cast<ssize_t>(train.size() * 4));
  std::vector<int64_t> got = write_times(),
                       due = due_times(train, row.period_ns, row.off_half_ns);
  ASSERT_EQ(got.size(), due.size());
  // The deadlines count from the clock reading just before the first
  // write. Each write comes within a few readings (100 ns each) of its
  // deadline, or, when the write before it was still going on then, right
  // after that one: a burst's last write and the space's first are less
  // than a write apart when the pulse ends just after its last period.
  const int64_t write_ns = GetParam().write_ns;
  for (size_t i = 0; i < got.size(); i++) {
    int64_t free_at = i ? std::max(due[i], got[i - 1] + write_ns) : due[i];
    ASSERT_THAT(got[i], ::testing::AllOf(::testing::Gt(due[i] - 300),
                                         ::testing::Lt(free_at + 300)))
        << "write " << i << ", due at " << due[i];
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Transmitter, TransmitterClocked,
    ::testing::Values(
        ClockedCase{.name = "FreeWrites",       .write_ns = 0},
        ClockedCase{.name = "LeanKernelWrites", .write_ns = 1200},
        ClockedCase{.name = "DebugKernelWrites", .write_ns = 12000},
        // The ranges' ends: 33333 ns at 10 %, 16666 ns at 70 %.
        ClockedCase{.name = "Lowest30kHzShortestOn", .write_ns = 1200,  .carrier_hz = 30000, .duty = 10, .period_ns = 33333, .off_half_ns = 30000},
        ClockedCase{.name = "Highest60kHzLongestOn", .write_ns = 1200,  .carrier_hz = 60000, .duty = 70, .period_ns = 16666, .off_half_ns = 5000}),
    RowName());
// clang-format on

// Writes slower than a half period cannot keep the carrier at 38 kHz: it
// runs as fast as they allow, and each burst drops the cycles it has no
// time for, so that the pulses and spaces keep their lengths.
TEST_F(TransmitterTest, WritesSlowerThanAHalfPeriodKeepTheLengths) {
  constexpr int64_t kWriteNs = 20000;
  vsim::set_pin_write_cost_ns(kWriteNs);
  int fd = open_on_pin("clocked_carrier=1");
  const std::vector<uint32_t> train = {9000, 4500, 560};
  EXPECT_EQ(send(fd, train), 12);
  std::vector<carrier::PinWrite> writes;
  for (const vsim::Event &e : vsim::events())
    if (e.kind == vsim::Event::PinWrite)
      writes.push_back({e.time_ns, static_cast<unsigned>(e.value)});
  bool complete;
  std::vector<carrier::Burst> b = carrier::bursts(writes, 0, &complete);
  EXPECT_TRUE(complete);
  ASSERT_EQ(b.size(), 2u);
  // The first write, within a clock reading of the train's start.
  const int64_t start = b[0].start_ns;
  // Whole periods as at full speed (342 and 21), each burst late by at
  // most the write that crossed its end.
  const int64_t end[] = {342 * 26315, 13500000 + 21 * 26315};
  for (size_t k = 0; k < 2; k++) {
    EXPECT_GT(b[k].end_ns - start, end[k] - 300) << "burst " << k;
    EXPECT_LT(b[k].end_ns - start, end[k] + kWriteNs + 200) << "burst " << k;
    for (int64_t h : b[k].halves_ns) EXPECT_GE(h, kWriteNs);
  }
  EXPECT_LT(b[0].cycles, 342u * 13158 / kWriteNs + 1) << "cycles left out";
  EXPECT_NEAR(b[1].start_ns - start, 13500000, 300);
  // The last burst's final write and the train's, each after a late one.
  EXPECT_GT(writes.back().ns - start, 14060000 - 300) << "the train's end";
  EXPECT_LT(writes.back().ns - start, 14060000 + 2 * kWriteNs + 200);
  EXPECT_EQ(vsim::gpio_level(kPin), 0);
}

// The pin writes of a clocked train, as the capture's demodulator sees them.
std::vector<carrier::PinWrite> pin_writes() {
  std::vector<carrier::PinWrite> writes;
  for (const vsim::Event &e : vsim::events())
    if (e.kind == vsim::Event::PinWrite)
      writes.push_back({e.time_ns, static_cast<unsigned>(e.value)});
  return writes;
}

struct EmptySpace {
  const char *name;
  int64_t write_ns;
  std::vector<uint32_t> train;
  std::vector<unsigned> cycles;  // the whole periods nearest each pulse
};

class TransmitterEmptySpace : public TransmitterTest,
                              public ::testing::WithParamInterface<EmptySpace> {
};

// A burst that rounds up to its nearest period ends past its nominal time,
// and a space of 0 or less after it waits nothing: the next burst finds its
// deadline gone. It starts when it can and still plays its whole periods,
// at the carrier's rate, each half a write or more.
TEST_P(TransmitterEmptySpace, NextBurstKeepsItsPeriods) {
  const EmptySpace &row = GetParam();
  vsim::set_pin_write_cost_ns(row.write_ns);
  int fd = open_on_pin("clocked_carrier=1");
  EXPECT_EQ(send(fd, row.train), static_cast<ssize_t>(row.train.size() * 4));
  bool complete;
  std::vector<carrier::Burst> b = carrier::bursts(pin_writes(), 0, &complete);
  EXPECT_TRUE(complete);
  ASSERT_EQ(b.size(), row.cycles.size());
  for (size_t k = 0; k < b.size(); k++) {
    SCOPED_TRACE(concat("burst ", std::to_string(k)));
    EXPECT_EQ(b[k].cycles, row.cycles[k]);
    EXPECT_NEAR(b[k].end_ns - b[k].start_ns, row.cycles[k] * 26315ll, 300);
    if (k == 0) continue;
    // Within half a period and a write of its length; a space of 0 or
    // less is the burst's closing write and the space's own.
    int64_t space = static_cast<int32_t>(row.train[2 * k - 1]);
    EXPECT_NEAR(b[k].start_ns - b[k - 1].end_ns,
                std::max<int64_t>(space, 0) * 1000, 13158 + row.write_ns + 300)
        << "the space before it";
  }
}

// 8943 us is 340 periods (8947.1 us), 571 us is 22 (578.9 us).
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Transmitter, TransmitterEmptySpace,
    ::testing::Values(
        EmptySpace{.name = "NegativeFreeWrites",  .write_ns = 0,     .train = {8943, 0x80000040, 25}, .cycles = {340, 1}},
        EmptySpace{.name = "NegativeDebugWrites", .write_ns = 12000, .train = {8943, 0x80000040, 25}, .cycles = {340, 1}},
        EmptySpace{.name = "ZeroLeanWrites",      .write_ns = 1200,  .train = {571, 0, 560, 560, 560}, .cycles = {22, 21, 21}},
        EmptySpace{.name = "ZeroDebugWrites",     .write_ns = 12000, .train = {571, 0, 560, 560, 560}, .cycles = {22, 21, 21}}),
    RowName());
// clang-format on

struct SlowTrainEnd {
  const char *name;
  std::vector<uint32_t> train;
  int64_t writes;  // how many 20 us writes its last write may come late
};

class TransmitterSlowTrainEnd
    : public TransmitterTest,
      public ::testing::WithParamInterface<SlowTrainEnd> {};

// With writes slower than a half period a burst's last cycle write may
// cross its end, and its closing write follows: the train's last write
// comes within two writes of where the durations add up to. A space of 0
// or less after the last burst is one more write with no time for it.
TEST_P(TransmitterSlowTrainEnd, LastWriteWithinTwoWritesAndOnePerEmptySpace) {
  constexpr int64_t kWriteNs = 20000;
  vsim::set_pin_write_cost_ns(kWriteNs);
  int fd = open_on_pin("clocked_carrier=1");
  const SlowTrainEnd &row = GetParam();
  EXPECT_EQ(send(fd, row.train), static_cast<ssize_t>(row.train.size() * 4));
  std::vector<int64_t> t = write_times();
  // 675 us is 26 periods: the burst ends at 684.19 us.
  const int64_t end = 26 * 26315;
  EXPECT_GT(t.back(), end - 300);
  EXPECT_LT(t.back(), end + row.writes * kWriteNs + 300);
  EXPECT_EQ(vsim::gpio_level(kPin), 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Transmitter, TransmitterSlowTrainEnd,
    ::testing::Values(
        SlowTrainEnd{.name = "OneBurst",                 .train = {675},                         .writes = 2},
        SlowTrainEnd{.name = "NegativeSpaceAfterIt",     .train = {675, 0x80000016, 0},          .writes = 3},
        SlowTrainEnd{.name = "TwoEmptySpacesAfterIt",    .train = {675, 0, 0, 0x80000001, 0},    .writes = 4}),
    RowName());
// clang-format on

TEST_F(TransmitterTest, NecFrameDecodesFromTheWaveform) {
  int fd = open_on_pin();
  const nec::Frame sent = {0x5a, 0x3c};
  std::vector<uint32_t> train = nec::encode(sent);
  EXPECT_EQ(send(fd, train), static_cast<ssize_t>(train.size() * 4));

  // Each pulse is a run of carrier periods, 26 us each here (two 13 us
  // busy-waits).
  std::vector<carrier::PinWrite> writes;
  for (const vsim::Event &e : vsim::events())
    if (e.kind == vsim::Event::PinWrite)
      writes.push_back({e.time_us * 1000, static_cast<unsigned>(e.value)});
  bool complete;
  std::vector<carrier::Burst> bursts = carrier::bursts(writes, 0, &complete);
  EXPECT_TRUE(complete);
  std::vector<uint32_t> measured;
  for (const carrier::Interval &i : carrier::intervals(bursts, 26000))
    measured.push_back(i.us);
  ASSERT_EQ(measured.size(), train.size());
  EXPECT_EQ(bursts[0].cycles, 342u) << "a 9000 us lead is 342 periods";
  EXPECT_EQ(measured[1], 4500u);
  EXPECT_EQ(nec::decode(measured), sent);
  EXPECT_EQ(vsim::gpio_level(kPin), 0) << "ends at the off level";
}

// ---- The carrier a writer sets ----

// The requests are the kernel's own _IOW, which the header spells out.
static_assert(VORIT_SET_SEND_CARRIER == _IOW('J', 0x13, uint32_t));
static_assert(VORIT_SET_SEND_DUTY_CYCLE == _IOW('J', 0x14, uint32_t));

struct CarrierRequest {
  const char *name;
  unsigned long request;
  uint32_t value;
  int err;  // 0 when it is taken
  // The timing it logs, and what a 560 us burst then plays: whole periods,
  // each waiting the off half's whole microseconds, then the on half's (a
  // refused request leaves the defaults: 21 periods of 13 and 13 us).
  const char *timing = "";
  int cycles = 21, off_us = 13, on_us = 13;
  bool faulting = false;  // the value's memory faults
};

class TransmitterCarrier
    : public TransmitterTest,
      public ::testing::WithParamInterface<CarrierRequest> {};

TEST_P(TransmitterCarrier, AppliesToTheFilesLaterWrites) {
  const CarrierRequest &row = GetParam();
  int fd = open_on_pin();
  vsim::clear_log();
  uint32_t value = row.value;
  if (row.faulting) vsim::user_fault(&value, sizeof value);
  errno = 0;
  EXPECT_EQ(vsim::dev_ioctl(fd, row.request, &value), row.err ? -1 : 0);
  EXPECT_EQ(errno, row.err);
  if (row.err == 0) {
    EXPECT_THAT(
        vsim::log(),
        ElementsAre(at_level(0, concat("vorit-sender: in init_timing_params, ",
                                       row.timing, "\n"))));
  } else {
    EXPECT_THAT(vsim::log(), IsEmpty()) << "refused quietly";
  }
  EXPECT_THAT(vsim::events(), IsEmpty()) << "the pin untouched";
  EXPECT_EQ(send(fd, {560}), 4);
  EXPECT_EQ(waveform(),
            join({burst(row.cycles, 0, row.off_us, row.on_us), {"L0"}}));
}

constexpr unsigned long kCarrier = VORIT_SET_SEND_CARRIER;
constexpr unsigned long kDuty = VORIT_SET_SEND_DUTY_CYCLE;
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Transmitter, TransmitterCarrier,
    ::testing::Values(
        CarrierRequest{.name = "Lowest",          .request = kCarrier, .value = 30000,      .err = 0,      .timing = "freq=30000 pulse=16666, space=16667", .cycles = 16, .off_us = 16, .on_us = 16},
        CarrierRequest{.name = "Highest",         .request = kCarrier, .value = 60000,      .err = 0,      .timing = "freq=60000 pulse=8333, space=8333",   .cycles = 33, .off_us = 8,  .on_us = 8},
        CarrierRequest{.name = "Rca56kHz",        .request = kCarrier, .value = 56000,      .err = 0,      .timing = "freq=56000 pulse=8928, space=8929",   .cycles = 31, .off_us = 8,  .on_us = 8},
        CarrierRequest{.name = "BelowLowest",     .request = kCarrier, .value = 29999,      .err = EINVAL},
        CarrierRequest{.name = "AboveHighest",    .request = kCarrier, .value = 60001,      .err = EINVAL},
        // Would divide by zero.
        CarrierRequest{.name = "ZeroHz",          .request = kCarrier, .value = 0,          .err = EINVAL},
        // Would not fit the file's word.
        CarrierRequest{.name = "LargestValue",    .request = kCarrier, .value = 0xFFFFFFFF, .err = EINVAL},
        CarrierRequest{.name = "ShortestOn",      .request = kDuty,    .value = 10,         .err = 0,      .timing = "freq=38000 pulse=2631, space=23684",  .cycles = 21, .off_us = 23, .on_us = 2},
        CarrierRequest{.name = "LongestOn",       .request = kDuty,    .value = 70,         .err = 0,      .timing = "freq=38000 pulse=18420, space=7895",  .cycles = 21, .off_us = 7,  .on_us = 18},
        CarrierRequest{.name = "DutyBelowLowest", .request = kDuty,    .value = 9,          .err = EINVAL},
        CarrierRequest{.name = "DutyAboveHighest", .request = kDuty,   .value = 71,         .err = EINVAL},
        // The value of 100 % would leave no off half, 0 % no on half.
        CarrierRequest{.name = "DutyOfNoOffHalf", .request = kDuty,    .value = 100,        .err = EINVAL},
        CarrierRequest{.name = "DutyOfNoOnHalf",  .request = kDuty,    .value = 0,          .err = EINVAL},
        CarrierRequest{.name = "FaultingValue",   .request = kCarrier, .value = 56000,      .err = EFAULT, .faulting = true},
        // The kernel's own request number for the carrier is not ours.
        CarrierRequest{.name = "LircRequest",     .request = _IOW('i', 0x13, uint32_t), .value = 56000, .err = ENOTTY}),
    RowName());
// clang-format on

// Each open file has its own setting, from the defaults at its open: a
// writer's carrier neither reaches another file's frames nor is undone by
// another program's open.
TEST_F(TransmitterTest, EachFileHasItsOwnCarrier) {
  int a = open_on_pin();
  int b = dev_open(kDev);
  uint32_t hz = 56000, duty = 30;
  ASSERT_EQ(vsim::dev_ioctl(a, VORIT_SET_SEND_CARRIER, &hz), 0);
  ASSERT_EQ(vsim::dev_ioctl(a, VORIT_SET_SEND_DUTY_CYCLE, &duty), 0);
  // 17857 ns, of which 5357 on: waits of 12 and 5 us.
  const std::vector<std::string> set = join({burst(31, 0, 12, 5), {"L0"}});
  const std::vector<std::string> defaults = join({burst(21), {"L0"}});
  struct Step {
    int fd;
    const std::vector<std::string> &wave;
  };
  int c = dev_open(kDev);
  for (Step step : {Step{b, defaults}, Step{a, set}, Step{c, defaults}}) {
    vsim::clear_events();
    EXPECT_EQ(send(step.fd, {560}), 4);
    EXPECT_EQ(waveform(), step.wave);
  }
  // A file opened again starts from the defaults.
  EXPECT_EQ(dev_close(a), 0);
  a = dev_open(kDev);
  vsim::clear_events();
  EXPECT_EQ(send(a, {560}), 4);
  EXPECT_EQ(waveform(), defaults);
}

// A program may set its carrier before it learns that no pin is there:
// the write tells it, with the advice that EPERM carries.
TEST_F(TransmitterTest, CarrierRequestsNeedNoPin) {
  load(VORIT_SEND_SO, "debug=0");
  int fd = dev_open(kDev);
  uint32_t hz = 56000;
  EXPECT_EQ(vsim::dev_ioctl(fd, VORIT_SET_SEND_CARRIER, &hz), 0);
  EXPECT_ERRNO(send(fd, {560}), EPERM);
  EXPECT_THAT(vsim::events(), IsEmpty());
}

TEST_F(TransmitterTest, OpenReadPollRelease) {
  load(VORIT_SEND_SO, "");
  int a = dev_open(kDev);
  int b = dev_open(kDev);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_THAT(vsim::log(),
              ElementsAre("open vorit-send device\n", kTimingLine,
                          "open vorit-send device\n", kTimingLine));
  char byte;
  for (size_t count : {0, 1, 4, 100})
    EXPECT_ERRNO(vsim::dev_read(a, &byte, count), EPERM);
  EXPECT_EQ(vsim::dev_poll(a, POLLIN | POLLOUT | POLLPRI, 0),
            POLLIN | POLLOUT | POLLPRI | POLLERR | POLLHUP);
  EXPECT_EQ(dev_close(a), 0);
  EXPECT_EQ(dev_close(b), 0);
}

}  // namespace
