// SPDX-License-Identifier: GPL-2.0-only
#include "fatal.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include <string>

#include "child.h"
#include "fake_dev.h"

namespace {

// The storage of a fatal line holds this many characters and a terminator.
constexpr size_t kLineMax = 4095;

std::string error_text(int err) {
  return std::string(strerror(err)) + " (" + std::to_string(err) + ")";
}

void expect_line(const ChildRun &run, const std::string &line) {
  EXPECT_EQ(exit_status(run.status), 1) << "wait status " << run.status;
  EXPECT_EQ(run.err, line);
  EXPECT_EQ(run.out, "");
}

TEST(Strbuf, InitHoldsNothing) {
  char storage[8];
  strbuf sb;
  strbuf_init(&sb, storage, sizeof storage);
  EXPECT_EQ(sb.base, storage);
  EXPECT_EQ(sb.pos, storage);
  EXPECT_EQ(sb.avail, 8u);
  EXPECT_EQ(sb.len, 0);
  EXPECT_EQ(strbuf_last_char(&sb), -1);
}

TEST(Strbuf, AppendsMoveTogether) {
  char storage[16];
  strbuf sb;
  strbuf_init(&sb, storage, sizeof storage);
  strbuf_appendf(&sb, "%s-%d", "ab", 7);
  strbuf_appendf(&sb, "%s", "");
  strbuf_appendf(&sb, "%c", 'x');
  EXPECT_STREQ(storage, "ab-7x");
  EXPECT_EQ(sb.len, 5);
  EXPECT_EQ(sb.pos, storage + 5);
  EXPECT_EQ(sb.avail, 11u);
  EXPECT_EQ(strbuf_last_char(&sb), 'x');
}

TEST(Strbuf, LastCharIsSigned) {
  char storage[4];
  strbuf sb;
  strbuf_init(&sb, storage, sizeof storage);
  strbuf_appendf(&sb, "a\xE9");
  EXPECT_EQ(strbuf_last_char(&sb), -0x17);
}

// A cut append keeps what fit and stays inside the storage; later appends
// change nothing.
TEST(Strbuf, CutAtItsBound) {
  char area[12];
  memset(area, '#', sizeof area);
  char *storage = area + 2;
  strbuf sb;
  strbuf_init(&sb, storage, 8);
  strbuf_appendf(&sb, "abc");
  strbuf_appendf(&sb, "defghijk");
  EXPECT_STREQ(storage, "abcdefg");
  EXPECT_EQ(sb.len, 7);
  EXPECT_EQ(sb.pos, storage + 7);
  EXPECT_EQ(sb.avail, 1u);
  strbuf_appendf(&sb, "xyz");
  EXPECT_STREQ(storage, "abcdefg");
  EXPECT_EQ(sb.len, 7);
  EXPECT_EQ(sb.avail, 1u);
  EXPECT_EQ(std::string(area, 2), "##");
  EXPECT_EQ(std::string(area + 10, 2), "##");
}

TEST(Strbuf, FormattingErrorChangesNothing) {
  char storage[16];
  strbuf sb;
  strbuf_init(&sb, storage, sizeof storage);
  strbuf_appendf(&sb, "ab");
  // In the C locale a wide character above 0x7F cannot be converted.
  strbuf_appendf(&sb, "%lc", static_cast<wint_t>(0x100));
  EXPECT_EQ(sb.len, 2);
  EXPECT_EQ(sb.pos, storage + 2);
  EXPECT_EQ(sb.avail, 14u);
  EXPECT_EQ(std::string(storage, 2), "ab");
}

struct DieCase {
  const char *fmt;
  const char *line;
};

class Die : public testing::TestWithParam<DieCase> {};

// These cases vary the format itself, null included.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"

TEST_P(Die, EndsWithOneNewline) {
  const char *fmt = GetParam().fmt;
  expect_line(run_in_child([fmt] { die(fmt); }), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(Fatal, Die,
                         testing::Values(DieCase{"abc", "abc\n"},
                                         DieCase{"abc\n", "abc\n"},
                                         DieCase{"abc\n\n", "abc\n\n"},
                                         DieCase{nullptr, "\n"},
                                         DieCase{"", "\n"}));

struct DieErrnoCase {
  const char *fmt;
  int err;
  std::string line;
};

class DieErrno : public testing::TestWithParam<DieErrnoCase> {};

TEST_P(DieErrno, EndsWithTheError) {
  const DieErrnoCase &c = GetParam();
  expect_line(run_in_child([&c] {
                errno = c.err;
                die_errno(c.fmt);
              }),
              c.line);
}
#pragma GCC diagnostic pop

INSTANTIATE_TEST_SUITE_P(
    Fatal, DieErrno,
    testing::Values(
        DieErrnoCase{"abc", 0, "abc\n"}, DieErrnoCase{"abc\n", 0, "abc\n"},
        DieErrnoCase{"abc\n\n", 0, "abc\n\n"}, DieErrnoCase{nullptr, 0, "\n"},
        DieErrnoCase{"open() failed", ENOENT,
                     "open() failed: " + error_text(ENOENT) + "\n"},
        // Only one newline goes, and the error joins the message's line.
        DieErrnoCase{"x\n", EACCES, "x: " + error_text(EACCES) + "\n"},
        DieErrnoCase{"x\n\n", EACCES, "x\n: " + error_text(EACCES) + "\n"},
        DieErrnoCase{nullptr, ENOENT, ": " + error_text(ENOENT) + "\n"}));

TEST(Fatal, FormatsArguments) {
  expect_line(run_in_child([] { die("%s=%d", "n", 42); }), "n=42\n");
  expect_line(run_in_child([] {
                errno = EINVAL;
                die_errno("can't map @ %0lX", 0x10180000ul);
              }),
              "can't map @ 10180000: " + error_text(EINVAL) + "\n");
}

// The failed conversion sets errno itself; the line still reports the error
// present when die_errno was called.
TEST(Fatal, DieErrnoReportsTheErrorOnEntry) {
  expect_line(run_in_child([] {
                errno = EACCES;
                die_errno("%lc", static_cast<wint_t>(0x100));
              }),
              ": " + error_text(EACCES) + "\n");
}

// Output still buffered for standard output follows the error line.
TEST(Fatal, PendingOutputComesAfterTheLine) {
  ChildRun run = run_in_child(
      [] {
        printf("pending");
        die("abc");
      },
      true);
  EXPECT_EQ(exit_status(run.status), 1);
  EXPECT_EQ(run.out, "abc\npending");
}

class LongMessage : public testing::TestWithParam<size_t> {};

// What is printed is the start of the whole line, as far as the storage
// holds it: a message that fills the storage gets no newline.
TEST_P(LongMessage, IsCutAtTheStorage) {
  std::string message(GetParam(), 'm');
  expect_line(run_in_child([&message] { die("%s", message.c_str()); }),
              (message + "\n").substr(0, kLineMax));
  std::string with_error = message + ": " + error_text(ENOENT) + "\n";
  expect_line(run_in_child([&message] {
                errno = ENOENT;
                die_errno("%s", message.c_str());
              }),
              with_error.substr(0, kLineMax));
  // The newline taken off gives its room back to the error text.
  message.back() = '\n';
  std::string joined =
      message.substr(0, message.size() - 1) + ": " + error_text(ENOENT) + "\n";
  expect_line(run_in_child([&message] {
                errno = ENOENT;
                die_errno("%s", message.c_str());
              }),
              joined.substr(0, kLineMax));
}

INSTANTIATE_TEST_SUITE_P(Fatal, LongMessage,
                         testing::Values(4000, 4093, 4094, 4095, 5000),
                         testing::PrintToStringParamName());

}  // namespace
