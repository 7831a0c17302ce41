// SPDX-License-Identifier: GPL-2.0-only
// vorit-ir's printf family against the host C library's, for every
// conversion, flag and bound it knows, and at every buffer size.
#include "format.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// snprintf and vir::fmt_snprintf alike.
using Printer = int (*)(char *, size_t, const char *, ...);
using Call = int (*)(Printer, char *, size_t);

// Taking the printer as a parameter lets one lambda hand the same literal arguments to both
// functions, which a table of plain argument lists could not do for variadic calls.
struct Case {
  const char *name;
  Call call;
};

// No NUL follows the three characters, so a printer that looks past its precision for the end of
// the string reads outside the array.
const char kUnterminated[3] = {'a', 'b', 'c'};

const Case kCases[] = {
    {"text_and_percent",
     [](Printer p, char *b, size_t n) { return p(b, n, "50 %% of it"); }},
    {"strings",
     [](Printer p, char *b, size_t n) {
       return p(b, n, "[%s|%6s|%-6s|%.2s|%s]", "nec", "rc-5", "jvc", "sony",
                "");
     }},
    {"precision_argument",
     [](Printer p, char *b, size_t n) {
       // A negative precision argument counts as none given, and a negative width as the - flag
       // with the width made positive: the result is "abc/whole/l" with three spaces after the l.
       return p(b, n, "%.*s/%.*s/%*s", 3, "abcdef", -1, "whole", -4, "l");
     }},
    {"precision_bounds_an_unterminated_string",
     [](Printer p, char *b, size_t n) {
       return p(b, n, "%.3s!", kUnterminated);
     }},
    {"chars",
     [](Printer p, char *b, size_t n) {
       // The final %c writes a NUL byte that belongs to the output and to the count: 1 + 3 + 3 + 1
       // + 1 = 9. This is why the test compares whole buffers and not C strings.
       return p(b, n, "%c%3c%-3c|%c", '+', 'x', 'y', 0);
     }},
    {"signed",
     [](Printer p, char *b, size_t n) {
       return p(b, n, "%d %i %d %d %d", 0, 42, -42, INT_MAX, INT_MIN);
     }},
    {"signed_widths",
     [](Printer p, char *b, size_t n) {
       // Zeros go between the sign and the digits, so %05d of -42 gives "-0042". A width smaller
       // than the number cuts nothing: %03d of -1234 stays "-1234".
       return p(b, n, "[%5d|%-5d|%05d|%05d|%03d]", -42, -42, -42, 42, -1234);
     }},
    {"unsigned_and_hex",
     [](Printer p, char *b, size_t n) {
       return p(b, n, "%u %u %x %X %x %X", 0u, UINT_MAX, 0xbeefu, 0xbeefu, 0u,
                UINT_MAX);
     }},
    {"zero_padding",
     [](Printer p, char *b, size_t n) {
       return p(b, n, "%02x %02X %04X %06u %08x %-08x|", 0u, 0xabu, 0x6du, 7u,
                0x1000000u, 0x5u);
     }},
    {"integer_precision",
     [](Printer p, char *b, size_t n) {
       // Zero at precision 0 prints no digits at all. A precision also switches off the 0 flag, so
       // %05.3u of 7 is two spaces and "007", and %-6.3d of -5 is "-005" and two spaces.
       return p(b, n, "[%.0d|%.0u|%.3u|%05.3u|%.4x|%-6.3d]", 0, 0u, 7u, 7u,
                0xau, -5);
     }},
    {"star_width",
     [](Printer p, char *b, size_t n) {
       // The width is taken from the arguments before the value: 6 pads 12 on the left, -6 on the
       // right, and %0*x with 4 turns 0xf into "000f".
       return p(b, n, "[%*u|%*u|%0*x]", 6, 12u, -6, 12u, 4, 0xfu);
     }},
    {"long_and_size",
     [](Printer p, char *b, size_t n) {
       return p(b, n, "%ld %ld %lu %lx %zu %zx", LONG_MIN, LONG_MAX, ULONG_MAX,
                ULONG_MAX, SIZE_MAX, static_cast<size_t>(0x1f));
     }},
    {"long_long",
     [](Printer p, char *b, size_t n) {
       return p(b, n, "%lld %lld %llu %llx %020llu", LLONG_MIN, LLONG_MAX,
                ULLONG_MAX, 0x123456789abcdefULL, 4294967296ULL);
     }},
    {"padding_past_the_buffer",
     [](Printer p, char *b, size_t n) {
       // At the small sizes the buffer ends inside the first run of padding, yet the return value
       // must still be the full 40 + 1 + 40 + 1 = 82.
       return p(b, n, "%40s|%-40u|", "x", 3u);
     }},
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in place of the raw
// bytes of the struct.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class FormatMatches : public ::testing::TestWithParam<Case> {};

// Each size: room for it all, none, only the NUL, and cut short inside.
TEST_P(FormatMatches, HostSnprintfAtEverySize) {
  const Case &c = GetParam();
  char want[256], got[256];
  // This first call only learns the full length. The asserts below make sure that whole + 1, the
  // largest derived size, still fits both arrays.
  int whole = c.call(snprintf, want, sizeof want);
  ASSERT_GE(whole, 0);
  ASSERT_LT(static_cast<size_t>(whole), sizeof want);
  for (size_t size :
       {sizeof want, size_t{0}, size_t{1}, size_t{2}, size_t{7},
        static_cast<size_t>(whole), static_cast<size_t>(whole) + 1}) {
    SCOPED_TRACE(size);
    // Both arrays start from the same filler, so a byte written past the given size shows up as a
    // difference. At size 0 both must remain all '#'.
    memset(want, '#', sizeof want);
    memset(got, '#', sizeof got);
    int want_n = c.call(snprintf, want, size);
    int got_n = c.call(vir::fmt_snprintf, got, size);
    EXPECT_EQ(got_n, want_n);
    // The bytes written and those left alone after them.
    EXPECT_EQ(std::string(got, sizeof got), std::string(want, sizeof want));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FormatMatches, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return info.param.name; });

TEST(Format, DirectiveItDoesNotKnowIsWrittenAsItStands) {
  char got[64];
  Printer ours = vir::fmt_snprintf;
  // Flags, width and precision of an unknown directive have to come out too, so the count is the
  // format's own length: ten characters.
  int n = ours(got, sizeof got, "[%5.2f|%p]", 1.5, nullptr);
  EXPECT_STREQ(got, "[%5.2f|%p]");
  EXPECT_EQ(n, 10);
}

TEST(Format, StreamGetsWhatSnprintfGives) {
  char *text = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&text, &len);
  ASSERT_NE(f, nullptr);
  int n =
      vir::fmt_fprintf(f, "%s 0x%x%c%-4u|%05d\n", "nec", 0x408u, ':', 7u, -3);
  n += vir::fmt_fprintf(f, "%.*s", 2, "abc");
  // open_memstream brings text and len up to date only on a flush or close, so neither may be read
  // before this. The buffer then belongs to the caller, hence the free below.
  ASSERT_EQ(fclose(f), 0);
  EXPECT_EQ(std::string(text, len), "nec 0x408:7   |-0003\nab");
  EXPECT_EQ(n, static_cast<int>(len));
  free(text);
}

// Writes the stream passes on, one string each.
ssize_t record_write(void *writes, const char *text, size_t n) {
  static_cast<std::vector<std::string> *>(writes)->emplace_back(text, n);
  // Returning n tells stdio that all of it was taken; a smaller count would be treated as a write
  // error.
  return static_cast<ssize_t>(n);
}

// On an unbuffered stream (stderr) a call is one write, as with the C
// library's printf, so that a message is not split among other writers'.
TEST(Format, CallIsOneWriteOnAnUnbufferedStream) {
  std::vector<std::string> writes;
  // Only writing is provided. The stream keeps a pointer to writes, which must therefore outlive
  // the fclose.
  cookie_io_functions_t io = {nullptr, record_write, nullptr, nullptr};
  FILE *f = fopencookie(&writes, "w", io);
  ASSERT_NE(f, nullptr);
  setvbuf(f, nullptr, _IONBF, 0);
  std::string path(300, 'p');
  vir::fmt_fprintf(f, "vorit-ir: %s: %s\n", "/dev/vorit-sender", "No device");
  vir::fmt_fprintf(f, "vorit-ir: %s: %u\n", path.c_str(), 7u);
  fclose(f);
  std::string whole = "vorit-ir: " + path + ": 7\n";
  ASSERT_GE(writes.size(), 2u);
  EXPECT_EQ(writes[0], "vorit-ir: /dev/vorit-sender: No device\n");
  // Longer than one call gathers: in pieces, but all of it.
  std::string rest;
  // Where the long message is split is left open, so the pieces are joined before they are
  // compared.
  for (size_t i = 1; i < writes.size(); ++i) rest += writes[i];
  EXPECT_EQ(rest, whole);
}

TEST(Format, FailedWriteIsReported) {
  FILE *f = fopen("/dev/full", "w");
  ASSERT_NE(f, nullptr);
  // Without a buffer the write to /dev/full fails inside the call itself; with one, the error
  // might not surface until fclose.
  setvbuf(f, nullptr, _IONBF, 0);
  EXPECT_EQ(vir::fmt_fprintf(f, "%s %u\n", "lost", 1u), -1);
  EXPECT_EQ(vir::fmt_fprintf(f, "%c", 'x'), -1);
  fclose(f);
}

// More than the writer's buffer holds, in pieces of every size: all of it,
// in order, once flushed.
TEST(FdWriter, WritesAllThroughItsBuffer) {
  FILE *tmp = tmpfile();
  ASSERT_NE(tmp, nullptr);
  vir::FdWriter w = {};
  // The writer uses the descriptor directly, so nothing may be printed through tmp itself, whose
  // own buffer would upset the order.
  w.fd = fileno(tmp);
  std::string want;
  // The %.*s part runs through lengths 0 to 39, so pieces meet the end of the buffer at varying
  // offsets: i = 43 gives "43:012|".
  for (unsigned i = 0; want.size() < 3 * sizeof w.buf; ++i) {
    char piece[64];
    snprintf(piece, sizeof piece, "%u:%.*s|", i, static_cast<int>(i % 40),
             "0123456789012345678901234567890123456789");
    want += piece;
    EXPECT_EQ(vir::fmt_fprintf(&w, "%u:%.*s|", i, static_cast<int>(i % 40),
                               "0123456789012345678901234567890123456789"),
              static_cast<int>(strlen(piece)));
  }
  EXPECT_EQ(vir::fd_writer_flush(&w), 0);
  // One byte more than expected is asked for, so that surplus output makes the strings differ
  // instead of going unread.
  std::string got(want.size() + 1, '\0');
  rewind(tmp);
  got.resize(fread(&got[0], 1, got.size(), tmp));
  EXPECT_EQ(got, want);
  fclose(tmp);
}

// A failed write is kept: the call that met it and the flushes after it
// report it.
TEST(FdWriter, KeepsTheFirstError) {
  FILE *full = fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  vir::FdWriter w = {};
  w.fd = fileno(full);
  std::string line(100, 'x');
  int status = 0;
  // Twice the buffer's size is offered, so the writer has to write before any flush is called; the
  // loop stops at the first call that reports the failure.
  for (size_t i = 0; i < 2 * sizeof w.buf / line.size() && status >= 0; ++i)
    status = vir::fmt_fprintf(&w, "%s", line.c_str());
  EXPECT_EQ(status, -1);
  EXPECT_EQ(vir::fd_writer_flush(&w), ENOSPC);
  // Text added after the failure must not clear the kept error, which the next flush has to report
  // again.
  vir::fmt_fprintf(&w, "y");
  EXPECT_EQ(vir::fd_writer_flush(&w), ENOSPC);
  fclose(full);
}

}  // namespace
