// SPDX-License-Identifier: GPL-2.0-only
// The MCE keyboard's frames (mcir2-kbd for keys, mcir2-mse for the pointer):
// Manchester coding with 333 us half-bits, a 1 being pulse then space: a
// 2664 us pulse, five mode bits (00100 keys, 00001 pointer), then 32 or 29
// bits, most significant first, at 36 kHz. The scancode is the last 24 (keys)
// or 21 (pointer) of them: the kernel's decoder leaves the 8 before out and
// its encoder sends them as 0, as ours does.
#include "timings.h"

namespace ir::codec {

constexpr uint16_t kHalf = 333;
// The mode bits after the two 0s both start with, as data bits.
constexpr uint64_t kKeysMode = 0b100, kPointerMode = 0b001;
constexpr uint8_t kKeysBits = 32, kPointerBits = 29;

// One engine reads both, as RC-5's reads RC-5-SZ's: the pointer's frame ends
// early.
static constexpr ManchesterTiming mcir2_timing() {
  ManchesterTiming l{};
  l.mark_first_is_one = true;
  // A keyboard's frames stand far apart: a longer lead than RC-6's keeps
  // the engine asleep through other protocols' spaces of 2-6 ms.
  l.min_lead = 6000;
  l.end_space = 2000;
  manchester_add(l, 8 * kHalf, kSegMark);
  manchester_fixed_bit(l, false, kHalf);
  manchester_fixed_bit(l, false, kHalf);
  manchester_data_bits(l, 3 + kPointerBits, kHalf);
  l.early_end[0] = l.n;
  manchester_data_bits(l, kKeysBits - kPointerBits, kHalf);
  manchester_first_pulse(l, 145);
  return l;
}
constexpr ManchesterTiming kMcir2Timing = mcir2_timing();

bool mcir2_encode(Protocol p, uint32_t scancode, bool, bool,
                  DurationWriter *w) {
  if (p == Protocol::mcir2_kbd)
    manchester_encode(kMcir2Timing, kKeysMode << kKeysBits | scancode,
                      3 + kKeysBits, w);
  else
    manchester_encode(kMcir2Timing, kPointerMode << kPointerBits | scancode,
                      3 + kPointerBits, w);
  return true;
}

bool mcir2_frame(const Raw &raw, FrameMemory *, Candidate *out) {
  if (raw.count == 3 + kKeysBits && raw.bits >> kKeysBits == kKeysMode)
    return candidate_of(Protocol::mcir2_kbd, uint32_t(raw.bits) & 0xFFFFFF,
                        false, raw, out);
  if (raw.count == 3 + kPointerBits && raw.bits >> kPointerBits == kPointerMode)
    return candidate_of(Protocol::mcir2_mse, uint32_t(raw.bits) & 0x1FFFFF,
                        false, raw, out);
  return false;
}

}  // namespace ir::codec
