// SPDX-License-Identifier: GPL-2.0-only
// show: frames of a recording drawn within 80 columns, each decoded frame
// with its fields and their durations as received, undecoded stretches as
// such, and the recordings it refuses.
#include <gmock/gmock.h>

#include <sstream>

#include "cli_fixture.h"
#include "protocol.h"

namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string raw_line(const std::vector<uint32_t> &d) {
  std::string s;
  for (size_t i = 0; i < d.size(); i++) {
    if (i) s += ' ';
    s += i % 2 ? '-' : '+';
    s += std::to_string(d[i]);
  }
  return s + "\n";
}

std::vector<uint32_t> frame(ir::Protocol p, uint32_t scancode,
                            bool repeat = false) {
  uint32_t f[ir::kMaxFrameDurations];
  size_t n = repeat ? ir::encode_repeat(p, scancode, false, f, std::size(f))
                    : ir::encode(p, scancode, false, f, std::size(f));
  return {f, f + n};
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The durations show lists under a field's name, in order.
std::vector<std::string> listed(const std::vector<std::string> &lines,
                                const std::string &field) {
  std::vector<std::string> words;
  bool in = false;
  for (const std::string &line : lines) {
    if (line.rfind("  " + field + " ", 0) == 0)
      in = true;
    else if (!(in && line.rfind("                         ", 0) == 0))
      in = false;
    if (!in) continue;
    std::istringstream w(line);
    for (std::string word; w >> word;)
      if (word[0] == '+' || word[0] == '-') words.push_back(word);
  }
  return words;
}

TEST(Show, DecodedFramesWithTheirFieldsAndTheDurationsReceived) {
  // An NEC press whose durations are off as a receiver's are, then its
  // repeat code.
  std::vector<uint32_t> press = frame(ir::Protocol::nec, 0x408);
  for (size_t i = 0; i < press.size(); i++) press[i] += i % 2 ? -30 : 40;
  CliRun r = run_cli({"show", "-"},
                     "space 90000\n" + raw_line(press) + "-40000 " +
                         raw_line(frame(ir::Protocol::nec, 0x408, true)));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> lines = lines_of(r.out);
  for (const std::string &line : lines) EXPECT_LE(line.size(), 80u) << line;
  EXPECT_EQ(lines[0], "nec 0x408: 67 durations, 68465 us");
  EXPECT_THAT(r.out, HasSubstr("\nnec 0x408 repeat: 3 durations, 11813 us\n"));
  // The wave row starts with the header's pulse, the row under it names
  // the fields where they start.
  EXPECT_THAT(lines[1], StartsWith("  ################________#_#"));
  EXPECT_THAT(lines[2], AllOf(StartsWith("  |header "), HasSubstr("|address"),
                              HasSubstr("|check")));
  // The command runs on into the next line, which names it again.
  EXPECT_THAT(lines[4], StartsWith("  command "));
  EXPECT_THAT(r.out, HasSubstr("\n  address  0x04 (8 bits)   +603 -533 "));
  EXPECT_THAT(r.out, HasSubstr("\n  command  0x08 (8 bits)   "));
  EXPECT_THAT(r.out, HasSubstr("\n  check    0xf7 (8 bits)   "));
  // The durations under each field, as received (both frames' headers
  // and trailers).
  EXPECT_EQ(listed(lines, "header"),
            (std::vector<std::string>{"+9040", "-4470", "+9000", "-2250"}));
  EXPECT_EQ(listed(lines, "address").size(), 16u);
  EXPECT_EQ(listed(lines, "command").size(), 16u);
  EXPECT_EQ(listed(lines, "trailer"),
            (std::vector<std::string>{"+603", "+563"}));
}

// Sharp's press is decoded at its second half: both halves are one frame,
// the silence between them its gap; noise before it stays undecoded.
TEST(Show, APressOfTwoHalvesIsOneFrameAfterUndecodedNoise) {
  std::vector<uint32_t> sharp = frame(ir::Protocol::sharp, 0x1234);
  CliRun r = run_cli({"show"}, "+300 -700 +300 -50000\n" + raw_line(sharp));
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = lines_of(r.out);
  EXPECT_EQ(lines[0], "not decoded: 3 durations, 1300 us");
  EXPECT_THAT(r.out, HasSubstr("\n  +300 -700 +300\n"));
  EXPECT_THAT(r.out, HasSubstr("\nsharp 0x1234: 63 durations, 84640 us\n"));
  EXPECT_THAT(r.out, HasSubstr("\n  gap                      -40000\n"));
  // The gap is drawn cut.
  EXPECT_THAT(r.out, HasSubstr("_~_"));
}

TEST(Show, RefusesWhatIsNoRecording) {
  CliRun empty = run_cli({"show"}, "# nothing\nspace 500\n");
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(empty.err, "vorit-ir: stdin: no pulse in the recording\n");
  CliRun bad = run_cli({"show"}, "pulse 500\npulse x\n");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_THAT(bad.err, StartsWith("vorit-ir: stdin:2: "));
  EXPECT_EQ(run_cli({"show", "a", "b"}).status, 2);
}

}  // namespace
