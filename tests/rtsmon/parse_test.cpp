#include "parse.h"

#include <gtest/gtest.h>
#include <stdint.h>

namespace {

constexpr uint32_t kUntouched = 0xA5A5A5A5;

struct Accepted {
  const char *text;
  uint32_t value;
};

class ParseUlongAccepts : public testing::TestWithParam<Accepted> {};

TEST_P(ParseUlongAccepts, StoresTheValue) {
  uint32_t out = kUntouched;
  EXPECT_EQ(parse_ulong(&out, GetParam().text), 0);
  EXPECT_EQ(out, GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Rtsmon, ParseUlongAccepts,
    testing::Values(Accepted{"42", 42}, Accepted{"0", 0}, Accepted{"0x1F", 31},
                    Accepted{"0X1f", 31}, Accepted{"017", 15},
                    Accepted{" 42", 42}, Accepted{"\t\n 9", 9},
                    Accepted{"+7", 7}, Accepted{"4294967295", 0xFFFFFFFF},
                    Accepted{"0xFFFFFFFF", 0xFFFFFFFF},
                    Accepted{"037777777777", 0xFFFFFFFF},
                    // A minus sign negates modulo 2^32.
                    Accepted{"-1", 0xFFFFFFFF}, Accepted{"-4294967295", 1},
                    Accepted{"-0x10", 0xFFFFFFF0}));

class ParseUlongRefuses : public testing::TestWithParam<const char *> {};

TEST_P(ParseUlongRefuses, LeavesTheValue) {
  uint32_t out = kUntouched;
  EXPECT_EQ(parse_ulong(&out, GetParam()), -1);
  EXPECT_EQ(out, kUntouched);
}

INSTANTIATE_TEST_SUITE_P(Rtsmon, ParseUlongRefuses,
                         testing::Values(
                             // No digits.
                             "", "   ", "abc", "-", "+",
                             // Something after the number.
                             "42 ", "42\n", "12abc", "08", "0x", "0x1G", "1.5",
                             // Beyond 32 bits, either sign.
                             "4294967296", "0x100000000", "-4294967296",
                             "99999999999999999999999"));

}  // namespace
