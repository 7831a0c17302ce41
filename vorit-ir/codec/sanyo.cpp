// SPDX-License-Identifier: GPL-2.0-only
// Sanyo: NEC's timing with a 13-bit address: address, inverted address,
// command, inverted command (42 bits, least significant first), and NEC's
// repeat code.
#include "timings.h"

namespace ir::codec {

// NEC's frames too: NEC's 32 bits end early, its repeat code is both's.
constexpr PulseDistanceTiming kNecSanyoTiming = [] {
  PulseDistanceTiming s = kNecTiming;
  s.counts |= uint64_t{1} << 42;
  return s;
}();

constexpr uint64_t kAddressMask = 0x1FFF, kCommandMask = 0xFF;

bool sanyo_encode(Protocol, uint32_t scancode, bool, bool repeat,
                  DurationWriter *w) {
  uint64_t address = scancode >> 8, command = scancode & kCommandMask;
  if (repeat) {
    pulse_distance_encode_repeat(kNecTiming, w);
    return true;
  }
  uint64_t bits = address | (~address & kAddressMask) << 13 | command << 26 |
                  (~command & kCommandMask) << 34;
  pulse_distance_encode(kNecSanyoTiming, bits, 42, w);
  return true;
}

bool sanyo_frame(const Raw &raw, FrameMemory *, Candidate *out) {
  uint64_t address = raw.bits & kAddressMask;
  uint64_t command = (raw.bits >> 26) & kCommandMask;
  if (((raw.bits >> 13) & kAddressMask) != (~address & kAddressMask) ||
      ((raw.bits >> 34) & kCommandMask) != (~command & kCommandMask))
    return false;
  return candidate_of(Protocol::sanyo, uint32_t(address << 8 | command), false,
                      raw, out);
}

bool nec_sanyo_frame(const Raw &raw, FrameMemory *m, Candidate *out) {
  return raw.count == 42 ? sanyo_frame(raw, m, out) : nec_frame(raw, m, out);
}

}  // namespace ir::codec
