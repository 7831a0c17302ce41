// SPDX-License-Identifier: GPL-2.0-only
// Presses out of intervals: a held button's repeats and short noise left
// out, frames that belong together kept together, and where presses end.
#include "press.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "cli_fixture.h"
#include "pronto.h"
#include "recording.h"

namespace {

using Durations = std::vector<uint32_t>;

Durations encoded(ir::Protocol p, uint32_t scancode, bool repeat = false) {
  uint32_t us[ir::kMaxFrameDurations];
  size_t n = repeat ? ir::encode_repeat(p, scancode, false, us, std::size(us))
                    : ir::encode(p, scancode, false, us, std::size(us));
  EXPECT_GT(n, 0u);
  return Durations(us, us + n);
}

// A frame no protocol has: 8 pulses of 300 us and spaces of 300 and 900.
const Durations kOdd = {300, 300, 300, 900, 300, 300, 300, 900,
                        300, 900, 300, 300, 300, 900, 300};
const Durations kOther = {300, 900, 300, 900, 300, 300, 300, 300,
                          300, 900, 300, 300, 300, 300, 300};

struct Got {
  bool decoded;
  ir::Decoded code;
  Durations kept, repeat;
  uint32_t gap;
};

// Feeds the pieces (each pulse first), each followed by its silence, and
// ends the input; the presses found.
std::vector<Got> presses_of(
    const std::vector<std::pair<Durations, uint32_t>> &pieces) {
  static vir::Presses p;
  vir::presses_init(&p);
  std::vector<Got> got;
  vir::Press press;
  auto keep = [&] {
    got.push_back({press.decoded, press.code,
                   Durations(press.us, press.us + press.count),
                   Durations(press.repeat, press.repeat + press.repeat_count),
                   press.gap_us});
  };
  for (const auto &[frame, gap] : pieces) {
    for (size_t i = 0; i < frame.size(); ++i) {
      if (vir::presses_put(&p, {i % 2 == 0, frame[i]}, &press)) keep();
    }
    if (gap != 0 && vir::presses_put(&p, {false, gap}, &press)) keep();
  }
  if (vir::presses_end(&p, &press)) keep();
  return got;
}

Durations joined(const Durations &a, uint32_t gap, const Durations &b) {
  Durations d = a;
  d.push_back(gap);
  d.insert(d.end(), b.begin(), b.end());
  return d;
}

TEST(Presses, HeldNecButtonIsItsFrameAndRepeatCode) {
  Durations frame = encoded(ir::Protocol::nec, 0x0408);
  Durations rep = encoded(ir::Protocol::nec, 0x0408, true);
  std::vector<Got> got =
      presses_of({{frame, 40000}, {rep, 96000}, {rep, 96000}, {rep, 0}});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].decoded);
  EXPECT_EQ(got[0].code.protocol, ir::Protocol::nec);
  EXPECT_EQ(got[0].code.scancode, 0x0408u);
  EXPECT_EQ(got[0].kept, frame);
  EXPECT_EQ(got[0].repeat, rep);
  EXPECT_EQ(got[0].gap, 40000u);
}

TEST(Presses, NoiseBeforeAFrameIsLeftOut) {
  Durations frame = encoded(ir::Protocol::sony_12, 0x010015);
  std::vector<Got> got =
      presses_of({{{200}, 30000}, {{150, 400, 90}, 20000}, {frame, 0}});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].decoded);
  EXPECT_EQ(got[0].code.protocol, ir::Protocol::sony_12);
  EXPECT_EQ(got[0].kept, frame);
  EXPECT_TRUE(got[0].repeat.empty());
  EXPECT_EQ(got[0].gap, 0u);
}

TEST(Presses, UndecodedFramesUntilOneRepeats) {
  // Each held-button repeat a little off, as a receiver gives it.
  Durations again = kOdd;
  again[0] += 60;
  again[3] -= 200;
  // One frame, held.
  std::vector<Got> got = presses_of({{kOdd, 40000}, {again, 40000}, {kOdd, 0}});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].decoded);
  EXPECT_EQ(got[0].kept, kOdd);
  EXPECT_EQ(got[0].repeat, again);
  // Two frames that make one code (as air conditioners send them), then the
  // first again: both kept with the silence between them.
  got =
      presses_of({{kOdd, 30000}, {kOther, 50000}, {kOdd, 30000}, {kOther, 0}});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kept, joined(kOdd, 30000, kOther));
  EXPECT_EQ(got[0].repeat, kOdd);
  EXPECT_EQ(got[0].gap, 50000u);
}

// Sharp's code is a pair of frames; only the second decodes.
TEST(Presses, FramesBeforeTheDecodedOneAreKept) {
  Durations pair = encoded(ir::Protocol::sharp, 0x1ABC);
  std::vector<Got> got = presses_of({{pair, 0}});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].decoded);
  EXPECT_EQ(got[0].code.protocol, ir::Protocol::sharp);
  EXPECT_EQ(got[0].kept, pair);
}

TEST(Presses, EndAtALongSilenceOrTheReceiversTimeout) {
  Durations a = encoded(ir::Protocol::nec, 0x0408);
  Durations b = encoded(ir::Protocol::rc_5, 0x1E10);
  std::vector<Got> got = presses_of(
      {{a, vir::kPressGapUs}, {b, vir::kTimeoutUs}, {kOdd, 20000}, {{300}, 0}});
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].code.protocol, ir::Protocol::nec);
  EXPECT_EQ(got[0].gap, vir::kPressGapUs);
  EXPECT_EQ(got[1].code.protocol, ir::Protocol::rc_5);
  EXPECT_EQ(got[1].code.scancode, 0x1E10u);
  EXPECT_FALSE(got[2].decoded);
  // The lone pulse after the frame is noise.
  EXPECT_EQ(got[2].kept, kOdd);
  // A press of noise alone is none.
  EXPECT_TRUE(presses_of({{{200}, 30000}, {{150, 400, 90}, 0}}).empty());
}

TEST(Presses, KeepTheMostDurationsARawButtonHolds) {
  Durations huge;
  for (size_t i = 0; i < 1100; ++i) huge.push_back(i % 2 == 0 ? 400 : 1200);
  huge.push_back(400);
  std::vector<Got> got = presses_of({{huge, 30000}, {kOdd, 0}});
  ASSERT_EQ(got.size(), 1u);
  // Cut to an odd count within 1024; the next frame has no room.
  EXPECT_EQ(got[0].kept, Durations(huge.begin(), huge.begin() + 1023));
}

// Each press written in both forms: parsed where the format has the
// protocol, raw at the protocol's carrier where it has not, and Pronto
// with the repeat frame as the repeat sequence.
TEST(Presses, WrittenAsButtonsAndProntoCodes) {
  Durations nec = encoded(ir::Protocol::nec, 0x0408);
  Durations rep = encoded(ir::Protocol::nec, 0x0408, true);
  Durations mm = encoded(ir::Protocol::rc_mm_12, 0xABC);
  std::vector<Got> got = presses_of({{nec, 40000},
                                     {rep, vir::kPressGapUs},
                                     {mm, vir::kPressGapUs},
                                     {kOdd, 0}});
  ASSERT_EQ(got.size(), 3u);
  TextStream ir, pronto;
  for (size_t i = 0; i < got.size(); ++i) {
    const Got &g = got[i];
    vir::Press p = {g.decoded,     g.code,          g.kept.data(),
                    g.kept.size(), g.repeat.data(), g.repeat.size(),
                    g.gap};
    const char *names[] = {"b0", "b1", "b2"};
    vir::press_write_button(ir.f, names[i], p);
    vir::press_write_pronto(pronto.f, p);
  }
  auto words = [](const Durations &d) {
    std::string s;
    for (uint32_t us : d) {
      s += ' ';
      s += std::to_string(us);
    }
    return s;
  };
  std::string mm_data = words(mm), odd_data = words(kOdd);
  EXPECT_EQ(
      ir.close(),
      "#\nname: b0\ntype: parsed\nprotocol: NEC\naddress: 04 00 00 00\n"
      "command: 08 00 00 00\n"
      "#\nname: b1\ntype: raw\nfrequency: 36000\nduty_cycle: 0.330000\n"
      "data:" +
          mm_data +
          "\n"
          "#\nname: b2\ntype: raw\nfrequency: 38000\nduty_cycle: 0.330000\n"
          "data:" +
          odd_data + "\n");
  std::string codes = pronto.close();
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = codes.find('\n', at)) != std::string::npos;
       at = nl + 1)
    lines.push_back(codes.substr(at, nl - at));
  ASSERT_EQ(lines.size(), 3u) << codes;
  // NEC at 38 kHz: the frame once, closed by the gap to the next frame's
  // period, and its repeat code.
  EXPECT_THAT(lines[0], testing::StartsWith("0000 006D 0022 0002 "));
  EXPECT_THAT(lines[1], testing::StartsWith("0000 0073 "));
  static uint32_t us[vir::kMaxProntoDurations];
  vir::Pronto p;
  ASSERT_EQ(vir::pronto_parse(lines[0].c_str(), &p, us), nullptr);
  ASSERT_EQ(p.once, nec.size() + 1);
  ASSERT_EQ(p.repeat, rep.size() + 1);
  for (size_t i = 0; i < nec.size(); ++i) EXPECT_NEAR(us[i], nec[i], 14u);
  uint32_t gap = ir::gap_after_us(ir::Protocol::nec, nec.data(), nec.size());
  EXPECT_NEAR(us[nec.size()], gap, 14u);
  for (size_t i = 0; i < rep.size(); ++i)
    EXPECT_NEAR(us[p.once + i], rep[i], 14u);
}

}  // namespace
