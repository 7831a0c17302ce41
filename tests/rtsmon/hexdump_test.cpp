// SPDX-License-Identifier: GPL-2.0-only
#include "hexdump.h"

#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "child.h"
#include "fake_dev.h"

namespace {

std::vector<uint8_t> counting(size_t count, uint8_t first) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

std::vector<uint8_t> text(const std::string &s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

std::string blanks(size_t count) { return std::string(count, ' '); }

// One line of byte values from first on, "%02X " each.
std::string byte_values(size_t count, unsigned first) {
  std::string values;
  char value[4];
  for (size_t i = 0; i < count; ++i) {
    snprintf(value, sizeof value, "%02X ",
             static_cast<unsigned>((first + i) & 0xFF));
    values += value;
  }
  return values;
}

struct DumpCase {
  const char *name;
  uint32_t addr;
  std::vector<uint8_t> bytes;
  uint32_t flags;
  std::string out;
};

class Hexdump : public testing::TestWithParam<DumpCase> {};

// The data lies in a heap block of exactly its size, so that the address
// sanitizer sees a read past its end.
TEST_P(Hexdump, Layout) {
  const DumpCase &c = GetParam();
  ChildRun run = run_in_child([&c] {
    __hexdump(c.addr, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()),
              c.flags);
  });
  EXPECT_EQ(exit_status(run.status), 0) << run.err;
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Rtsmon, Hexdump,
    testing::Values(
        DumpCase{"Empty", 0, {}, 0, ""},
        // Invalid unit bits are only found while a line is printed.
        DumpCase{"EmptyWithInvalidUnits", 0, {}, 0x6000, ""},
        DumpCase{"DefaultSixteenBytes", 0, counting(17, 0), 0,
                 "00000000: " + byte_values(16, 0) + "\n00000010: 10 " +
                     blanks(15 * 3) + "\n"},
        DumpCase{"ExplicitBytes", 0, counting(17, 0), HEXDUMP_U8,
                 "00000000: " + byte_values(16, 0) + "\n00000010: 10 " +
                     blanks(15 * 3) + "\n"},
        DumpCase{"CharacterColumnOfAShortLine", 0, text("ABC"), 0x1000,
                 "00000000: 41 42 43 " + blanks(13 * 3) + "|ABC|\n"},
        DumpCase{"WidthAbove32Is32", 0, counting(33, 0), 33,
                 "00000000: " + byte_values(32, 0) + "\n00000020: 20 " +
                     blanks(31 * 3) + "\n"},
        DumpCase{"Width255Is32", 0, counting(33, 0), 0xFF,
                 "00000000: " + byte_values(32, 0) + "\n00000020: 20 " +
                     blanks(31 * 3) + "\n"},
        DumpCase{"IgnoredBits", 0, counting(4, 0xA0), 0xFFFE0F04,
                 "00000000: A0 A1 A2 A3 \n"},
        DumpCase{"AddressColumn", 0x1234, counting(2, 0), 0,
                 "00001234: 00 01 " + blanks(14 * 3) + "\n"},
        DumpCase{"AddressWraps", 0xFFFFFFF8, counting(12, 0), 8,
                 "FFFFFFF8: " + byte_values(8, 0) +
                     "\n00000000: " + byte_values(4, 8) + blanks(4 * 3) + "\n"},
        DumpCase{"SixteenBitShortLine", 0, text("abcdef"), 0x5000,
                 "00000000: 6261 6463 6665 " + blanks(5 * 5) + "|abcdef|\n"},
        // Two values a line; the fifth byte shows only in the character
        // column, and the second line's values are unaligned.
        DumpCase{"SixteenBitOddWidth", 0, text("ABCDEFGHIJK"), 0x5005,
                 "00000000: 4241 4443 |ABCDE|\n"
                 "00000005: 4746 4948 |FGHIJ|\n"
                 "0000000A: " +
                     blanks(2 * 5) + "|K|\n"},
        DumpCase{"ThirtyTwoBitShortLine", 0, counting(20, 1), 0x8010,
                 "00000000: 04030201 08070605 0C0B0A09 100F0E0D \n"
                 "00000010: 14131211 " +
                     blanks(3 * 9) + "\n"},
        DumpCase{"ThirtyTwoBitUnaligned", 0, counting(10, 1), 0x9005,
                 "00000000: 04030201 |.....|\n"
                 "00000005: 09080706 |.....|\n"},
        // The width in the flags does not count in bit form.
        DumpCase{"Bits",
                 0x10,
                 {0x01, 0x00, 0x00, 0x80, 0x00, 0xFF, 0x00, 0x00},
                 0x10010,
                 "00000010: 10000000 00000000 00000000 00000001 \n"
                 "00000014: 00000000 00000000 11111111 00000000 \n"},
        // A last line short of a value shows only its characters.
        DumpCase{"BitsShortLastLine", 0, text("abcdef"), 0x11000,
                 "00000000: 01100100 01100011 01100010 01100001 |abcd|\n"
                 "00000004: " +
                     blanks(36) + "|ef|\n"},
        DumpCase{"UnprintableCharacters",
                 0,
                 {0x20, 0x0A, 0x7E, 0x7F, 0x80, 0xFF, 0x41, 0x00},
                 0x1008,
                 "00000000: 20 0A 7E 7F 80 FF 41 00 | .~...A.|\n"}),
    [](const testing::TestParamInfo<DumpCase> &info) {
      return std::string(info.param.name);
    });

TEST(RtsmonHexdump, FrontEndsGiveTheAddress) {
  std::vector<uint8_t> bytes = counting(12, 0x08);
  ChildRun run = run_in_child([&bytes] {
    hexdump(bytes.data() + 8, 4, HEXDUMP_U32 | 4);
    // A window whose requested address lies 8 bytes into its page.
    mmio_window window{0x10000000, 8, 1, bytes.data(), 4096, 0};
    mmio_dump(&window, 4, HEXDUMP_U32 | 4);
  });
  EXPECT_EQ(run.out,
            "00000000: 13121110 \n"
            "10000008: 13121110 \n");
}

struct InvalidCase {
  uint32_t flags;
  const char *line;
};

class InvalidUnits : public testing::TestWithParam<InvalidCase> {};

TEST_P(InvalidUnits, StopAfterTheFirstAddressColumn) {
  std::vector<uint8_t> bytes = counting(3, 0);
  uint32_t flags = GetParam().flags;
  ChildRun run = run_in_child(
      [&bytes, flags] { __hexdump(0x100, bytes.data(), 3, flags); });
  EXPECT_EQ(exit_status(run.status), 1);
  EXPECT_EQ(run.out, "00000100: ");
  EXPECT_EQ(run.err, GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Rtsmon, InvalidUnits,
    testing::Values(
        InvalidCase{0x6000, "__hexdump(): invalid 6000 flags given\n"},
        InvalidCase{0xA010, "__hexdump(): invalid A010 flags given\n"},
        InvalidCase{0x1E000, "__hexdump(): invalid 1E000 flags given\n"},
        InvalidCase{0x14000, "__hexdump(): invalid 14000 flags given\n"}));

}  // namespace
