// SPDX-License-Identifier: GPL-2.0-only
// RC-MM: a 416.7 us pulse and 277.8 us space, then symbols of two bits, most
// significant first, each a 166.7 us pulse and a space of 277.8, 444.4, 611.1
// or 777.8 us (00 to 11), and a closing pulse: 6, 12 or 16 symbols for 12,
// 24 or 32 bits.
#include "timings.h"

namespace ir::codec {

constexpr PulseDistanceTiming kRcmmTiming = {
    .header_pulse = 417,
    .header_space = 278,
    .repeat_space = 0,
    .pulse = 167,
    .space = 0,
    .symbol = {278, 444, 611, 778},
    .symbols = 4,
    .symbol_bits = 2,
    .width = false,
    .msb_first = true,
    .close = true,
    .counts = uint64_t{1} << 6 | uint64_t{1} << 12 | uint64_t{1} << 16,
    .min_lead = 1500,
    .end_space = 1500,
};

// Of 32 bits, those with bits 18 and 19 both set carry no toggle; the others
// carry it in bit 15, which the kernel reports apart from the scancode.
constexpr uint32_t kNoToggle = 3u << 18, kToggle = 1u << 15;

bool rcmm32_toggles(uint32_t scancode) {
  return (scancode & kNoToggle) != kNoToggle;
}

bool rcmm_encode(Protocol p, uint32_t scancode, bool toggle, bool,
                 DurationWriter *w) {
  uint8_t symbols = p == Protocol::rc_mm_12   ? 6
                    : p == Protocol::rc_mm_24 ? 12
                                              : 16;
  if (p == Protocol::rc_mm_32 && rcmm32_toggles(scancode)) {
    // The toggle is given apart, as the decoder reports it.
    if (scancode & kToggle) return false;
    if (toggle) scancode |= kToggle;
  }
  pulse_distance_encode(kRcmmTiming, scancode, symbols, w);
  return true;
}

bool rcmm_frame(const Raw &raw, FrameMemory *, Candidate *out) {
  uint32_t bits = uint32_t(raw.bits);
  switch (raw.count) {
    case 6:
      return candidate_of(Protocol::rc_mm_12, bits, false, raw, out);
    case 12:
      return candidate_of(Protocol::rc_mm_24, bits, false, raw, out);
    default:
      if (!rcmm32_toggles(bits))
        return candidate_of(Protocol::rc_mm_32, bits, false, raw, out);
      return candidate_of(Protocol::rc_mm_32, bits & ~kToggle, bits & kToggle,
                          raw, out);
  }
}

}  // namespace ir::codec
