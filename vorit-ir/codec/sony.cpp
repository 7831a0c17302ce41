// SPDX-License-Identifier: GPL-2.0-only
// Sony SIRC: a 2.4 ms pulse and 600 us space, then bits least significant
// first, each a pulse of 600 us (0) or 1200 us (1) and a 600 us space: the
// 7-bit function, then the device (5 or 8 bits), then for 20 bits an 8-bit
// extension. No closing pulse: the last bit's pulse ends the frame.
#include "timings.h"

namespace ir::codec {

constexpr PulseDistanceTiming kSonyTiming = {
    .header_pulse = 2400,
    .header_space = 600,
    .repeat_space = 0,
    .pulse = 0,
    .space = 600,
    .symbol = {600, 1200},
    .symbols = 2,
    .symbol_bits = 1,
    .width = true,
    .msb_first = false,
    .close = false,
    .counts = uint64_t{1} << 12 | uint64_t{1} << 15 | uint64_t{1} << 20,
    .min_lead = 2000,
    .end_space = 2000,
};

bool sony_encode(Protocol p, uint32_t scancode, bool, bool, DurationWriter *w) {
  uint32_t function = scancode & 0x7F, device = scancode >> 16,
           extension = (scancode >> 8) & 0xFF;
  uint64_t bits;
  uint8_t count;
  switch (p) {
    case Protocol::sony_12:
      bits = function | device << 7;
      count = 12;
      break;
    case Protocol::sony_15:
      bits = function | device << 7;
      count = 15;
      break;
    default:
      bits = function | device << 7 | extension << 12;
      count = 20;
      break;
  }
  pulse_distance_encode(kSonyTiming, bits, count, w);
  return true;
}

bool sony_frame(const Raw &raw, FrameMemory *, Candidate *out) {
  uint32_t bits = uint32_t(raw.bits), function = bits & 0x7F;
  switch (raw.count) {
    case 12:
      return candidate_of(Protocol::sony_12, (bits >> 7) << 16 | function,
                          false, raw, out);
    case 15:
      return candidate_of(Protocol::sony_15, (bits >> 7) << 16 | function,
                          false, raw, out);
    default:
      return candidate_of(
          Protocol::sony_20,
          ((bits >> 7) & 0x1F) << 16 | (bits >> 12) << 8 | function, false, raw,
          out);
  }
}

}  // namespace ir::codec
