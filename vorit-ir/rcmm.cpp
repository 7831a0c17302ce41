// SPDX-License-Identifier: GPL-2.0-only
// RC-MM: a 416.7 us pulse and 277.8 us space, then symbols of two bits, most
// significant first, each a 166.7 us pulse and a space of 277.8, 444.4, 611.1
// or 777.8 us (00 to 11), and a closing pulse: 6, 12 or 16 symbols for 12,
// 24 or 32 bits.
#include "families.h"

namespace ir::codec {

constexpr PdSpec kRcmmSpec = {
    .header_pulse = 417,
    .header_space = 278,
    .repeat_space = 0,
    .pulse = 167,
    .space = 0,
    .symbol = {278, 444, 611, 778},
    .symbols = 4,
    .symbol_bits = 2,
    .width = false,
    .msb_first = true,
    .counts = uint64_t{1} << 6 | uint64_t{1} << 12 | uint64_t{1} << 16,
    .min_lead = 1500,
    .end_space = 1500,
};

bool rcmm_encode(Protocol p, uint32_t scancode, Writer *w) {
  uint8_t symbols = p == Protocol::rc_mm_12   ? 6
                    : p == Protocol::rc_mm_24 ? 12
                                              : 16;
  if (symbols < 16 && scancode >> (2 * symbols)) return false;
  pd_encode(kRcmmSpec, scancode, symbols, w);
  return true;
}

bool rcmm_frame(const Raw &raw, Families *, Frame *out) {
  Protocol p = raw.count == 6    ? Protocol::rc_mm_12
               : raw.count == 12 ? Protocol::rc_mm_24
                                 : Protocol::rc_mm_32;
  return frame_of(p, uint32_t(raw.bits), false, raw, out);
}

}  // namespace ir::codec
