// SPDX-License-Identifier: GPL-2.0-only
// Samsung: NEC's bits after a 4.5 ms pulse and 4.5 ms space. Samsung-32
// sends the address byte twice, then command and inverted command, 32 bits
// least significant first, each a 560 us pulse and a space of one (0) or
// three (1) units, and a closing pulse; a held button sends the frame again
// every 108 ms (some remotes a repeat code: the header, a 1, the closing
// pulse). Its scancode is the one the kernel's NEC decoder gives these
// frames, nec-x's: first address byte in bits 23-16, second in 15-8,
// command in 7-0. Samsung-36, with 500 us units: 16 address bits, a pulse
// and a 4.5 ms space, then 4 extension bits, the command and its inverse;
// the scancode holds the address (first byte in bits 27-20, second in
// 19-12), the extension in bits 11-8 and the command in 7-0.
#include "timings.h"

namespace ir::codec {

constexpr PulseDistanceTiming kSamsungTiming = {
    .header_pulse = 4500,
    .header_space = 4500,
    .repeat_space = 0,
    .pulse = 560,
    .space = 0,
    .symbol = {560, 1690},
    .symbols = 2,
    .symbol_bits = 1,
    .width = false,
    .msb_first = false,
    .close = false,
    .counts = uint64_t{1} << 1 | uint64_t{1} << 32 | uint64_t{1} << 36,
    .min_lead = 3000,
    .end_space = 3000,
    .pause_after = 16,
    .pause_space = 4500,
};
// As each is sent: Samsung-32 without the pause, Samsung-36 in its own
// units.
constexpr PulseDistanceTiming kSamsung32Timing = [] {
  PulseDistanceTiming s = kSamsungTiming;
  s.pause_after = 0;
  return s;
}();
constexpr PulseDistanceTiming kSamsung36Timing = [] {
  PulseDistanceTiming s = kSamsungTiming;
  s.pulse = 500;
  s.symbol[0] = 500;
  s.symbol[1] = 1500;
  return s;
}();

static uint32_t inv(uint32_t byte) { return ~byte & 0xFF; }

bool samsung_encode(Protocol p, uint32_t scancode, bool, bool,
                    DurationWriter *w) {
  uint64_t command = scancode & 0xFF;
  if (p == Protocol::samsung_32) {
    uint64_t a0 = scancode >> 16, a1 = (scancode >> 8) & 0xFF;
    pulse_distance_encode(kSamsung32Timing,
                          a0 | a1 << 8 | command << 16 | inv(command) << 24, 32,
                          w);
    return true;
  }
  uint64_t a0 = scancode >> 20, a1 = (scancode >> 12) & 0xFF;
  uint64_t extension = (scancode >> 8) & 0xF;
  pulse_distance_encode(kSamsung36Timing,
                        a0 | a1 << 8 | extension << 16 | command << 20 |
                            uint64_t{inv(uint32_t(command))} << 28,
                        36, w);
  return true;
}

bool samsung_frame(const Raw &raw, FrameMemory *, Candidate *out) {
  uint64_t bits = raw.bits;
  switch (raw.count) {
    case 1:
      return bits == 1 && candidate_of(Protocol::samsung_32, 0, false, raw, out,
                                       Kind::kRepeatCode);
    case 32: {
      uint32_t a0 = bits & 0xFF, a1 = (bits >> 8) & 0xFF,
               command = (bits >> 16) & 0xFF;
      if (((bits >> 24) & 0xFF) != inv(command)) return false;
      return candidate_of(Protocol::samsung_32, a0 << 16 | a1 << 8 | command,
                          false, raw, out);
    }
    default: {
      uint32_t a0 = bits & 0xFF, a1 = (bits >> 8) & 0xFF,
               extension = (bits >> 16) & 0xF, command = (bits >> 20) & 0xFF;
      if (((bits >> 28) & 0xFF) != inv(command)) return false;
      return candidate_of(Protocol::samsung_36,
                          a0 << 20 | a1 << 12 | extension << 8 | command, false,
                          raw, out);
    }
  }
}

}  // namespace ir::codec
