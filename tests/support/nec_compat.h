/* SPDX-License-Identifier: GPL-2.0-only */
// Plain NEC frames through the codec, with the small interface the host
// tests and the guest program use (nec::encode, nec::decode). For test
// programs: it uses the C++ standard library, which the codec itself does
// not.
#pragma once

#include <stdint.h>

#include <optional>
#include <vector>

#include "protocol.h"

// nec: plain NEC frames of an address and a command byte, the tests' own
// view of the codec (namespace ir).
namespace nec {

struct Frame {
  uint8_t address;
  uint8_t command;
  bool operator==(const Frame &) const = default;
};

inline std::vector<uint32_t> encode(Frame f) {
  std::vector<uint32_t> d(ir::kMaxFrameDurations);
  d.resize(ir::encode(ir::Protocol::nec, uint32_t{f.address} << 8 | f.command,
                      false, d.data(), d.size()));
  return d;
}

// NEC's header, as the codec plays it: a frame's first pulse and space.
inline uint32_t lead_pulse() { return encode(Frame{})[0]; }
inline uint32_t lead_space() { return encode(Frame{})[1]; }

// Within a quarter of the nominal length.
inline bool near(uint32_t measured, uint32_t nominal) {
  uint32_t slack = nominal / 4;
  return measured + slack >= nominal && measured <= nominal + slack;
}

// The first plain NEC frame in durations that alternate from a pulse on;
// nothing when they hold no whole, consistent one.
inline std::optional<Frame> decode(const std::vector<uint32_t> &d) {
  ir::DecoderStorage storage;
  ir::Decoder *decoder = ir::decoder_init(&storage);
  ir::Decoded out;
  auto plain = [&](bool got) {
    for (; got; got = ir::decoder_next(decoder, &out))
      if (out.protocol == ir::Protocol::nec) return true;
    return false;
  };
  for (size_t i = 0; i < d.size(); i++)
    if (plain(ir::decoder_feed(decoder, i % 2 == 0, d[i], &out)))
      return Frame{uint8_t(out.scancode >> 8), uint8_t(out.scancode)};
  if (plain(ir::decoder_flush(decoder, &out)))
    return Frame{uint8_t(out.scancode >> 8), uint8_t(out.scancode)};
  return std::nullopt;
}

}  // namespace nec
