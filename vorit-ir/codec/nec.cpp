// SPDX-License-Identifier: GPL-2.0-only
// NEC: a 9 ms pulse and 4.5 ms space, then 32 bits least significant first,
// each a 562.5 us pulse and a space of one (0) or three (1) units, and a
// closing pulse. A held button sends a repeat code: 9 ms pulse, 2.25 ms space,
// pulse. Plain NEC sends address, inverted address, command, inverted
// command; NEC-X a 16-bit address; NEC-32 four free bytes.
#include "timings.h"

namespace ir::codec {

static uint8_t inv(uint32_t byte) { return static_cast<uint8_t>(~byte); }

bool nec_encode(Protocol p, uint32_t scancode, bool, bool repeat,
                DurationWriter *w) {
  uint32_t b0, b1, b2 = scancode & 0xFF, b3;
  switch (p) {
    case Protocol::nec:
      b0 = scancode >> 8;
      b1 = inv(b0);
      b3 = inv(b2);
      break;
    case Protocol::nec_x:
      b0 = scancode >> 16;
      b1 = (scancode >> 8) & 0xFF;
      b3 = inv(b2);
      // A code whose address bytes invert each other is plain NEC.
      if (b1 == inv(b0)) return false;
      break;
    default:
      b0 = (scancode >> 16) & 0xFF;
      b1 = scancode >> 24;
      b3 = (scancode >> 8) & 0xFF;
      // An inverted command byte would be read as NEC or NEC-X.
      if (b3 == inv(b2)) return false;
      break;
  }
  if (repeat)
    pulse_distance_encode_repeat(kNecTiming, w);
  else
    pulse_distance_encode(kNecTiming, b0 | b1 << 8 | b2 << 16 | b3 << 24, 32,
                          w);
  return true;
}

bool nec_frame(const Raw &raw, FrameMemory *, Candidate *out) {
  if (raw.repeat_code)
    return candidate_of(Protocol::nec, 0, false, raw, out, Kind::kRepeatCode);
  uint32_t b0 = raw.bits & 0xFF, b1 = (raw.bits >> 8) & 0xFF,
           b2 = (raw.bits >> 16) & 0xFF, b3 = (raw.bits >> 24) & 0xFF;
  if (b3 != inv(b2))
    return candidate_of(Protocol::nec_32, b1 << 24 | b0 << 16 | b3 << 8 | b2,
                        false, raw, out);
  if (b1 != inv(b0))
    return candidate_of(Protocol::nec_x, b0 << 16 | b1 << 8 | b2, false, raw,
                        out);
  return candidate_of(Protocol::nec, b0 << 8 | b2, false, raw, out);
}

}  // namespace ir::codec
