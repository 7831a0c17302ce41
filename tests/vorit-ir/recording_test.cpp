// SPDX-License-Identifier: GPL-2.0-only
// Recordings as text: both forms read back, bad lines reported with their
// number, and what receive prints for the receiver's sample words.
#include "recording.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_fixture.h"
#include "vorit_ir.h"

namespace {

using ::testing::HasSubstr;

// Intervals as "+N"/"-N" words, a timeout as "T" (its pulse flag kept).
std::string show(const vir::interval &iv) {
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
  fputs(text.c_str(), in);
  rewind(in);
  TextStream err;
  static vir::recording_reader r;
  vir::reader_init(&r, in, "rec.txt", err.f);
  Read got;
  vir::interval iv;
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
      {"pulse 0\n", "rec.txt:1: not a duration from 1 to 16777215 us: '0'"},
      {"pulse 16777216\n", "rec.txt:1: not a duration"},
      {"pulse 0x230\n", "rec.txt:1: not a duration"},
      {"space -5\n", "rec.txt:1: not a duration"},
      {"pulse 560 560\n",
       "rec.txt:1: unexpected text after the duration: '560'"},
      {"timeout 5\n", "rec.txt:1: unexpected text after timeout: '5'"},
      {"# header\n\n+560 -560 560\n", "rec.txt:3: not a +N or -N duration"},
      {"+560 -5a0\n",
       "rec.txt:1: not a +N or -N duration from 1 to 16777215 us: '-5a0'"},
      {"+560 - 560\n", "rec.txt:1: not a +N or -N duration"},
      {"pulse 560\nmark 560\n",
       "rec.txt:2: expected \"pulse N\", \"space N\", "
       "\"timeout\" or +N -N durations, got 'mark'"},
      {"pulse 1\n" + std::string(20000, '+') + "\n",
       "rec.txt:2: line longer than 16384 characters"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    Read got = read_text(c.text);
    EXPECT_EQ(got.last, -1);
    EXPECT_THAT(got.err, HasSubstr(std::string("vorit-ir: ") + c.err));
    EXPECT_EQ(got.err.back(), '\n');
  }
}

// What receive prints for these sample words, in the text or raw form.
std::string print(const std::vector<uint32_t> &words, bool raw) {
  TextStream out;
  vir::recording_writer w;
  vir::writer_init(&w, out.f, raw);
  for (uint32_t word : words)
    vir::writer_put(&w, vir::interval_from_sample(word));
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
                                       P | 200};
  EXPECT_EQ(print(words, false),
            "space 120000\npulse 9000\nspace 4500\npulse 560\nspace 1690\n"
            "pulse 560\nspace 40000\npulse 9000\nspace 2250\npulse 560\n"
            "timeout\npulse 300\ntimeout\npulse 200\n");
  // A long space ends a frame's line, a timeout stands on its own, and a
  // space that leads a line stays on it.
  EXPECT_EQ(print(words, true),
            "-120000 +9000 -4500 +560 -1690 +560 -40000\n"
            "+9000 -2250 +560\ntimeout\n+300\ntimeout\n+200\n");
  EXPECT_EQ(print({P | 560, 560, P | 560, 20000}, true),
            "+560 -560 +560 -20000\n");

  for (bool raw : {false, true}) {
    Read back = read_text(print(words, raw));
    EXPECT_EQ(back.last, 0) << back.err;
    std::vector<std::string> want;
    for (uint32_t w : words) {
      vir::interval iv = vir::interval_from_sample(w);
      // "timeout" carries no pulse flag.
      if (iv.us == vir::kTimeoutUs) iv.pulse = false;
      want.push_back(show(iv));
    }
    EXPECT_EQ(back.intervals, want) << (raw ? "raw" : "text");
  }
}

}  // namespace
