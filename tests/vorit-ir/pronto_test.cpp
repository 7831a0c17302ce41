// SPDX-License-Identifier: GPL-2.0-only
// Pronto hex: the learned and unmodulated forms in microseconds, the
// predefined forms as codes, malformed codes refused, and what the writer
// writes parsed back to the same durations.
#include "pronto.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

struct Parsed {
  const char *why;
  vir::Pronto p;
  std::vector<uint32_t> once, repeat;
};

Parsed parse(const std::string &text) {
  static uint32_t us[vir::kMaxProntoDurations];
  Parsed r{};
  r.why = vir::pronto_parse(text.c_str(), &r.p, us);
  if (r.why == nullptr) {
    r.once.assign(us, us + r.p.once);
    r.repeat.assign(us + r.p.once, us + r.p.once + r.p.repeat);
  }
  return r;
}

TEST(Pronto, FrequencyWords) {
  // 0x006D is 38 kHz, 0x0073 36 kHz, 0x0068 40 kHz, 0x004A 56 kHz.
  EXPECT_EQ(vir::pronto_carrier_hz(0x6D), 38029u);
  EXPECT_EQ(vir::pronto_carrier_hz(0x73), 36045u);
  EXPECT_EQ(vir::pronto_frequency_word(38000), 0x6Du);
  EXPECT_EQ(vir::pronto_frequency_word(36000), 0x73u);
  EXPECT_EQ(vir::pronto_frequency_word(40000), 0x68u);
  EXPECT_EQ(vir::pronto_frequency_word(56000), 0x4Au);
}

// A published NEC code: device 0x40, function 0x30, once the frame and
// then its repeat code.
TEST(Pronto, LearnedCodeInMicroseconds) {
  Parsed r = parse(
      "0000 006C 0022 0002 015B 00AD 0016 0016 0016 0016 0016 0016 0016 "
      "0016 0016 0016 0016 0016 0016 0041 0016 0016 0016 0041 0016 0041 "
      "0016 0041 0016 0041 0016 0041 0016 0041 0016 0016 0016 0041 0016 "
      "0016 0016 0016 0016 0016 0016 0016 0016 0041 0016 0041 0016 0016 "
      "0016 0016 0016 0041 0016 0041 0016 0041 0016 0041 0016 0016 0016 "
      "0016 0016 0041 0016 0041 0016 05F7 015B 0057 0016 0E6C");
  ASSERT_EQ(r.why, nullptr) << r.why;
  EXPECT_EQ(r.p.form, vir::ProntoForm::kLearned);
  EXPECT_EQ(r.p.carrier_hz, 38381u);
  ASSERT_EQ(r.once.size(), 68u);
  // 0x015B periods of 26.05 us, and so on.
  EXPECT_EQ(r.once[0], 9041u);
  EXPECT_EQ(r.once[1], 4507u);
  EXPECT_EQ(r.once[2], 573u);
  EXPECT_EQ(r.once[3], 573u);
  EXPECT_EQ(r.once[67], 39785u);
  EXPECT_THAT(r.repeat, ElementsAre(9041u, 2267u, 573u, 96193u));
}

TEST(Pronto, UnmodulatedCodeHasNoCarrier) {
  // Line ends and lower case between the words.
  Parsed r = parse("0100 000a 0001 0000\n 0064 00c8\n");
  ASSERT_EQ(r.why, nullptr) << r.why;
  EXPECT_EQ(r.p.form, vir::ProntoForm::kUnmodulated);
  EXPECT_EQ(r.p.carrier_hz, 0u);
  // The unit is 10 periods of the clock, 2.41 us.
  EXPECT_THAT(r.once, ElementsAre(241u, 482u));
  EXPECT_TRUE(r.repeat.empty());
}

struct Predefined {
  const char *what;
  const char *text;
  const char *protocol;
  uint32_t scancode;
  uint32_t carrier_hz;
};

class PredefinedCodes : public testing::TestWithParam<Predefined> {};

TEST_P(PredefinedCodes, NameOurCode) {
  const Predefined &c = GetParam();
  Parsed r = parse(c.text);
  ASSERT_EQ(r.why, nullptr) << r.why;
  EXPECT_EQ(r.p.form, vir::ProntoForm::kPredefined);
  EXPECT_STREQ(r.p.code.protocol, c.protocol);
  EXPECT_EQ(r.p.code.scancode, c.scancode);
  EXPECT_EQ(r.p.code.carrier_hz, c.carrier_hz);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(VoritIr, PredefinedCodes, testing::Values(
    Predefined{"Rc5", "5000 0073 0000 0001 0014 000C", "rc-5", 0x140C, 36045},
    // A command above 63 is RC-5's extended range.
    Predefined{"Rc5Extended", "5000 0000 0000 0001 001F 007F", "rc-5", 0x1F7F, 0},
    Predefined{"Rc6", "6000 0073 0000 0001 0004 005C", "rc-6-0", 0x045C, 36045},
    // Device 0x10 and its complement, function 0x0D and its complement.
    Predefined{"Nec", "900A 006D 0000 0001 10EF 0DF2", "nec", 0x100D, 38029},
    Predefined{"NecExtended", "900A 006D 0000 0001 807F 1AE5", "nec", 0x801A, 38029},
    Predefined{"NecSubdevice", "900A 006C 0000 0001 8077 1AE5", "nec-x", 0x80771A, 38381},
    Predefined{"Nec32", "900A 006C 0000 0001 8077 1AE4", "nec-32", 0x7780E41A, 38381}),
    [](const testing::TestParamInfo<Predefined> &i) { return std::string(i.param.what); });
// clang-format on

struct Bad {
  const char *what;
  const char *text;
  const char *why;
};

class MalformedCodes : public testing::TestWithParam<Bad> {};

TEST_P(MalformedCodes, SayWhy) {
  Parsed r = parse(GetParam().text);
  ASSERT_NE(r.why, nullptr);
  EXPECT_THAT(r.why, HasSubstr(GetParam().why));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(VoritIr, MalformedCodes, testing::Values(
    Bad{"Empty", "", "starts with 4 words"},
    Bad{"ShortHeader", "0000 006D 0001", "starts with 4 words"},
    Bad{"ShortWord", "0000 6D 0001 0000 0010 0020", "not 4 hex digits"},
    Bad{"LongWord", "0000 006D0 0001 0000 0010 0020", "not 4 hex digits"},
    Bad{"NotHex", "0000 006D 0001 0000 0010 00G0", "not 4 hex digits"},
    Bad{"UnknownForm", "7000 006D 0001 0000 0010 0020", "the form is none of"},
    Bad{"ZeroFrequency", "0000 0000 0001 0000 0010 0020", "frequency word is 0000"},
    Bad{"OddPairs", "0000 006D 0001 0000 0010 0020 0030", "odd number of burst words"},
    Bad{"CountTooLarge", "0000 006D 0002 0000 0010 0020", "word count disagrees"},
    Bad{"CountTooSmall", "0000 006D 0000 0001 0010 0020 0010 0020", "word count disagrees"},
    Bad{"NoPairs", "0000 006D 0000 0000", "no burst pairs"},
    Bad{"PredefinedLength", "5000 0073 0000 0001 0014", "is 6 words"},
    Bad{"PredefinedCounts", "6000 0073 0001 0000 0004 005C", "is 6 words"},
    Bad{"Rc5System", "5000 0073 0000 0001 0020 000C", "system is at most 001F"},
    Bad{"Rc6Command", "6000 0073 0000 0001 0004 0100", "at most 00FF"}),
    [](const testing::TestParamInfo<Bad> &i) { return std::string(i.param.what); });
// clang-format on

// Written and parsed again, each duration comes back within half a carrier
// period, and an odd sequence is closed by the gap.
TEST(Pronto, WrittenCodesParseBack) {
  const uint32_t once[] = {2400, 600, 1200, 600, 600};
  const uint32_t repeat[] = {9000, 2250, 560};
  struct Case {
    uint32_t carrier;
    std::vector<uint32_t> once, repeat;
  } cases[] = {
      {40000, {once, once + 5}, {}},
      {38000, {once, once + 4}, {repeat, repeat + 3}},
      {56000, {}, {repeat, repeat + 3}},
  };
  for (const Case &c : cases) {
    TextStream out;
    vir::pronto_write(out.f, c.carrier, c.once.data(), c.once.size(),
                      c.repeat.data(), c.repeat.size(), 45000);
    std::string text = out.close();
    ASSERT_EQ(text.back(), '\n');
    Parsed r = parse(text);
    ASSERT_EQ(r.why, nullptr) << r.why << ": " << text;
    EXPECT_EQ(r.p.form, vir::ProntoForm::kLearned);
    EXPECT_NEAR(r.p.carrier_hz, c.carrier, c.carrier / 200) << text;
    uint32_t half_period = 500000 / c.carrier + 1;
    auto same = [&](const std::vector<uint32_t> &got,
                    const std::vector<uint32_t> &want) {
      ASSERT_EQ(got.size(), want.size() + want.size() % 2) << text;
      for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], half_period) << text << " at " << i;
      if (want.size() % 2 != 0) {
        EXPECT_NEAR(got.back(), 45000u, half_period) << text;
      }
    };
    same(r.once, c.once);
    same(r.repeat, c.repeat);
  }
}

}  // namespace
