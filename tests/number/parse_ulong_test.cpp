// SPDX-License-Identifier: GPL-2.0-only
#include <errno.h>
#include <gtest/gtest.h>
#include <stdint.h>

#include "number.h"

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

struct Refused {
  const char *text;
  bool out_of_range;  // errno is then ERANGE, on every host as on the target
};

class ParseUlongRefuses : public testing::TestWithParam<Refused> {};

TEST_P(ParseUlongRefuses, LeavesTheValue) {
  uint32_t out = kUntouched;
  int ret = parse_ulong(&out, GetParam().text);
  int err = errno;
  EXPECT_EQ(ret, -1);
  EXPECT_EQ(out, kUntouched);
  if (GetParam().out_of_range) {
    EXPECT_EQ(err, ERANGE);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rtsmon, ParseUlongRefuses,
    testing::Values(
        // No digits.
        Refused{"", false}, Refused{"   ", false}, Refused{"abc", false},
        Refused{"-", false}, Refused{"+", false},
        // Something after the number.
        Refused{"42 ", false}, Refused{"42\n", false}, Refused{"12abc", false},
        Refused{"08", false}, Refused{"0x", false}, Refused{"0x1G", false},
        Refused{"1.5", false},
        // Beyond 32 bits, either sign.
        Refused{"4294967296", true}, Refused{"0x100000000", true},
        Refused{"-4294967296", true},
        Refused{"99999999999999999999999", true}));

}  // namespace
