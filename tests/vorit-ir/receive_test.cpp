// SPDX-License-Identifier: GPL-2.0-only
// vorit-ir receive against the simulated receiver: samples printed in both
// text forms, frames decoded, and the device's refusals as messages.
#include <errno.h>
#include <gmock/gmock.h>
#include <poll.h>
#include <string.h>
#include <sys/wait.h>

#include "cli_fixture.h"
#include "protocol.h"
#include "receiving.h"
#include "vorit_ir.h"

namespace {

using ::testing::HasSubstr;

constexpr unsigned kPin = 5;
constexpr int kSense = 1;  // the line idles high

class Receive : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    vsim::gpio_set_input(kPin, kSense);
  }
  void load_receiver() { load(VORIT_RECV_SO, "gpio_in_pin=5 sense=1"); }

  // Ends an interval of `us` with an edge on the line.
  void interval(bool pulse, int64_t us) {
    vsim::clock_advance_us(us);
    vsim::gpio_set_input(kPin, pulse ? kSense : !kSense);
  }

  // Edges captured while the test holds the device, after a space of
  // before_us: durations from a pulse to a pulse. The receiver keeps their
  // samples for the next reader.
  void capture(const std::vector<uint32_t> &durations, uint32_t before_us) {
    int fd = dev_open(VORIT_RECEIVER_PATH, O_NONBLOCK);
    ASSERT_GE(fd, 0);
    interval(false, before_us);
    for (size_t i = 0; i < durations.size(); i++)
      interval(i % 2 == 0, durations[i]);
    dev_close(fd);
  }
};

TEST_F(Receive, SamplesInBothForms) {
  load_receiver();
  // A silence of over 16 s, a frame start, a gap, a repeat code.
  const std::vector<uint32_t> frames = {9000, 4500, 560, 30000,
                                        9000, 2250, 560};
  capture(frames, 17000000);
  CliRun text = run_cli({"receive", "--timeout", "30"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out,
            "timeout\npulse 9000\nspace 4500\npulse 560\nspace 30000\n"
            "pulse 9000\nspace 2250\npulse 560\n");

  capture(frames, 17000000);
  CliRun raw = run_cli({"receive", "--raw", "--timeout=30"});
  EXPECT_EQ(raw.status, 0) << raw.err;
  EXPECT_EQ(raw.out, "timeout\n+9000 -4500 +560 -30000\n+9000 -2250 +560\n");
  EXPECT_EQ(raw.err, "");
}

TEST_F(Receive, RefusalsSayWhatToDo) {
  CliRun none = run_cli({"receive", "--timeout", "10"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err,
            "vorit-ir: /dev/vorit-receiver: No such file or directory: is the "
            "receiver module loaded? (insmod vorit_recv.ko gpio_in_pin=N)\n");

  load_receiver();
  int held = dev_open(VORIT_RECEIVER_PATH, 0);
  ASSERT_GE(held, 0);
  CliRun busy = run_cli({"receive", "--decode"});
  EXPECT_EQ(busy.status, 1);
  EXPECT_EQ(busy.err,
            "vorit-ir: /dev/vorit-receiver: Device or resource busy: another "
            "program has the receiver open; only one can read it at a time\n");
}

// A NEC press and the repeat code a held button sends after it.
std::vector<uint32_t> press_and_repeat() {
  uint32_t frame[ir::kMaxFrameDurations];
  size_t n = ir::encode(ir::Protocol::nec, 0x0408, false, frame,
                        ir::kMaxFrameDurations);
  std::vector<uint32_t> d(frame, frame + n);
  d.push_back(ir::frame_gap_us(ir::Protocol::nec));
  n = ir::encode_repeat(ir::Protocol::nec, 0x0408, false, frame,
                        ir::kMaxFrameDurations);
  d.insert(d.end(), frame, frame + n);
  return d;
}

TEST_F(Receive, FramesDecodeAsTheyArrive) {
  load_receiver();
  capture(press_and_repeat(), 100000);
  CliRun r = run_cli({"receive", "--decode", "--timeout", "30"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "nec 0x408\nnec 0x408 repeat\n");
}

TEST_F(Receive, WatchRunsAPressOnceHoweverLongItIsHeld) {
  load_receiver();
  TempDir tmp;
  const std::string &dir = tmp.path;
  TempFile map("# a remote\nnec 0x0409 touch " + dir +
               "/other\nnec 0x0408 sh -c 'echo pressed >> " + dir + "/log'\n");
  capture(press_and_repeat(), 100000);
  CliRun r = run_cli({"watch", "--timeout", "30", map.path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "nec 0x408\nnec 0x408 repeat\n");
  while (wait(nullptr) > 0) {
  }
  FILE *log = fopen((dir + "/log").c_str(), "r");
  ASSERT_NE(log, nullptr);
  char line[64] = {};
  std::string all;
  while (fgets(line, sizeof line, log) != nullptr) all += line;
  fclose(log);
  EXPECT_EQ(all, "pressed\n");
  EXPECT_EQ(tmp.names(), std::set<std::string>{"log"});
}

// A receiver of our own making: what each read returns, the time slept, and
// a clock of its own that moves by the sleeps and the waits.
struct FakeReceiver {
  ssize_t (*read)(void *buf, size_t count);
  // What a wait of wait_ms returns, having moved the clock (null: ready at
  // once).
  int (*poll)(int wait_ms) = nullptr;
  int reads = 0;
  uint64_t slept_us = 0;
  int64_t now_us = 0;
};
FakeReceiver g_fake;

vir::DevOps fake_ops() {
  vir::DevOps ops = kSimOps;
  ops.open = [](const char *, int) { return 3; };
  ops.close = [](int) { return 0; };
  // Ready unless told otherwise: the loop has reads and sleeps to go by.
  ops.poll = [](int, short, int wait_ms, const sigset_t *) {
    return g_fake.poll != nullptr ? g_fake.poll(wait_ms) : int{POLLIN};
  };
  ops.read = [](int, void *buf, size_t count) {
    ++g_fake.reads;
    return g_fake.read(buf, count);
  };
  ops.sleep_us = [](uint32_t us) {
    g_fake.slept_us += us;
    g_fake.now_us += us;
  };
  ops.monotonic_ms = [] { return g_fake.now_us / 1000; };
  return ops;
}

// Ready but nothing to read, as at an end of file or when another reader
// took the sample: the timeout still ends it, and the wait is slept.
TEST(ReceiveLoop, TheTimeoutEndsReadsThatGiveNothing) {
  struct Case {
    const char *what;
    ssize_t (*read)(void *, size_t);
  } cases[] = {
      {"end of file", [](void *, size_t) { return ssize_t{0}; }},
      {"EAGAIN",
       [](void *, size_t) {
         errno = EAGAIN;
         return ssize_t{-1};
       }},
  };
  const vir::DevOps ops = fake_ops();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    g_fake = {c.read};
    CliRun r = run_cli({"receive", "--timeout", "500"}, "", &ops);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GE(g_fake.slept_us, 500000u);
    EXPECT_LE(g_fake.slept_us, 520000u);
    EXPECT_LE(g_fake.reads, 52) << "a read per 10 ms slept at most";
  }
}

TEST(ReceiveLoop, SampleWordsWithUnusedBitsAreRefused) {
  ir::Interval iv;
  EXPECT_TRUE(
      vir::interval_from_sample(VORIT_SAMPLE_PULSE_FLAG | 0x00FFFFFF, &iv));
  for (uint32_t word : {0x02000000u, 0x80000000u, 0xFFFFFFFFu,
                        VORIT_SAMPLE_PULSE_FLAG | 0x40000000u})
    EXPECT_FALSE(vir::interval_from_sample(word, &iv)) << std::hex << word;
}

TEST(ReceiveLoop, FaultyWordsAreDeviceErrors) {
  struct Case {
    ssize_t (*read)(void *, size_t);
    const char *err;
  } cases[] = {
      {[](void *buf, size_t) {
         uint32_t w[2] = {VORIT_SAMPLE_PULSE_FLAG | 560, 560};
         memcpy(buf, w, sizeof w);
         return ssize_t{6};
       },
       "a read returned 6 bytes, not whole sample words (a device fault)"},
      {[](void *buf, size_t) {
         uint32_t w[2] = {VORIT_SAMPLE_PULSE_FLAG | 560, 0x02000230};
         memcpy(buf, w, sizeof w);
         return ssize_t{8};
       },
       "sample word 0x02000230 sets bits 25-31 (a device fault)"},
  };
  const vir::DevOps ops = fake_ops();
  for (const Case &c : cases) {
    g_fake = {c.read};
    CliRun r = run_cli({"receive", "--timeout", "500"}, "", &ops);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              std::string("vorit-ir: /dev/vorit-receiver: ") + c.err + "\n");
  }
}

// A signal every 30 ms, each breaking the wait it falls in (as SIGCHLD of
// a finished command or SIGHUP does): the quiet wait after a frame and the
// timeout still count from the last sample.
constexpr int kSignalEveryMs = 30;
constexpr int kMaxWaits = 1000;  // then the receiver fails, ending the loop
int g_waits;
int64_t g_printed_ms;  // when the first output was there, or -1

int interrupted_wait(int wait_ms) {
  if (g_printed_ms < 0 && *g_out_len > 0) g_printed_ms = g_fake.now_us / 1000;
  if (g_waits++ == 0) return POLLIN;  // the frame, at 0 ms
  if (g_waits > kMaxWaits) {
    errno = EIO;
    return -1;
  }
  if (wait_ms >= 0 && wait_ms <= kSignalEveryMs) {
    g_fake.now_us += wait_ms * int64_t{1000};
    return 0;
  }
  g_fake.now_us += kSignalEveryMs * 1000;
  errno = EINTR;
  return -1;
}

TEST(ReceiveLoop, SignalsRestartNeitherTheQuietWaitNorTheTimeout) {
  g_fake = {[](void *buf, size_t count) {
              // An RC-5 press, in one read, without the space after it,
              // which the receiver holds back until the next pulse.
              uint32_t frame[ir::kMaxFrameDurations];
              size_t n = ir::encode(ir::Protocol::rc_5, 0xa35, false, frame,
                                    ir::kMaxFrameDurations);
              if (n * 4 > count) return ssize_t{0};
              for (size_t i = 0; i < n; ++i)
                if (i % 2 == 0) frame[i] |= VORIT_SAMPLE_PULSE_FLAG;
              memcpy(buf, frame, n * 4);
              return static_cast<ssize_t>(n * 4);
            },
            interrupted_wait};
  g_waits = 0;
  g_printed_ms = -1;
  TempFile map("rc-5 0xa34 true\n");
  const vir::DevOps ops = fake_ops();
  CliRun r = run_cli({"watch", "--timeout", "1000", map.path}, "", &ops);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "rc-5 0xa35\n");
  EXPECT_EQ(g_fake.reads, 1);
  // Printed once the receiver was quiet for 100 ms, and ended once it was
  // for the timeout: each within a signal's period.
  EXPECT_GE(g_printed_ms, 100);
  EXPECT_LE(g_printed_ms, 100 + kSignalEveryMs);
  EXPECT_GE(g_fake.now_us / 1000, 1000);
  EXPECT_LE(g_fake.now_us / 1000, 1000 + kSignalEveryMs);
}

}  // namespace
