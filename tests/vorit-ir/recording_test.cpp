// SPDX-License-Identifier: GPL-2.0-only
// Recordings as text: both forms read back, bad lines reported with their
// number, and what receive prints for the receiver's sample words.
#include "recording.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_fixture.h"
#include "receiving.h"
#include "vorit_ir.h"

namespace {

using ::testing::HasSubstr;

// Intervals as "+N"/"-N" words, a timeout as "T" (its pulse flag kept).
std::string show(const ir::Interval &iv) {
  std::string sign = iv.pulse ? "+" : "-";
  return iv.us == vir::kTimeoutUs ? sign + "T" : sign + std::to_string(iv.us);
}

struct Read {
  std::vector<std::string> intervals;
  int last;  // reader_next's final result
  std::string err;
};

Read read_text(const std::string &text) {
  FILE *in = tmpfile();
  fwrite(text.data(), 1, text.size(), in);
  rewind(in);
  TextStream err;
  static vir::RecordingReader r;
  vir::reader_init(&r, fileno(in), "rec.txt", err.f);
  Read got;
  ir::Interval iv;
  while ((got.last = vir::reader_next(&r, &iv)) == 1)
    got.intervals.push_back(show(iv));
  fclose(in);
  got.err = err.close();
  return got;
}

TEST(Recording, GoodFiles) {
  struct Case {
    const char *what;
    std::string text;
    std::vector<std::string> intervals;
  } cases[] = {
      {"text form",
       "pulse 9000\nspace 4500\npulse 560\n",
       {"+9000", "-4500", "+560"}},
      {"raw form, two frames",
       "+9000 -4500 +560 -40000\n+9000 -2250 +560\n",
       {"+9000", "-4500", "+560", "-40000", "+9000", "-2250", "+560"}},
      {"comments, blank lines, blanks, CRLF and no final newline",
       "# remote\n\n  pulse\t560  \r\n\t+1 -16777215\r\n-2",
       {"+560", "+1", "-T", "-2"}},
      {"timeouts in both forms' files",
       "timeout\n+560 -560\ntimeout\n",
       {"-T", "+560", "-560", "-T"}},
      {"empty", "", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Read got = read_text(c.text);
    EXPECT_EQ(got.intervals, c.intervals);
    EXPECT_EQ(got.last, 0);
    EXPECT_EQ(got.err, "");
  }
}

TEST(Recording, BadLinesNameTheFileAndLine) {
  struct Case {
    std::string text;
    const char *err;
  } cases[] = {
      {"pulse 560\nspace\n", "rec.txt:2: no duration after 'space'"},
      {"pulse 00x\n", "rec.txt:1: not a duration from 0 to 16777215 us: '00x'"},
      {"pulse 16777216\n", "rec.txt:1: not a duration"},
      {"pulse 0x230\n", "rec.txt:1: not a duration"},
      {"space -5\n", "rec.txt:1: not a duration"},
      {"pulse 560 560\n",
       "rec.txt:1: unexpected text after the duration: '560'"},
      {"timeout 5\n", "rec.txt:1: unexpected text after timeout: '5'"},
      {"# header\n\n+560 -560 560\n", "rec.txt:3: not a +N or -N duration"},
      {"+560 -5a0\n",
       "rec.txt:1: not a +N or -N duration from 0 to 16777215 us: '-5a0'"},
      {"+560 - 560\n", "rec.txt:1: not a +N or -N duration"},
      {"pulse 560\nmark 560\n",
       "rec.txt:2: expected \"pulse N\", \"space N\", "
       "\"timeout\" or +N -N durations, got 'mark'"},
      {"pulse 1\n" + std::string(20000, '+') + "\n",
       "rec.txt:2: line longer than 16384 characters"},
      {"pulse 1\n" + std::string(16385, '+'),
       "rec.txt:2: line longer than 16384 characters"},
      {std::string("pulse 1\npulse 5\0\n", 17),
       "rec.txt:2: a NUL byte in the line"},
      {"pulse 5\r9\n",
       "rec.txt:1: not a duration from 0 to 16777215 us: "
       "'5\\r9'"},
      {"pulse 5\x1b[2J\n",
       "rec.txt:1: not a duration from 0 to 16777215 us: '5\\x1b[2J'"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    Read got = read_text(c.text);
    EXPECT_EQ(got.last, -1);
    EXPECT_THAT(got.err, HasSubstr(std::string("vorit-ir: ") + c.err));
    EXPECT_EQ(got.err.back(), '\n');
  }
}

// Plain "pulse N"/"space N" lines take a shorter path than the rest: a line
// cut by the end of a read must still come whole, whatever digit the cut
// falls at, and later lines keep their numbers.
TEST(Recording, PlainLinesCutByAReadComeWhole) {
  // The reader's first read stops at this byte.
  const size_t first_read = sizeof(vir::LineReader::buf) - 1;
  const std::string line = "pulse 1234567\n";
  for (size_t cut = 0; cut <= line.size(); ++cut) {
    SCOPED_TRACE(cut);
    // Comment lines of 100 characters, the last one the rest, and a plain
    // line, so that the cut one comes by the plain lines' path.
    std::string text;
    unsigned lines = 1;
    for (size_t left = first_read - cut - 8; left > 0; ++lines) {
      size_t n = left > 200 ? 100 : left;
      text.append(1, '#').append(n - 2, 'c').append(1, '\n');
      left -= n;
    }
    text += "space 7\n";
    std::vector<std::string> want = {"-7"};
    for (int i = 0; i < 3; ++i) {
      text += line + "space 7\n";
      want.insert(want.end(), {"+1234567", "-7"});
    }
    ASSERT_EQ(text.compare(first_read - cut, line.size(), line), 0);
    Read got = read_text(text + "space 7 x\n");
    EXPECT_EQ(got.intervals, want);
    EXPECT_THAT(got.err, HasSubstr("rec.txt:" + std::to_string(lines + 7) +
                                   ": unexpected text"));
  }
}

// Lines that look plain but are not: each reads as the general path reads it.
TEST(Recording, NearlyPlainLinesReadAsAnyOther) {
  Read got = read_text(
      "pulse 00000005\nspace 16777215\npulse 5\r\nspace  6\npulse\t7\n"
      "space 8 \n+9 -10\nspace 11");
  EXPECT_EQ(got.intervals,
            (std::vector<std::string>{"+5", "-T", "+5", "-6", "+7", "-8", "+9",
                                      "-10", "-11"}));
  EXPECT_EQ(got.last, 0);
  EXPECT_EQ(got.err, "");
  for (const char *bad : {"pulse 000000005\n", "space 99999999\n",
                          "space 4294967296\n", "pulse 5x\n"}) {
    SCOPED_TRACE(bad);
    got = read_text(std::string("pulse 1\n") + bad);
    EXPECT_EQ(got.intervals, (std::vector<std::string>{"+1"}));
    EXPECT_THAT(got.err, HasSubstr("rec.txt:2: not a duration"));
  }
}

// What receive prints for these sample words, in the text or raw form.
std::string print(const std::vector<uint32_t> &words, bool raw) {
  TextStream out;
  vir::RecordingWriter w;
  vir::writer_init(&w, out.f, raw);
  for (uint32_t word : words) {
    ir::Interval iv;
    EXPECT_TRUE(vir::interval_from_sample(word, &iv));
    vir::writer_put(&w, iv);
  }
  vir::writer_finish(&w);
  return out.close();
}

constexpr uint32_t P = VORIT_SAMPLE_PULSE_FLAG;

TEST(Recording, SamplesPrintInBothFormsAndReadBack) {
  // A silence, a frame, its gap, a cut frame, a timeout, a glitch's two
  // pulses in a row.
  const std::vector<uint32_t> words = {120000,
                                       P | 9000,
                                       4500,
                                       P | 560,
                                       1690,
                                       P | 560,
                                       40000,
                                       P | 9000,
                                       2250,
                                       P | 560,
                                       VORIT_SAMPLE_TIMEOUT,
                                       P | 300,
                                       P | 0x00FFFFFF,
                                       P | 200,
                                       P | 0,
                                       0};
  EXPECT_EQ(print(words, false),
            "space 120000\npulse 9000\nspace 4500\npulse 560\nspace 1690\n"
            "pulse 560\nspace 40000\npulse 9000\nspace 2250\npulse 560\n"
            "timeout\npulse 300\npulse 16777215\npulse 200\npulse 0\n"
            "space 0\n");
  // A long space ends a frame's line, a timeout stands on its own, and a
  // space that leads a line stays on it.
  EXPECT_EQ(print(words, true),
            "-120000 +9000 -4500 +560 -1690 +560 -40000\n"
            "+9000 -2250 +560\ntimeout\n+300 +16777215 +200 +0 -0\n");
  EXPECT_EQ(print({P | 560, 560, P | 560, 20000}, true),
            "+560 -560 +560 -20000\n");

  for (bool raw : {false, true}) {
    Read back = read_text(print(words, raw));
    EXPECT_EQ(back.last, 0) << back.err;
    std::vector<std::string> want;
    for (uint32_t w : words) {
      ir::Interval iv;
      vir::interval_from_sample(w, &iv);
      want.push_back(show(iv));
    }
    EXPECT_EQ(back.intervals, want) << (raw ? "raw" : "text");
  }
}

// However long a frame, no raw line grows past what the reader takes.
TEST(Recording, LongRawFramesSplitIntoLinesThatReadBack) {
  std::vector<uint32_t> words;
  for (int i = 0; i < 4200; ++i) words.push_back(i % 2 == 0 ? P | 100 : 100);
  words.push_back(P | 16777215);
  std::string text = print(words, true);
  size_t longest = 0;
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    longest = std::max(longest, nl - at);
    at = nl + 1;
  }
  EXPECT_LE(longest, vir::kMaxLine);
  EXPECT_GT(longest, vir::kMaxLine - 10);
  Read back = read_text(text);
  EXPECT_EQ(back.last, 0) << back.err;
  ASSERT_EQ(back.intervals.size(), words.size());
  EXPECT_EQ(back.intervals.front(), "+100");
  EXPECT_EQ(back.intervals[4199], "-100");
  EXPECT_EQ(back.intervals.back(), "+T");
}

// The system's reason, where reading fails rather than a line.
TEST(Recording, ReadErrorsSayWhy) {
  TempDir dir;
  int fd = open(dir.path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  TextStream err;
  static vir::RecordingReader r;
  vir::reader_init(&r, fd, "dir", err.f);
  ir::Interval iv;
  EXPECT_EQ(vir::reader_next(&r, &iv), -1);
  close(fd);
  vir::reader_init(&r, fd, "stdin", err.f);
  EXPECT_EQ(vir::reader_next(&r, &iv), -1);
  EXPECT_EQ(err.close(),
            "vorit-ir: dir: Is a directory\n"
            "vorit-ir: stdin: Bad file descriptor\n");
}

}  // namespace
