// SPDX-License-Identifier: GPL-2.0-only
// RC-5: Manchester coding with 889 us half-bits, a 1 being space then pulse:
// a start bit (1), the field bit (RC-5X's inverted seventh command bit), the
// toggle, 5 address and 6 command bits, most significant first. RC-5X-20 has
// 6 more bits after a 3555 us space that follows the eighth bit. RC-5-SZ
// (Streamzap's) is a bit longer: the start bit, an address bit (scancode
// bit 13, not inverted), the toggle, 6 address and 6 command bits.
#include "timings.h"

namespace ir::codec {

constexpr uint16_t kHalf = 889;
constexpr uint16_t kPause = 3555;

// RC-5's frames, or RC-5X-20's; RC-5's engine reads RC-5-SZ's too, which
// start alike, so that they cost RC-5 nothing.
static constexpr ManchesterTiming rc5_timing(bool extended) {
  ManchesterTiming l{};
  l.mark_first_is_one = false;
  // Headerless: the frame follows a silence longer than RC-5X's pause.
  l.min_lead = 6000;
  l.end_space = 6000;
  manchester_fixed_bit(l, true, kHalf);
  manchester_data_bits(l, 7, kHalf);
  if (extended) {
    l.borrows = true;
    manchester_add(l, kPause, kSegSpace);
    manchester_data_bits(l, 12, kHalf);
  } else {
    // RC-5X-20's engine takes its states from here: their frames part at
    // the interval after the seventh data bit's first half.
    l.lend_at = uint8_t(l.n - 1);
    manchester_data_bits(l, 6, kHalf);
    l.early_end[0] = l.n;
    manchester_data_bits(l, 1, kHalf);
  }
  // Two half-bits of pulse at most 30 % long: Sony's 2.4 ms header would
  // pass for them at 35 %.
  manchester_first_pulse(l, 130);
  return l;
}
constexpr ManchesterTiming kRc5Timing = rc5_timing(false);
constexpr ManchesterTiming kRc5xTiming = rc5_timing(true);
static_assert(manchester_lends(kRc5Timing, kRc5xTiming));

// The field bit is sent inverted: scancode bit 6 (RC-5) or 14 (RC-5X-20) set
// means a field bit of 0.
bool rc5_encode(Protocol p, uint32_t scancode, bool toggle, bool,
                DurationWriter *w) {
  uint64_t address, field, t = toggle;
  if (p == Protocol::rc_5_sz) {
    manchester_encode(
        kRc5Timing,
        uint64_t(scancode >> 13 & 1) << 13 | t << 12 | (scancode & 0xFFF), 14,
        w);
  } else if (p == Protocol::rc_5) {
    address = (scancode >> 8) & 0x1F;
    field = !((scancode >> 6) & 1);
    manchester_encode(kRc5Timing,
                      field << 12 | t << 11 | address << 6 | (scancode & 0x3F),
                      13, w);
  } else {
    address = (scancode >> 16) & 0x1F;
    field = !((scancode >> 14) & 1);
    manchester_encode(kRc5xTiming,
                      field << 18 | t << 17 | address << 12 |
                          ((scancode >> 8) & 0x3F) << 6 | (scancode & 0x3F),
                      19, w);
  }
  return true;
}

bool rc5_frame(const Raw &raw, FrameMemory *, Candidate *out) {
  uint32_t bits = uint32_t(raw.bits);
  if (raw.count == 14)
    return candidate_of(Protocol::rc_5_sz, (bits & 0x2000) | (bits & 0xFFF),
                        (bits >> 12) & 1, raw, out);
  uint32_t scancode =
      ((bits >> 6) & 0x1F) << 8 | !((bits >> 12) & 1) << 6 | (bits & 0x3F);
  return candidate_of(Protocol::rc_5, scancode, (bits >> 11) & 1, raw, out);
}

bool rc5x_frame(const Raw &raw, FrameMemory *, Candidate *out) {
  uint32_t bits = uint32_t(raw.bits);
  uint32_t scancode = ((bits >> 12) & 0x1F) << 16 | !((bits >> 18) & 1) << 14 |
                      ((bits >> 6) & 0x3F) << 8 | (bits & 0x3F);
  return candidate_of(Protocol::rc_5x_20, scancode, (bits >> 17) & 1, raw, out);
}

}  // namespace ir::codec
