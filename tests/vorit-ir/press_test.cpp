// SPDX-License-Identifier: GPL-2.0-only
// Presses out of intervals: a held button's repeats and short noise left
// out, frames that belong together kept together, and where presses end.
#include "press.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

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

}  // namespace
