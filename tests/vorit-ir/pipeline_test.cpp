// SPDX-License-Identifier: GPL-2.0-only
// vorit-ir between other programs, as docs/vorit-ir.md joins it to a message
// broker's clients: lines of codes in through a pipe, each sent as it
// arrives; decoded frames out through a pipe to a reader.
#include <gmock/gmock.h>
#include <sys/wait.h>

#include "cli_fixture.h"
#include "protocol.h"
#include "vorit_ir.h"

namespace {

using ::testing::ElementsAre;

// The subscriber's end: the test writes what the broker delivered.
int g_subscriber = -1;
std::vector<std::vector<uint32_t>> g_trains;

class Pipeline : public SimTest {};

TEST_F(Pipeline, CodesFromASubscriberAreSentAsTheyArrive) {
  load(VORIT_SEND_SO, "gpio_out_pin=9 softcarrier=0");
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  g_subscriber = p[1];
  g_trains.clear();
  vir::dev_ops ops = kSimOps;
  // The second message comes only once the first has gone out: vorit-ir
  // waiting for more, or for the end, before sending would never see it.
  ops.write = [](int fd, const void *buf, size_t count) {
    ssize_t n = vsim::dev_write(fd, buf, count);
    const auto *us = static_cast<const uint32_t *>(buf);
    g_trains.emplace_back(us, us + count / 4);
    if (g_trains.size() == 1) {
      const char second[] = "rc-5 0xa35 toggle\n";
      EXPECT_EQ(write(g_subscriber, second, sizeof second - 1),
                static_cast<ssize_t>(sizeof second - 1));
      close(g_subscriber);
    }
    return n;
  };
  const char first[] = "nec 0x408 repeat 1\n";
  ASSERT_EQ(write(p[1], first, sizeof first - 1),
            static_cast<ssize_t>(sizeof first - 1));
  FILE *in = fdopen(p[0], "r");
  TextStream out, err;
  vir::cli_io io = {&ops, in, out.f, err.f};
  char a0[] = "vorit-ir", a1[] = "send", a2[] = "--codes", a3[] = "-";
  char *argv[] = {a0, a1, a2, a3, nullptr};
  EXPECT_EQ(vir::vorit_ir_main(4, argv, &io), 0);
  fclose(in);
  EXPECT_EQ(err.close(), "");
  out.close();
  ASSERT_EQ(g_trains.size(), 2u);
  // What each train decodes to.
  std::vector<std::string> frames;
  ir::DecoderStorage storage;
  ir::Decoder *d = ir::decoder_init(&storage);
  for (const auto &t : g_trains) {
    for (size_t i = 0; i <= t.size(); i++) {
      ir::Decoded f;
      bool got = ir::decoder_feed(d, i % 2 == 0 && i < t.size(),
                                  i < t.size() ? t[i] : 200000, &f);
      for (; got; got = ir::decoder_next(d, &f)) {
        char line[64];
        snprintf(line, sizeof line, "%s 0x%x%s%s",
                 ir::protocol_name(f.protocol),
                 static_cast<unsigned>(f.scancode), f.toggle ? " toggle" : "",
                 f.repeat ? " repeat" : "");
        frames.push_back(line);
      }
    }
  }
  EXPECT_THAT(frames, ElementsAre("nec 0x408", "nec 0x408 repeat",
                                  "rc-5 0xa35 toggle"));
}

TEST_F(Pipeline, DecodedFramesGoToAPublisherLineByLine) {
  constexpr unsigned kPin = 5;
  vsim::gpio_set_input(kPin, 1);
  load(VORIT_RECV_SO, "gpio_in_pin=5 sense=1");
  // A press of nec 0x408 and its repeat code, while the receiver is open.
  uint32_t frame[ir::kMaxFrameDurations];
  size_t n = ir::encode(ir::Protocol::nec, 0x408, false, frame,
                        ir::kMaxFrameDurations);
  std::vector<uint32_t> d(frame, frame + n);
  d.push_back(ir::gap_after_us(ir::Protocol::nec, frame, n));
  n = ir::encode_repeat(ir::Protocol::nec, 0x408, false, frame,
                        ir::kMaxFrameDurations);
  d.insert(d.end(), frame, frame + n);
  int rx = vsim::dev_open(VORIT_RECEIVER_PATH, 1);
  ASSERT_GE(rx, 0);
  vsim::clock_advance_us(100000);
  vsim::gpio_set_input(kPin, 0);
  for (size_t i = 0; i < d.size(); i++) {
    vsim::clock_advance_us(d[i]);
    vsim::gpio_set_input(kPin, i % 2 == 0 ? 1 : 0);
  }
  vsim::dev_close(rx);

  // The publisher stand-in: a program that reads the pipe, as
  // mosquitto_pub -l does, into a file.
  TempDir dir;
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  pid_t publisher = fork();
  if (publisher == 0) {
    close(p[1]);
    dup2(p[0], 0);
    execlp("sh", "sh", "-c", ("cat > " + dir.path + "/published").c_str(),
           static_cast<char *>(nullptr));
    _exit(127);
  }
  close(p[0]);
  FILE *out = fdopen(p[1], "w");
  TextStream err;
  FILE *in = tmpfile();
  vir::cli_io io = {&kSimOps, in, out, err.f};
  char a0[] = "vorit-ir", a1[] = "receive", a2[] = "--decode",
       a3[] = "--timeout", a4[] = "30";
  char *argv[] = {a0, a1, a2, a3, a4, nullptr};
  EXPECT_EQ(vir::vorit_ir_main(5, argv, &io), 0);
  fclose(out);
  fclose(in);
  int status = -1;
  ASSERT_EQ(waitpid(publisher, &status, 0), publisher);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(err.close(), "");
  FILE *f = fopen((dir.path + "/published").c_str(), "r");
  ASSERT_NE(f, nullptr);
  char buf[256] = {};
  size_t got = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  EXPECT_EQ(std::string(buf, got), "nec 0x408\nnec 0x408 repeat\n");
}

}  // namespace
