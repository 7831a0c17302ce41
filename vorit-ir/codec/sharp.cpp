// SPDX-License-Identifier: GPL-2.0-only
// Sharp: no header; 5 address bits, 8 command bits, an expansion and a check
// bit, least significant first, each a 320 us pulse and a space that makes
// the bit 1 ms (0) or 2 ms (1) long, and a closing pulse. 40 ms later the
// same frame follows with command, expansion and check bits inverted; only
// the pair is a press.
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
    .counts = uint64_t{1} << 15,
    .min_lead = 10000,
    .end_space = 5000,
};

constexpr uint32_t kBetweenHalves = 40000;
// From the first half's start to the second's: the longest half, the space
// between and slack.
constexpr uint64_t kPairWindow = 90000;
constexpr uint32_t kExpansion = 1u << 13, kCheck = 1u << 14;

static uint32_t half(uint32_t scancode, bool second) {
  uint32_t address = (scancode >> 8) & 0x1F, command = scancode & 0xFF;
  if (second) return address | (~command & 0xFF) << 5 | kCheck;
  return address | command << 5 | kExpansion;
}

bool sharp_encode(Protocol, uint32_t scancode, bool, bool, DurationWriter *w) {
  pulse_distance_encode(kSharpTiming, half(scancode, false), 15, w);
  durations_add(w, false, kBetweenHalves);
  pulse_distance_encode(kSharpTiming, half(scancode, true), 15, w);
  return true;
}

bool sharp_frame(const Raw &raw, FrameMemory *m, Candidate *out) {
  uint32_t bits = uint32_t(raw.bits);
  uint32_t scancode = (bits & 0x1F) << 8 | ((bits >> 5) & 0xFF);
  SharpHalf held = m->sharp;
  m->sharp.held = false;
  switch (bits & (kExpansion | kCheck)) {
    case kExpansion:
      m->sharp = SharpHalf{true, scancode, raw.start};
      return false;
    case kCheck:
      if (!held.held || raw.start - held.start > kPairWindow ||
          half(held.scancode, true) != bits)
        return false;
      *out = Candidate{Protocol::sharp, Kind::kFull, false,
                       held.scancode,   held.start,  raw.error};
      return true;
    default:
      return false;
  }
}

}  // namespace ir::codec
