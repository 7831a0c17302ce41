// SPDX-License-Identifier: GPL-2.0-only
// RCA: a 4 ms pulse and 4 ms space, then 24 bits most significant first, each
// a 500 us pulse and a space of 1 ms (0) or 2 ms (1), and a closing pulse: a
// 4-bit address, an 8-bit command, then both inverted; at 56 kHz. A held
// button sends the frame again after 8 ms. The scancode holds the address
// in bits 11-8 and the command in bits 7-0.
#include "timings.h"

namespace ir::codec {

constexpr PulseDistanceTiming kRcaTiming = {
    .header_pulse = 4000,
    .header_space = 4000,
    .repeat_space = 0,
    .pulse = 500,
    .space = 0,
    .symbol = {1000, 2000},
    .symbols = 2,
    .symbol_bits = 1,
    .width = false,
    .msb_first = true,
    .close = false,
    .counts = uint64_t{1} << 24,
    .min_lead = 3000,
    .end_space = 3000,
};

bool rca_encode(Protocol, uint32_t scancode, bool, bool, DurationWriter *w) {
  uint64_t code = scancode & 0xFFF;
  pulse_distance_encode(kRcaTiming, code << 12 | (~code & 0xFFF), 24, w);
  return true;
}

bool rca_frame(const Raw &raw, FrameMemory *, Candidate *out) {
  uint32_t code = uint32_t(raw.bits >> 12) & 0xFFF;
  if ((raw.bits & 0xFFF) != (~code & 0xFFF)) return false;
  return candidate_of(Protocol::rca, code, false, raw, out);
}

}  // namespace ir::codec
