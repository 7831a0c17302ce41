/* SPDX-License-Identifier: GPL-2.0-only */
// The protocol families: their timings for the engines, their encoders, and
// how each turns an engine's raw symbols into a scancode.
#pragma once

#include "engines.h"

namespace ir::codec {

// State a family keeps between frames: Sharp sends a frame, then the same
// with its command inverted, and only the pair is one press.
struct SharpHalf {
  bool held;
  uint32_t scancode;
  uint64_t start;
};
struct Families {
  SharpHalf sharp;
};
using CandidateOf = bool (*)(const Raw &raw, Families *f, Candidate *out);

// Encoders: play the frame (repeat: what a held button sends after it) of
// the protocol's scancode; false when the scancode does not fit the
// protocol. toggle only counts where the protocol has a toggle bit.
using Encoder = bool (*)(Protocol p, uint32_t scancode, bool toggle,
                         bool repeat, DurationWriter *w);
bool nec_encode(Protocol p, uint32_t scancode, bool toggle, bool repeat,
                DurationWriter *w);
bool sanyo_encode(Protocol p, uint32_t scancode, bool toggle, bool repeat,
                  DurationWriter *w);
bool jvc_encode(Protocol p, uint32_t scancode, bool toggle, bool repeat,
                DurationWriter *w);
bool sony_encode(Protocol p, uint32_t scancode, bool toggle, bool repeat,
                 DurationWriter *w);
bool sharp_encode(Protocol p, uint32_t scancode, bool toggle, bool repeat,
                  DurationWriter *w);
bool rcmm_encode(Protocol p, uint32_t scancode, bool toggle, bool repeat,
                 DurationWriter *w);
bool rc5_encode(Protocol p, uint32_t scancode, bool toggle, bool repeat,
                DurationWriter *w);
bool rc6_encode(Protocol p, uint32_t scancode, bool toggle, bool repeat,
                DurationWriter *w);

// Whether an RC-MM-32 scancode has a toggle bit (bit 15).
bool rcmm32_toggles(uint32_t scancode);

// Decoders: an engine's timings and what its frames mean.
// NEC's timing, which Sanyo shares.
inline constexpr PulseDistanceTiming kNecTiming = {
    .header_pulse = 9000,
    .header_space = 4500,
    .repeat_space = 2250,
    .pulse = 563,
    .space = 0,
    .symbol = {563, 1688},
    .symbols = 2,
    .symbol_bits = 1,
    .width = false,
    .msb_first = false,
    .close = false,
    .counts = uint64_t{1} << 32,
    .min_lead = 3000,
    .end_space = 3000,
};
// JVC's, whose header the frame period leaves out.
inline constexpr PulseDistanceTiming kJvcTiming = {
    .header_pulse = 8400,
    .header_space = 4200,
    .repeat_space = 0,
    .pulse = 526,
    .space = 0,
    .symbol = {526, 1574},
    .symbols = 2,
    .symbol_bits = 1,
    .width = false,
    .msb_first = false,
    .close = false,
    .counts = uint64_t{1} << 16,
    .min_lead = 3000,
    .end_space = 3000,
};
extern const PulseDistanceTiming kSanyoTiming, kJvcRepeatTiming, kSonyTiming,
    kSharpTiming, kRcmmTiming;
bool nec_frame(const Raw &raw, Families *f, Candidate *out);
bool sanyo_frame(const Raw &raw, Families *f, Candidate *out);
bool jvc_frame(const Raw &raw, Families *f, Candidate *out);
bool jvc_repeat_frame(const Raw &raw, Families *f, Candidate *out);
bool sony_frame(const Raw &raw, Families *f, Candidate *out);
bool sharp_frame(const Raw &raw, Families *f, Candidate *out);
bool rcmm_frame(const Raw &raw, Families *f, Candidate *out);

extern const ManchesterTiming kRc5Timing, kRc5xTiming, kRc6Mode0Timing,
    kRc6A20Timing, kRc6A24Timing, kRc6A32Timing;
bool rc5_frame(const Raw &raw, Families *f, Candidate *out);
bool rc5x_frame(const Raw &raw, Families *f, Candidate *out);
bool rc6_frame(const Raw &raw, Families *f, Candidate *out);

// A frame of the protocol read from raw.
inline bool candidate_of(Protocol p, uint32_t scancode, bool toggle,
                         const Raw &raw, Candidate *out,
                         Kind kind = Kind::full) {
  *out = Candidate{p, kind, toggle, scancode, raw.start, raw.error};
  return true;
}

}  // namespace ir::codec
