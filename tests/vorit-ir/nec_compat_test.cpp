// SPDX-License-Identifier: GPL-2.0-only
// The codec behind the tests' NEC interface.
#include "nec_compat.h"

#include <gtest/gtest.h>

namespace {

// A frame with 560 us marks and 1690 us ones, as other encoders round them.
std::vector<uint32_t> old_style(nec::Frame f) {
  uint32_t bits = f.address | uint32_t{uint8_t(~f.address)} << 8 |
                  uint32_t{f.command} << 16 |
                  uint32_t{uint8_t(~f.command)} << 24;
  std::vector<uint32_t> d = {9000, 4500};
  for (int i = 0; i < 32; i++)
    d.insert(d.end(), {560, bits >> i & 1 ? 1690u : 560u});
  d.push_back(560);
  return d;
}

TEST(NecCompat, DecodesItsOwnAndTheOldCodecsFrames) {
  for (nec::Frame f : {nec::Frame{0x04, 0xB7}, nec::Frame{0x5A, 0x3C},
                       nec::Frame{0x00, 0x00}, nec::Frame{0xFF, 0xFF}}) {
    EXPECT_EQ(nec::decode(nec::encode(f)), f);
    std::vector<uint32_t> old = old_style(f);
    EXPECT_EQ(nec::decode(old), f);
    // Followed by the gap and a repeat code, as a capture holds them.
    old.insert(old.end(), {40000, 9000, 2250, 560});
    EXPECT_EQ(nec::decode(old), f);
  }
}

TEST(NecCompat, RefusesCutAndOtherFrames) {
  std::vector<uint32_t> cut = nec::encode({0x04, 0xB7});
  cut.resize(41);
  EXPECT_EQ(nec::decode(cut), std::nullopt);
  uint32_t d[ir::kMaxFrameDurations];
  size_t n = ir::encode(ir::Protocol::nec_x, 0x123456, false, d, 128);
  EXPECT_EQ(nec::decode(std::vector<uint32_t>(d, d + n)), std::nullopt);
  EXPECT_TRUE(nec::near(6750, nec::lead_pulse()));
  EXPECT_FALSE(nec::near(11251, nec::lead_pulse()));
}

}  // namespace
