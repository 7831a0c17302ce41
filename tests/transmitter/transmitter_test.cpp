// The transmitter through its device: loading, the write's results, and the
// exact waveform each train puts on the pin.
#include <fcntl.h>
#include <poll.h>

#include "concat.h"
#include "nec.h"
#include "sim_test.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

constexpr unsigned kPin = 9;
const std::string kDev = "/dev/vorit-sender";
const std::string kFailed = at_level(6, "vorit send init gpio failed\n");
const std::string kCleanedUp =
    at_level(0, "vorit-sender: \0016vorit-sender: cleaned up module\n");
const std::string kTimingLine =
    at_level(0,
             "vorit-sender: in init_timing_params, freq=38000 pulse=13157, "
             "space=13158\n");

bool any_line_requested() {
  for (unsigned i = 0; i < vsim::kLines; i++)
    if (vsim::gpio_requested(i)) return true;
  return false;
}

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

// What a carrier burst of `cycles` periods writes.
std::vector<std::string> burst(int cycles, int off = 0) {
  std::vector<std::string> w;
  for (int i = 0; i < cycles; i++) {
    w.push_back(concat("L", std::to_string(off)));
    w.push_back("W13");
    w.push_back(concat("L", std::to_string(off ^ 1)));
    w.push_back("W13");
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

TEST_F(TransmitterTest, LoadVariants) {
  struct Case {
    const char *params;
    int pin;  // claimed, or -1
    int level;
  } cases[] = {
      {"", -1, 0},
      {"gpio_out_pin=127", 127, 0},
      {"gpio_out_pin=0 invert=1", 0, 1},
      {"gpio_out_pin=128", -1, 0},
      {"gpio_out_pin=-7", -1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.params);
    vsim::Module *m = load(VORIT_SEND_SO, c.params);
    EXPECT_THAT(vsim::log(), IsEmpty());
    EXPECT_TRUE(vsim::device_exists(kDev));
    if (c.pin < 0) {
      EXPECT_FALSE(any_line_requested());
      EXPECT_THAT(vsim::events(), IsEmpty());
    } else {
      EXPECT_EQ(vsim::gpio_label(c.pin), "gpio_remoteIRQ");
      EXPECT_TRUE(vsim::gpio_is_output(c.pin));
      EXPECT_EQ(vsim::gpio_level(c.pin), c.level) << "the off level at once";
      EXPECT_EQ(waveform(),
                std::vector<std::string>{concat("L", std::to_string(c.level))});
    }
    EXPECT_EQ(unload(m), 0);
    EXPECT_FALSE(any_line_requested());
    EXPECT_THAT(vsim::log(), ElementsAre(kCleanedUp));
    vsim::clear_log();
    vsim::clear_events();
  }
}

TEST_F(TransmitterTest, ParametersInTheirOrder) {
  vsim::Module *m = load(VORIT_SEND_SO, "");
  EXPECT_THAT(
      vsim::modinfo(m),
      ElementsAre("parmtype=debug:bool", "parmtype=invert:bool",
                  "parmtype=gpio_out_pin:int", "parmtype=softcarrier:bool",
                  "license=GPL", "name=vorit_send"));
  EXPECT_EQ(vsim::param_read(m, "debug"), "Y");
  EXPECT_EQ(vsim::param_read(m, "invert"), "N");
  EXPECT_EQ(vsim::param_read(m, "gpio_out_pin"), "-1");
  EXPECT_EQ(vsim::param_read(m, "softcarrier"), "Y");
  for (const char *ro : {"invert", "gpio_out_pin", "softcarrier"})
    EXPECT_EQ(vsim::param_write(m, ro, "1"), -EACCES) << ro;
}

TEST_F(TransmitterTest, FailedLoads) {
  vsim::gpio_hold(kPin, "other");
  EXPECT_EQ(load_fails(VORIT_SEND_SO, "gpio_out_pin=9"), -1);
  EXPECT_THAT(vsim::log(),
              ElementsAre(at_level(1, "can not claim out pin 9\n"), kFailed));
  EXPECT_EQ(vsim::gpio_label(kPin), "other");
  EXPECT_FALSE(vsim::device_exists(kDev));

  vsim::reset();
  vsim::gpio_fail_direction(kPin, -5);
  EXPECT_EQ(load_fails(VORIT_SEND_SO, "gpio_out_pin=9"), -1);
  EXPECT_THAT(vsim::log(),
              ElementsAre("gpio_remote module: failed to set GPIO to ouput\n",
                          kFailed));
  EXPECT_FALSE(vsim::gpio_requested(kPin));
  EXPECT_FALSE(vsim::device_exists(kDev));
}

TEST_F(TransmitterTest, RefusedRegistrationStillLoads) {
  vsim::refuse_next_misc_register(-16);
  vsim::Module *m = load(VORIT_SEND_SO, "gpio_out_pin=9");
  EXPECT_THAT(vsim::log(), ElementsAre(at_level(6, "register device error\n")));
  EXPECT_FALSE(vsim::device_exists(kDev));
  EXPECT_TRUE(vsim::gpio_requested(kPin));
  vsim::clear_log();
  EXPECT_EQ(unload(m), 0);
  EXPECT_FALSE(vsim::gpio_requested(kPin));
  EXPECT_THAT(vsim::log(), ElementsAre(kCleanedUp));
}

TEST_F(TransmitterTest, WriteResults) {
  uint32_t big[1025];
  std::fill(std::begin(big), std::end(big), 1);
  uint32_t faulting[3] = {560, 560, 560};
  vsim::user_fault(faulting, sizeof faulting);
  struct Case {
    const char *params;
    const void *buf;
    size_t count;
    ssize_t result;
    int err;
  } cases[] = {
      {"", big, 4, -1, EPERM},
      {"", big, 3, -1, EPERM},
      {"gpio_out_pin=200", big, 4, -1, EPERM},
      {"gpio_out_pin=9", big, 0, -1, EINVAL},
      {"gpio_out_pin=9", big, 6, -1, EINVAL},
      {"gpio_out_pin=9", big, 8, -1, EINVAL},
      {"gpio_out_pin=9", big, 4, 4, 0},
      {"gpio_out_pin=9", big, 12, 12, 0},
      {"gpio_out_pin=9", big, 1023 * 4, 1023 * 4, 0},
      // Refused before the copy: a faulting buffer is never read.
      {"gpio_out_pin=9", faulting, 1025 * 4, -1, EINVAL},
      {"gpio_out_pin=9", faulting, 12, -1, EFAULT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.params) + " count " + std::to_string(c.count));
    vsim::Module *m = load(VORIT_SEND_SO, c.params);
    int fd = dev_open(kDev);
    vsim::clear_events();
    errno = 0;
    EXPECT_EQ(vsim::dev_write(fd, c.buf, c.count), c.result);
    EXPECT_EQ(errno, c.err);
    if (c.result < 0) {
      EXPECT_THAT(vsim::events(), IsEmpty()) << "pin untouched";
    }
    EXPECT_EQ(dev_close(fd), 0);
    EXPECT_EQ(unload(m), 0);
  }
}

TEST_F(TransmitterTest, TrainsLongerThanHalfASecondAreRefused) {
  int fd = open_on_pin("softcarrier=0");
  struct Case {
    std::vector<uint32_t> train;
    ssize_t result;
  } cases[] = {
      {{500000}, 4},
      {{500001}, -1},
      {{250000, 250000, 1}, -1},
      {{250000, 0xFFFFFFFF, 250000}, 12},  // negative spaces take no time
      {{0xFFFFFFFF}, -1},
      {{1, 0x7FFFFFFF, 1}, -1},
  };
  for (const Case &c : cases) {
    vsim::clear_events();
    EXPECT_EQ(send(fd, c.train), c.result);
    if (c.result < 0) {
      EXPECT_THAT(vsim::events(), IsEmpty());
    }
  }
}

TEST_F(TransmitterTest, Waveforms) {
  struct Case {
    const char *what;
    const char *params;
    std::vector<uint32_t> train;
    std::vector<std::string> wave;
  } cases[] = {
      {"carrier",
       "",
       {560, 560, 560},
       join({burst(21), {"L0", "W560"}, burst(21), {"L0"}})},
      {"plain",
       "softcarrier=0",
       {560, 560, 560},
       {"L1", "W560", "L0", "W560", "L1", "W560", "L0"}},
      {"inverted carrier",
       "invert=1",
       {560, 560, 560},
       join({burst(21, 1), {"L1", "W560"}, burst(21, 1), {"L1"}})},
      {"inverted plain",
       "invert=1 softcarrier=0",
       {560, 560, 560},
       {"L0", "W560", "L1", "W560", "L0", "W560", "L1"}},
      {"26 us holds no whole period", "", {26}, {"L0", "L0"}},
      {"27 us holds one", "", {27}, join({burst(1), {"L0"}})},
      {"a pulse of 0 plays nothing", "", {0}, {"L0"}},
      {"a space of 0 waits nothing",
       "softcarrier=0",
       {560, 0, 560},
       {"L1", "W560", "L0", "L1", "W560", "L0"}},
      {"a negative space waits nothing",
       "softcarrier=0",
       {560, 0x80000000, 560},
       {"L1", "W560", "L0", "L1", "W560", "L0"}},
      {"long waits go in pieces of 5000",
       "softcarrier=0",
       {12000, 5001, 5000},
       {"L1", "W5000", "W5000", "W2000", "L0", "W5000", "W1", "L1", "W5000",
        "L0"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int fd = open_on_pin(c.params);
    EXPECT_EQ(send(fd, c.train), static_cast<ssize_t>(c.train.size() * 4));
    EXPECT_EQ(waveform(), c.wave);
    for (const vsim::Event &e : vsim::events())
      EXPECT_TRUE(e.irqs_off) << "interrupts off for the whole train";
    EXPECT_FALSE(vsim::local_irqs_off()) << "and on again afterwards";
    finish();
  }
}

TEST_F(TransmitterTest, NecFrameDecodesFromTheWaveform) {
  int fd = open_on_pin();
  const nec::Frame sent = {0x5a, 0x3c};
  std::vector<uint32_t> train = nec::encode(sent);
  EXPECT_EQ(send(fd, train), static_cast<ssize_t>(train.size() * 4));

  // Each pulse is a run of carrier periods: from the off half before its
  // first on write to the end of its last on half.
  std::vector<int64_t> on_times;
  int64_t t = 0;
  for (const vsim::Event &e : vsim::events()) {
    if (e.kind == vsim::Event::Udelay) t += e.value;
    if (e.kind == vsim::Event::PinWrite && e.value == 1) on_times.push_back(t);
  }
  std::vector<uint32_t> measured;
  int64_t start = on_times[0] - 13;
  for (size_t i = 1; i <= on_times.size(); i++) {
    if (i < on_times.size() && on_times[i] - on_times[i - 1] <= 26) continue;
    int64_t end = on_times[i - 1] + 13;
    measured.push_back(static_cast<uint32_t>(end - start));
    if (i == on_times.size()) break;
    start = on_times[i] - 13;
    measured.push_back(static_cast<uint32_t>(start - end));
  }
  ASSERT_EQ(measured.size(), train.size());
  EXPECT_EQ(measured[0], 342u * 26) << "a 9000 us lead is 342 periods";
  EXPECT_EQ(measured[1], 4500u);
  EXPECT_EQ(nec::decode(measured), sent);
  EXPECT_EQ(vsim::gpio_level(kPin), 0) << "ends at the off level";
}

TEST_F(TransmitterTest, OpenReadPollRelease) {
  vsim::Module *m = load(VORIT_SEND_SO, "");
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

  EXPECT_EQ(vsim::param_write(m, "debug", "0"), 0);
  vsim::clear_log();
  int c = dev_open(kDev);
  EXPECT_EQ(dev_close(c), 0);
  EXPECT_THAT(vsim::log(), ElementsAre("open vorit-send device\n"));
  EXPECT_EQ(vsim::param_write(m, "debug", "1"), 0);
  vsim::clear_log();
  c = dev_open(kDev);
  EXPECT_EQ(dev_close(c), 0);
  EXPECT_THAT(vsim::log(),
              ElementsAre("open vorit-send device\n", kTimingLine));
}

TEST_F(TransmitterTest, UnloadIsQuietWithoutDebug) {
  vsim::Module *m = load(VORIT_SEND_SO, "gpio_out_pin=9 debug=0");
  EXPECT_EQ(unload(m), 0);
  EXPECT_THAT(vsim::log(), IsEmpty());
  EXPECT_FALSE(vsim::gpio_requested(kPin));
}

}  // namespace
