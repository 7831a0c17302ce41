/* SPDX-License-Identifier: GPL-2.0-only */
// The protocol families: their timings for the engines, their encoders, and
// how each turns an engine's raw symbols into a scancode.
#pragma once

#include "codec.h"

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
using FrameOf = bool (*)(const Raw &raw, Families *f, Frame *out);

// Encoders: false when the scancode does not fit the protocol.
bool nec_encode(Protocol p, uint32_t scancode, bool repeat, Writer *w);
bool sanyo_encode(uint32_t scancode, bool repeat, Writer *w);
bool jvc_encode(uint32_t scancode, bool repeat, Writer *w);
bool sony_encode(Protocol p, uint32_t scancode, Writer *w);
bool sharp_encode(uint32_t scancode, Writer *w);
bool rcmm_encode(Protocol p, uint32_t scancode, Writer *w);
bool rc5_encode(Protocol p, uint32_t scancode, bool toggle, Writer *w);
bool rc6_encode(Protocol p, uint32_t scancode, bool toggle, Writer *w);

// Decoders: an engine's timings and what its frames mean.
// NEC's timing, which Sanyo shares.
inline constexpr PdSpec kNecSpec = {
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
    .counts = uint64_t{1} << 32,
    .min_lead = 3000,
    .end_space = 3000,
};
extern const PdSpec kSanyoSpec, kJvcSpec, kJvcRepeatSpec, kSonySpec, kSharpSpec,
    kRcmmSpec;
bool nec_frame(const Raw &raw, Families *f, Frame *out);
bool sanyo_frame(const Raw &raw, Families *f, Frame *out);
bool jvc_frame(const Raw &raw, Families *f, Frame *out);
bool jvc_repeat_frame(const Raw &raw, Families *f, Frame *out);
bool sony_frame(const Raw &raw, Families *f, Frame *out);
bool sharp_frame(const Raw &raw, Families *f, Frame *out);
bool rcmm_frame(const Raw &raw, Families *f, Frame *out);

extern const Layout kRc5Layout, kRc5xLayout, kRc6Mode0Layout, kRc6A20Layout,
    kRc6A24Layout, kRc6A32Layout;
bool rc5_frame(const Raw &raw, Families *f, Frame *out);
bool rc5x_frame(const Raw &raw, Families *f, Frame *out);
bool rc6_frame(const Raw &raw, Families *f, Frame *out);

// A frame of the protocol read from raw.
inline bool frame_of(Protocol p, uint32_t scancode, bool toggle, const Raw &raw,
                     Frame *out, Kind kind = Kind::full) {
  *out = Frame{p, kind, toggle, scancode, raw.start, raw.error};
  return true;
}

}  // namespace ir::codec
