// SPDX-License-Identifier: GPL-2.0-only
// vorit-ir send against the simulated transmitter: trains as written, split
// at frame gaps when one write cannot carry them, and the refusals, ours and
// the device's, as messages.
#include <errno.h>
#include <gmock/gmock.h>
#include <string.h>

#include <algorithm>

#include "cli_fixture.h"
#include "protocol.h"
#include "vorit_ir.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Device calls that record instead of reaching hardware: a write adds its train to g_written and a
// sleep adds its length to g_slept. Tests that need a write of their own copy this and replace the
// one member.
const vir::DevOps kOps = kRecordingOps;

// Shared setup for the send tests. The records are globals that outlive a test, so they are
// emptied before each one; tests that loop over cases empty them again where a case may have sent
// something.
class Send : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    g_written.clear();
    g_slept.clear();
  }
  // Without an output pin the module refuses to send, as the "no pin" case below shows, so tests
  // that expect a train load it with one.
  void load_with_pin() { load(VORIT_SEND_SO, "gpio_out_pin=9 softcarrier=0"); }

  // With no file named, send reads its text from standard input, which is why messages about that
  // text say "stdin".
  CliRun send_text(const std::string &text) {
    return run_cli({"send"}, text, &kOps);
  }
};

// n pulses of `pulse` us with spaces of `space` between them, as text.
std::string frame(int n, uint32_t pulse, uint32_t space) {
  // n pulses have n - 1 spaces between them, so the frame is 2n - 1 durations long and ends with a
  // pulse. A space appended after it is then the gap to the next frame.
  std::string s;
  for (int i = 0; i < n; i++) {
    if (i > 0) s += '-' + std::to_string(space) + ' ';
    s += '+' + std::to_string(pulse) + ' ';
  }
  return s + "\n";
}

// The same frame as frame() in the form a write carries it: bare lengths, with pulses at even
// places and spaces at odd ones.
std::vector<uint32_t> frame_us(int n, uint32_t pulse, uint32_t space) {
  std::vector<uint32_t> d;
  for (int i = 0; i < n; i++) {
    if (i > 0) d.push_back(space);
    d.push_back(pulse);
  }
  return d;
}

std::vector<uint32_t> cat(std::initializer_list<std::vector<uint32_t>> parts) {
  std::vector<uint32_t> all;
  for (const auto &p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST_F(Send, TrainsAsWrittenAndSplitAtFrameGaps) {
  load_with_pin();
  // Two of these and the gap between them make 803 entries, which fit in the 1024 of a write; a
  // third with its gap makes 1205. So the split comes before the third frame.
  const std::vector<uint32_t> f401 = frame_us(201, 100, 100);  // 401 entries
  // 200100 us long. Two with a 50000 us gap take 450200 us, within the 500000 of a write, while
  // three take 700300. Here the time forces the split, with only a handful of entries.
  const std::vector<uint32_t> long_frame = frame_us(2, 100000, 100);
  struct Case {
    const char *what;
    std::string text;
    // One inner list for each write. A train starts and ends with a pulse, so the gap at a split
    // belongs to neither write.
    std::vector<std::vector<uint32_t>> writes;
    // The gaps at the splits, slept between the writes so that the frames keep their distance.
    // Gaps inside a train are part of it and do not appear here.
    std::vector<uint32_t> slept;
  } cases[] = {
      {"spaces before and after are dropped",
       "space 100000\npulse 560\nspace 560\npulse 560\nspace 40000\n",
       {{560, 560, 560}},
       {}},
      {"intervals of one kind in a row are one",
       "pulse 300\npulse 260\nspace 500\nspace 60\n+560\n",
       {{560, 560, 560}},
       {}},
      {"frames that fit share a write, gaps and all",
       "+9000 -4500 +560 -40000\n+9000 -2250 +560\n",
       {{9000, 4500, 560, 40000, 9000, 2250, 560}},
       {}},
      {"past 1024 durations: split at the gap",
       frame(201, 100, 100) + "-20000\n" + frame(201, 100, 100) + "-30000\n" +
           frame(201, 100, 100),
       {cat({f401, {20000}, f401}), f401},
       {30000}},
      {"past 500000 us: split at the gap",
       frame(2, 100000, 100) + "-50000\n" + frame(2, 100000, 100) + "-50000\n" +
           frame(2, 100000, 100),
       {cat({long_frame, {50000}, long_frame}), long_frame},
       {50000}},
      {"a gap too long for any write is slept",
       "+560 -600000 +560 -10000 +560\n",
       {{560}, {560, 10000, 560}},
       {600000}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    g_written.clear();
    g_slept.clear();
    CliRun r = send_text(c.text);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(g_written, c.writes);
    EXPECT_EQ(g_slept, c.slept);
  }
}

TEST_F(Send, FramesNoWriteCanCarryAreRefusedBeforeAnythingIsSent) {
  load_with_pin();
  // Cases that pass the limits narrowly. The first frame has 399 + 1 + 625 = 1025 durations but
  // lasts only about 112 ms, so the count alone refuses it. In the last, 400000 and 100001 are one
  // pulse across two lines, 1 us over the limit.
  struct Case {
    std::string text;
    const char *err;
  } cases[] = {
      // 1025 durations, the spaces between frames 1 us short of a gap.
      {"+560 -20000\n" + frame(200, 100, 100) + "-9999\n" +
           frame(313, 100, 100),
       "vorit-ir: stdin:2: a frame from this line on grows past that many "
       "durations with no space of 10000 us or more to split it at; the "
       "transmitter plays at most 1024 durations and 500000 us in one write\n"},
      {"+560 -20000\npulse 300000\nspace 9000\npulse 200001\n",
       "vorit-ir: stdin:2: a frame from this line on grows past that length"},
      {"+560 -20000 +400000\n+100001\n",
       "vorit-ir: stdin:1: a frame from this line on grows past that length"},
  };
  for (const Case &c : cases) {
    CliRun r = send_text(c.text);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr(c.err));
    // The +560 at the start of each text could have gone out by itself. That it did not shows the
    // whole input is checked before the first write, so a refusal never leaves half a recording
    // sent.
    EXPECT_THAT(g_written, IsEmpty());
  }
}

TEST_F(Send, RefusalsSayWhatToDo) {
  struct Case {
    const char *what;
    const char *params;  // of the transmitter, or null: not loaded
    std::vector<std::string> args;
    // In the "bad line" case the first line is good, and still nothing may be sent: the text is
    // read to its end first.
    std::string input;
    std::string err;
  } cases[] = {
      {"no module",
       nullptr,
       {"send"},
       "+560\n",
       "vorit-ir: /dev/vorit-sender: No such file or directory: is the "
       "transmitter module loaded? (insmod vorit_send.ko gpio_out_pin=N)\n"},
      {"no pin",
       "",
       {"send", "-"},
       "+560\n",
       "vorit-ir: /dev/vorit-sender: Operation not permitted: the "
       "transmitter has no output pin: load it with gpio_out_pin=N (rmmod "
       "vorit_send; insmod vorit_send.ko gpio_out_pin=N)\n"},
      {"nothing to send",
       "gpio_out_pin=9",
       {"send"},
       "# empty\nspace 500\n",
       "vorit-ir: stdin: no pulse to send\n"},
      {"no file",
       "gpio_out_pin=9",
       {"send", "/nonexistent/rec.txt"},
       "",
       "vorit-ir: /nonexistent/rec.txt: No such file or directory\n"},
      {"bad line",
       "gpio_out_pin=9",
       {"send"},
       "+560\npulse\n",
       "vorit-ir: stdin:2: no duration after 'pulse'\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case chooses its own state of the module: not loaded, loaded without a pin, or loaded
    // with one. finish() at the end of the round closes the case, so the next can load with other
    // parameters.
    if (c.params != nullptr) load(VORIT_SEND_SO, c.params);
    CliRun r = run_cli(c.args, c.input, &kOps);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_THAT(g_written, IsEmpty());
    finish();
  }
}

// The frames in the written trains, decoded.
std::vector<std::string> decoded(
    const std::vector<std::vector<uint32_t>> &trains) {
  // The decoder works inside this storage, so the storage has to live as long as d is used. One
  // decoder takes all the trains in turn, which lets it recognise a repeat whose first frame was
  // in an earlier write.
  ir::DecoderStorage storage;
  ir::Decoder *d = ir::decoder_init(&storage);
  std::vector<std::string> frames;
  // Feeds one interval and, when it completes a frame, notes it as text with the scancode in
  // decimal: 0x0408 sent twice gives "nec 1032" and "nec 1032 r". A " t" marks a set toggle bit.
  auto feed = [&](bool pulse, uint32_t us) {
    ir::Decoded f;
    if (ir::decoder_feed(d, pulse, us, &f))
      frames.push_back(std::string(ir::protocol_name(f.protocol)) + " " +
                       std::to_string(f.scancode) + (f.toggle ? " t" : "") +
                       (f.repeat ? " r" : ""));
  };
  for (size_t t = 0; t < trains.size(); t++) {
    // The silence slept before the next write (none: the next follows at
    // once), or the end.
    for (size_t i = 0; i < trains[t].size(); i++)
      feed(i % 2 == 0, trains[t][i]);
    // The silence comes from g_slept, so this must run before the records are cleared. After the
    // last train a full second of silence is fed, so that a frame which is ended only by silence
    // is completed as well.
    if (t + 1 < trains.size())
      feed(false, t < g_slept.size() ? g_slept[t] : 0);
    else
      feed(false, 1000000);
  }
  return frames;
}

TEST_F(Send, CodesAndRepeatsDecodeFromWhatWasWritten) {
  load_with_pin();
  // The count given to --repeat is of frames after the first, so --repeat=2 expects three. Only
  // the first comes without the repeat mark.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> frames;
  } cases[] = {
      {{"--protocol", "nec", "--scancode", "0x0408"}, {"nec 1032"}},
      {{"--protocol=nec", "--scancode=1032", "--repeat=2"},
       {"nec 1032", "nec 1032 r", "nec 1032 r"}},
      {{"--protocol", "rc-5", "--scancode", "0x0a35", "--toggle"},
       {"rc-5 2613 t"}},
      {{"--protocol", "sony-12", "--scancode", "0x010015", "--repeat", "1"},
       {"sony-12 65557", "sony-12 65557 r"}},
      // A held JVC button, whatever the code's bits.
      {{"--protocol", "jvc", "--scancode", "0x87c8", "--repeat", "2"},
       {"jvc 34760", "jvc 34760 r", "jvc 34760 r"}},
      {{"--protocol", "jvc", "--scancode", "0xffff", "--repeat", "2"},
       {"jvc 65535", "jvc 65535 r", "jvc 65535 r"}},
      {{"--protocol", "rc-mm-32", "--scancode", "0x9d71387f", "--toggle"},
       {"rc-mm-32 2641442943 t"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.frames[0]);
    g_written.clear();
    g_slept.clear();
    std::vector<std::string> args = {"send"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CliRun r = run_cli(args, "", &kOps);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(g_written.size(), 1u) << "one write holds them";
    // Checks by decoding and not by the exact durations, so the test holds for what a receiver
    // would understand and not for one particular timing.
    EXPECT_EQ(decoded(g_written), c.frames);
  }
}

TEST_F(Send, HeldButtonsTakeSeveralWrites) {
  load_with_pin();
  CliRun r = run_cli(
      {"send", "--protocol", "nec", "--scancode", "0x0408", "--repeat", "40"},
      "", &kOps);
  EXPECT_EQ(r.status, 0) << r.err;
  // 41 frames 108 ms apart run for more than 4 s, while one write carries at most half a second,
  // so a single write cannot be right.
  ASSERT_GT(g_written.size(), 1u);
  // One sleep between each two writes, and none after the last.
  EXPECT_EQ(g_slept.size(), g_written.size() - 1);
  for (const std::vector<uint32_t> &t : g_written) {
    uint64_t total = 0;
    for (uint32_t us : t) total += us;
    EXPECT_LE(total, VORIT_SEND_MAX_US);
    EXPECT_LE(t.size(), size_t{VORIT_SEND_MAX_ENTRIES});
  }
  // Frames start every 108 ms, written or slept between, as a NEC remote
  // repeats them.
  std::vector<uint64_t> starts;
  uint64_t t = 0;
  for (size_t w = 0; w < g_written.size(); w++) {
    for (size_t i = 0; i < g_written[w].size(); i++) {
      // A frame starts at the first entry of a write or after a space of 20000 us or more. NEC's
      // own longest interval is its 9000 us leading pulse, so nothing inside a frame is taken for
      // a gap.
      bool after_gap = i == 0 || g_written[w][i - 1] >= 20000;
      if (i % 2 == 0 && after_gap) starts.push_back(t);
      // Added after the check above, so a start is the moment its pulse begins. The time slept is
      // added as well, which puts all the writes on one time line.
      t += g_written[w][i];
    }
    if (w < g_slept.size()) t += g_slept[w];
  }
  // The first frame and its 40 repeats. The distances allowed below differ from 108000 us by about
  // one percent at most, including those that span two writes.
  ASSERT_EQ(starts.size(), 41u);
  for (size_t i = 1; i < starts.size(); i++)
    EXPECT_NEAR(static_cast<double>(starts[i] - starts[i - 1]), 108000, 1100);
  std::vector<std::string> frames = decoded(g_written);
  ASSERT_EQ(frames.size(), 41u);
  EXPECT_EQ(frames[0], "nec 1032");
  for (size_t i = 1; i < frames.size(); i++) EXPECT_EQ(frames[i], "nec 1032 r");
}

TEST_F(Send, ScancodesOutsideTheLayoutAreUsageErrors) {
  load_with_pin();
  CliRun r = run_cli({"send", "--protocol", "nec", "--scancode", "0x10000"}, "",
                     &kOps);
  // Status 2 marks a wrong command line, where failures to read or send give 1. nec takes
  // scancodes of 16 bits, so 0x10000 is the first that does not fit.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "vorit-ir: the scancode does not fit the protocol: '0x10000'\n"
            "Try 'vorit-ir --help'.\n");
  EXPECT_THAT(g_written, IsEmpty());
}

// The documented most repeats, for the protocol of the longest frames.
TEST_F(Send, AThousandRepeatsOfAnyProtocolGoOut) {
  load_with_pin();
  for (const char *protocol : {"rc-6-6a-32", "nec", "sony-20"}) {
    SCOPED_TRACE(protocol);
    g_written.clear();
    g_slept.clear();
    // The rc-6-6a-32 scancode has all 32 bits set, which the other two protocols could not take;
    // they get 0x1.
    CliRun r =
        run_cli({"send", "--protocol", protocol, "--scancode",
                 strcmp(protocol, "rc-6-6a-32") == 0 ? "0xffffffff" : "0x1",
                 "--repeat", "1000"},
                "", &kOps);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> frames = decoded(g_written);
    ASSERT_EQ(frames.size(), 1001u);
    // The text of a repeated frame ends in 'r', so this shows that even the last of the 1001
    // frames is still seen as part of the same press.
    EXPECT_EQ(frames.back().back(), 'r');
    for (const auto &t : g_written)
      EXPECT_LE(t.size(), size_t{VORIT_SEND_MAX_ENTRIES});
  }
}

// One NEC code sent through a write of the test's making.
CliRun send_through(ssize_t (*write)(int, const void *, size_t)) {
  vir::DevOps ops = kOps;
  ops.write = write;
  return run_cli({"send", "--protocol", "nec", "--scancode", "1"}, "", &ops);
}

TEST_F(Send, AShortWriteSaysItWasShort) {
  load_with_pin();
  // Claims all but one duration of 4 bytes. A NEC frame is 2 leading intervals, 64 for its 32 bits
  // and a last pulse: 67 durations or 268 bytes, of which 264 are reported taken.
  CliRun r = send_through([](int, const void *, size_t count) {
    return static_cast<ssize_t>(count - 4);
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "vorit-ir: /dev/vorit-sender: a short write: the transmitter took "
            "264 of 268 bytes\n");
}

// A line at a time, as another program writes them.
TEST_F(Send, CodesFromLinesEachSentAndBadLinesReported) {
  load_with_pin();
  CliRun r = run_cli({"send", "--codes", "-"},
                     "nec 0x408\n"
                     "# a comment\n"
                     "\n"
                     "necc 1\n"
                     "rc-5 0xa35 repeat 1 toggle\n"
                     "nec 010\n"
                     "nec 1 repeat\n"
                     "nec 1 toggle\n"
                     "  sony-12   0x10015   repeat 0x1\r\n",
                     &kOps);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "vorit-ir: stdin:4: unknown protocol (vorit-ir --help lists "
            "them): 'necc'\n"
            "vorit-ir: stdin:6: not a scancode (decimal, or hex as 0x...): "
            "'010'\n"
            "vorit-ir: stdin:7: expected PROTOCOL SCANCODE [repeat N] "
            "[toggle]\n"
            "vorit-ir: stdin:8: --toggle: the protocol has no toggle bit for "
            "this code: '1'\n");
  // The repeats asked for on a line are in that line's own train. The last line also shows that
  // leading and doubled blanks, a hex repeat count and a carriage return are accepted.
  EXPECT_EQ(g_written.size(), 3u) << "one train a line";
  EXPECT_THAT(decoded(g_written),
              ElementsAre("nec 1032", "rc-5 2613 t", "rc-5 2613 t r",
                          "sony-12 65557", "sony-12 65557 r"));
}

// The write returns once the train has played: the next code waits out the
// silence both protocols need between frames.
TEST_F(Send, CodesLeaveTheProtocolsGapBetweenThem) {
  load_with_pin();
  CliRun r = run_cli({"send", "--codes"}, "sony-12 1\nrc-5 1\nnec 2\n", &kOps);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(g_written.size(), 3u);
  // The longer of the two, whichever comes first.
  const uint32_t sony = ir::frame_gap_us(ir::Protocol::sony_12);
  const uint32_t rc5 = ir::frame_gap_us(ir::Protocol::rc_5);
  const uint32_t nec = ir::frame_gap_us(ir::Protocol::nec);
  // The expected sleeps hold only if rc-5 has the longest gap of the three, so that is asserted
  // first. It stands in the middle to be once the later code and once the earlier one of a pair.
  ASSERT_TRUE(sony < rc5 && nec < rc5);
  // Two waits for three codes: nothing is waited for after the last.
  EXPECT_EQ(g_slept, (std::vector<uint32_t>{rc5, rc5}));
  EXPECT_THAT(decoded(g_written), ElementsAre("sony-12 1", "rc-5 1", "nec 2"));
}

// Lines that are no text are reported and passed over like other bad
// lines; the line numbers after them still count.
TEST_F(Send, CodesAfterALineThatIsNoTextStillGoOut) {
  load_with_pin();
  struct Case {
    const char *what;
    // The case with a NUL inside needs its length spelled out, since a string made from the bare
    // literal would end at "nec". The last case is 6 + 16379 = 16385 characters, one over the
    // limit, and would be a valid code but for its trailing blanks.
    std::string line;
    const char *err;
  } cases[] = {
      {"a NUL byte", std::string("nec\0 1", 7),
       "a NUL byte in the line (not a text file?)"},
      {"a NUL byte past the first read", std::string(30000, ' ') + '\0',
       "line longer than 16384 characters"},
      {"1 MB", std::string(1 << 20, 'x'), "line longer than 16384 characters"},
      {"one character too many", "nec 1 " + std::string(16379, ' '),
       "line longer than 16384 characters"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    g_written.clear();
    g_slept.clear();
    CliRun r = run_cli({"send", "--codes", "-"},
                       "nec 1\n" + c.line + "\r\nnecc 1\nnec 2", &kOps);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("vorit-ir: stdin:2: ") + c.err +
                         "\nvorit-ir: stdin:3: unknown protocol (vorit-ir "
                         "--help lists them): 'necc'\n");
    EXPECT_THAT(decoded(g_written), ElementsAre("nec 1", "nec 2"));
  }
}

// The error the replaced write reports. It is global because that write is a lambda without
// captures.
int g_write_errno;

TEST_F(Send, RefusedWritesSayWhatToDo) {
  load_with_pin();
  struct Case {
    // The errno the write fails with, and below it the text expected after the device's name.
    // Advice follows the system's message for ENODEV and EINVAL; EIO has none to give.
    int err;
    const char *says;
  } cases[] = {
      {ENODEV,
       "No such device: is the transmitter module loaded? (insmod "
       "vorit_send.ko gpio_out_pin=N)"},
      {EINVAL,
       "Invalid argument: it refused a train it should take (at most 1024 "
       "durations and 500000 us)"},
      {EIO, "Input/output error"},
  };
  for (const Case &c : cases) {
    g_write_errno = c.err;
    // Fails as the system's write does, returning -1 with errno set, so the program's own handling
    // of a refused write is what runs.
    CliRun r = send_through([](int, const void *, size_t) {
      errno = g_write_errno;
      return ssize_t{-1};
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              std::string("vorit-ir: /dev/vorit-sender: ") + c.says + "\n");
  }
}

}  // namespace
