// SPDX-License-Identifier: GPL-2.0-only
// Sharp: no header; 5 address bits, 8 command bits, an expansion and a check
// bit, least significant first, each a 320 us pulse and a space that makes
// the bit 1 ms (0) or 2 ms (1) long, and a closing pulse. 40 ms later the
// same frame follows with command, expansion and check bits inverted; only
// the pair is a press. Denon's frames are Sharp's with the expansion bit
// clear (both bits clear in the first half, both set in the second), at
// Denon's published 264 us unit, 43.6 ms apart.
//
// The engine also reads headerless frames of 16 bits (pulse-distance-16),
// which remotes send in various units: a Sharp-like pulse and a space of one
// length for 0 and a longer one for 1. Its scancode holds the first 8 bits
// received in bits 15-8 (an address, on the remotes that have one) and the
// others in bits 7-0; it is sent with Sharp's units.
#include "timings.h"

namespace ir::codec {

constexpr PulseDistanceTiming kSharpTiming = {
    .header_pulse = 0,
    .header_space = 0,
    .repeat_space = 0,
    .pulse = 320,
    .space = 0,
    .symbol = {680, 1680},
    .symbols = 2,
    .symbol_bits = 1,
    .width = false,
    .msb_first = false,
    .close = false,
    .counts = uint64_t{1} << 15 | uint64_t{1} << 16,
    .min_lead = 8000,
    .end_space = 5000,
};
constexpr PulseDistanceTiming kDenonTiming = [] {
  PulseDistanceTiming s = kSharpTiming;
  s.pulse = 264;
  s.symbol[0] = 3 * 264;
  s.symbol[1] = 7 * 264;
  return s;
}();

constexpr uint32_t kSharpBetweenHalves = 40000, kDenonBetweenHalves = 43560;
// From the first half's start to the second's: the longest half, the space
// between and slack.
constexpr uint64_t kPairWindow = 90000;
constexpr uint32_t kExpansion = 1u << 13, kCheck = 1u << 14;

// The bits of one half; the expansion and check bits as the protocol has
// them.
static uint32_t half(Protocol p, uint32_t scancode, bool second) {
  uint32_t address = (scancode >> 8) & 0x1F, command = scancode & 0xFF;
  uint32_t bits = address | (second ? ~command & 0xFF : command) << 5;
  if (p == Protocol::denon) return second ? bits | kExpansion | kCheck : bits;
  return bits | (second ? kCheck : kExpansion);
}

bool sharp_encode(Protocol p, uint32_t scancode, bool, bool,
                  DurationWriter *w) {
  if (p == Protocol::pulse_distance_16) {
    pulse_distance_encode(kSharpTiming,
                          (scancode >> 8) | (scancode & 0xFF) << 8, 16, w);
    return true;
  }
  bool denon = p == Protocol::denon;
  const PulseDistanceTiming &t = denon ? kDenonTiming : kSharpTiming;
  pulse_distance_encode(t, half(p, scancode, false), 15, w);
  durations_add(w, false, denon ? kDenonBetweenHalves : kSharpBetweenHalves);
  pulse_distance_encode(t, half(p, scancode, true), 15, w);
  return true;
}

bool sharp_frame(const Raw &raw, FrameMemory *m, Candidate *out) {
  uint32_t bits = uint32_t(raw.bits);
  SharpHalf held = m->sharp;
  m->sharp.held = false;
  if (raw.count == 16)
    return candidate_of(Protocol::pulse_distance_16,
                        (bits & 0xFF) << 8 | bits >> 8, false, raw, out);
  uint32_t scancode = (bits & 0x1F) << 8 | ((bits >> 5) & 0xFF);
  switch (bits & (kExpansion | kCheck)) {
    case kExpansion:
      m->sharp = SharpHalf{true, Protocol::sharp, scancode, raw.start};
      return false;
    case 0:
      m->sharp = SharpHalf{true, Protocol::denon, scancode, raw.start};
      return false;
    default:
      // The second half: the first's, its command inverted.
      if (!held.held || raw.start - held.start > kPairWindow ||
          half(held.protocol, held.scancode, true) != bits)
        return false;
      *out = Candidate{held.protocol, Kind::kFull, false,
                       held.scancode, held.start,  raw.error};
      return true;
  }
}

}  // namespace ir::codec
