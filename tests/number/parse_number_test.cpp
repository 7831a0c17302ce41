// SPDX-License-Identifier: GPL-2.0-only
// vorit-ir's strict numbers: decimal or 0x hex, nothing strtoul would also
// take (a sign, blanks, octal).
#include <ctype.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>

#include "number.h"

namespace {

constexpr uint32_t kUntouched = 0xA5A5A5A5;

TEST(ParseNumber, DecimalAndHexToTheFull32Bits) {
  struct Case {
    const char *text;
    uint32_t value;
  } cases[] = {
      {"0", 0},
      {"8", 8},
      {"4294967295", 0xFFFFFFFF},
      {"0x0", 0},
      {"0x0408", 0x408},
      {"0XfF", 0xFF},
      {"0xffffffff", 0xFFFFFFFF},
      {"0x00000000ffffffff", 0xFFFFFFFF},
  };
  for (const Case &c : cases) {
    uint32_t out = kUntouched;
    EXPECT_EQ(parse_number(&out, c.text), 0) << c.text;
    EXPECT_EQ(out, c.value) << c.text;
  }
}

TEST(ParseNumber, RefusesSignsOctalBlanksAndOverflow) {
  for (const char *text :
       {"", "-1", "-4294967295", "+1", "010", "00", "08", " 1", "1 ", "0x",
        "0x-1", "0x 1", "0x+1", "0b1", "1e3", "4294967296", "0x100000000",
        "99999999999999999999", "1\n"}) {
    uint32_t out = kUntouched;
    EXPECT_EQ(parse_number(&out, text), -1) << '"' << text << '"';
    EXPECT_EQ(out, kUntouched) << text;
  }
}

}  // namespace

// Every byte: the digits of either case give their value, nothing else does
// (the bytes that differ from a hex letter only in bit 5, '@' or 'G', too).
TEST(HexDigit, TakesExactlyTheHexDigits) {
  for (int c = 0; c < 256; ++c) {
    char text[2] = {static_cast<char>(c), '\0'};
    int want = isxdigit(c) ? static_cast<int>(strtol(text, nullptr, 16)) : -1;
    EXPECT_EQ(hex_digit(static_cast<char>(c)), want) << c;
  }
}
