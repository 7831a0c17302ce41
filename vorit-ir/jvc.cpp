// SPDX-License-Identifier: GPL-2.0-only
// JVC: an 8.4 ms pulse and 4.2 ms space, then 8 address and 8 command bits,
// least significant first, each a 526 us pulse and a space of one (0) or
// three (1) units, and a closing pulse. A held button repeats the frame
// without its header.
#include "families.h"

namespace ir::codec {

constexpr PdSpec kJvcSpec = {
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
    .counts = uint64_t{1} << 16,
    .min_lead = 3000,
    .end_space = 3000,
};

// The headerless repeat: it must follow a silence, as no header marks it.
constexpr PdSpec kJvcRepeatSpec = [] {
  PdSpec s = kJvcSpec;
  s.header_pulse = 0;
  s.header_space = 0;
  s.min_lead = 8000;
  return s;
}();

// The scancode holds the address in its low byte and the command in its high
// byte, which is the order the bits are sent in.
bool jvc_encode(uint32_t scancode, bool repeat, Writer *w) {
  if (scancode > 0xFFFF) return false;
  pd_encode(repeat ? kJvcRepeatSpec : kJvcSpec, scancode, 16, w);
  return true;
}

bool jvc_frame(const Raw &raw, Families *, Frame *out) {
  return frame_of(Protocol::jvc, uint32_t(raw.bits), false, raw, out);
}

bool jvc_repeat_frame(const Raw &raw, Families *, Frame *out) {
  return frame_of(Protocol::jvc, uint32_t(raw.bits), false, raw, out,
                  Kind::repeat_frame);
}

}  // namespace ir::codec
