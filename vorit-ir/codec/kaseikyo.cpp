// SPDX-License-Identifier: GPL-2.0-only
// Kaseikyo (the Japanese makers' format, Panasonic's among them): a 3456 us
// pulse and 1728 us space, then 48 bits least significant first, each a
// 432 us pulse and a space of one (0) or three (1) units, and a closing
// pulse; a held button sends the frame again after 74.7 ms. The bits: the
// maker's 16-bit vendor id (low byte first), three bytes of the maker's
// own (device, sub-device, function on Panasonic's), and their XOR.
//
// A scancode has room for the three bytes and not for the vendor id as
// well: it holds the vendor as a number in bits 27-24, kVendors' index
// (0: Panasonic 0x2002, 1: Denon 0x3254, 2: JVC 0x0103, the makers whose
// frames end with the XOR), and the three bytes in bits 23-16, 15-8 and
// 7-0, in the order sent.
#include "timings.h"

namespace ir::codec {

constexpr PulseDistanceTiming kKaseikyoTiming = {
    .header_pulse = 3456,
    .header_space = 1728,
    .repeat_space = 0,
    .pulse = 432,
    .space = 0,
    .symbol = {432, 1296},
    .symbols = 2,
    .symbol_bits = 1,
    .width = false,
    .msb_first = false,
    .close = false,
    .counts = uint64_t{1} << 48,
    .min_lead = 3000,
    .end_space = 3000,
};

constexpr uint16_t kVendors[] = {0x2002, 0x3254, 0x0103};
constexpr uint32_t kVendorCount = sizeof kVendors / sizeof kVendors[0];

bool kaseikyo_encode(Protocol, uint32_t scancode, bool, bool,
                     DurationWriter *w) {
  uint32_t vendor = scancode >> 24;
  if (vendor >= kVendorCount) return false;
  uint64_t data = scancode & 0xFFFFFF;
  uint64_t check = (data ^ data >> 8 ^ data >> 16) & 0xFF;
  // The data bytes go out first received first: the scancode's bits 23-16.
  uint64_t sent = (data >> 16) | (data & 0xFF00) | (data & 0xFF) << 16;
  pulse_distance_encode(kKaseikyoTiming,
                        kVendors[vendor] | sent << 16 | check << 40, 48, w);
  return true;
}

bool kaseikyo_frame(const Raw &raw, FrameMemory *, Candidate *out) {
  uint32_t id = uint32_t(raw.bits & 0xFFFF);
  uint32_t b2 = (raw.bits >> 16) & 0xFF, b3 = (raw.bits >> 24) & 0xFF,
           b4 = (raw.bits >> 32) & 0xFF, check = (raw.bits >> 40) & 0xFF;
  if (check != (b2 ^ b3 ^ b4)) return false;
  for (uint32_t v = 0; v < kVendorCount; v++)
    if (kVendors[v] == id)
      return candidate_of(Protocol::kaseikyo, v << 24 | b2 << 16 | b3 << 8 | b4,
                          false, raw, out);
  return false;
}

}  // namespace ir::codec
