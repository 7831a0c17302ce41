// SPDX-License-Identifier: GPL-2.0-only
// RC-6: Manchester coding with 444 us half-bits, a 1 being pulse then space:
// a 2667 us pulse and 889 us space, a start bit (1), three mode bits, the
// toggle (trailer) bit with halves twice as long, then the data bits, most
// significant first: 16 in mode 0, 20, 24 or 32 in mode 6A. Of 32 bits, the
// upper 16 are the customer; MCE remotes' customers (Microsoft's 0x800F and
// 0x8034) carry their toggle in bit 15, not in the trailer.
#include "timings.h"

namespace ir::codec {

constexpr uint16_t kHalf = 444;
constexpr uint32_t kMceToggle = 0x8000;

static bool mce_customer(uint32_t scancode) {
  return scancode >> 16 == 0x800F || scancode >> 16 == 0x8034;
}

// Mode 0's 16 data bits, or mode 6A's 32, which ends early after 20 or 24
// too: one engine reads the three lengths, as their frames start alike.
static constexpr ManchesterTiming rc6_timing(bool mode6) {
  ManchesterTiming l{};
  l.mark_first_is_one = true;
  l.min_lead = 2000;
  l.end_space = 2000;
  manchester_add(l, 6 * kHalf + 3, kSegMark);
  manchester_add(l, 2 * kHalf + 1, kSegSpace);
  manchester_fixed_bit(l, true, kHalf);
  manchester_fixed_bit(l, mode6, kHalf);
  manchester_fixed_bit(l, mode6, kHalf);
  manchester_fixed_bit(l, false, kHalf);
  manchester_data_bits(l, 1, 2 * kHalf + 1);
  if (mode6) {
    manchester_data_bits(l, 20, kHalf);
    l.early_end[0] = l.n;
    manchester_data_bits(l, 4, kHalf);
    l.early_end[1] = l.n;
    manchester_data_bits(l, 8, kHalf);
  } else {
    manchester_data_bits(l, 16, kHalf);
  }
  manchester_first_pulse(l, 145);
  return l;
}
constexpr ManchesterTiming kRc6Mode0Timing = rc6_timing(false);
constexpr ManchesterTiming kRc6ATiming = rc6_timing(true);

bool rc6_encode(Protocol p, uint32_t scancode, bool toggle, bool,
                DurationWriter *w) {
  const ManchesterTiming *l = &kRc6ATiming;
  uint8_t bits = 32;
  switch (p) {
    case Protocol::rc_6_0:
      l = &kRc6Mode0Timing;
      bits = 16;
      break;
    case Protocol::rc_6_6a_20:
      bits = 20;
      break;
    case Protocol::rc_6_6a_24:
      bits = 24;
      break;
    case Protocol::rc_6_6a_32:
      if (mce_customer(scancode)) return false;
      break;
    default:
      // The toggle in bit 15, outside the scancode's mask.
      if (!mce_customer(scancode)) return false;
      scancode |= toggle ? kMceToggle : 0;
      toggle = false;
      break;
  }
  manchester_encode(*l, uint64_t{toggle} << bits | scancode, bits + 1, w);
  return true;
}

bool rc6_frame(const Raw &raw, FrameMemory *, Candidate *out) {
  uint8_t bits = raw.count - 1;
  bool toggle = (raw.bits >> bits) & 1;
  uint32_t scancode = uint32_t(raw.bits & ((uint64_t{1} << bits) - 1));
  switch (bits) {
    case 16:
      return candidate_of(Protocol::rc_6_0, scancode, toggle, raw, out);
    case 20:
      return candidate_of(Protocol::rc_6_6a_20, scancode, toggle, raw, out);
    case 24:
      return candidate_of(Protocol::rc_6_6a_24, scancode, toggle, raw, out);
    default:
      if (mce_customer(scancode))
        return candidate_of(Protocol::rc_6_mce, scancode & ~kMceToggle,
                            scancode & kMceToggle, raw, out);
      return candidate_of(Protocol::rc_6_6a_32, scancode, toggle, raw, out);
  }
}

}  // namespace ir::codec
