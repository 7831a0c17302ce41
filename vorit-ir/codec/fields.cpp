// SPDX-License-Identifier: GPL-2.0-only
// A frame's parts: the protocols' bit layouts, in the order they are sent,
// laid over the train the encoder plays. The engines' timings say where a
// header and each bit lie; the bits' values are read back off the train,
// so that a field shows what was sent (an inverted check as inverted).
#include <string.h>

#include "protocol.h"
#include "timings.h"

namespace ir {

using namespace codec;

namespace {

using K = FieldKind;
using P = Protocol;

// A run of bits of one meaning, or a trailer pulse or a gap (bits 0).
// swapped: two bytes, the first sent the high one in the scancode.
struct Part {
  K kind;
  uint8_t bits;
  bool swapped = false;
};
// How a protocol's frame is read: one engine's timing, and the parts after
// its header.
struct Shape {
  Protocol protocol;
  const PulseDistanceTiming *pd;  // or
  const ManchesterTiming *m;
  Part parts[12];
  uint8_t n;
  // The timing's pause in mid-frame (Samsung-36's) is this protocol's.
  bool pause = false;
};

constexpr Part kTrail = {K::kTrailer, 0};

bool is_repeat_code(Protocol p) { return row(p).group == RepeatGroup::nec; }

// A table, where a switch would cost the router's flash more. A protocol
// without a row has no fields to show.
const Shape kShapes[] = {
    // nec, nec-x (its address's first byte sent the high one), nec-32
    {P::nec,
     &kNecTiming,
     nullptr,
     {{K::kAddress, 8},
      {K::kCheck, 8},
      {K::kCommand, 8},
      {K::kCheck, 8},
      kTrail},
     5},
    {P::nec_x,
     &kNecTiming,
     nullptr,
     {{K::kAddress, 16, true}, {K::kCommand, 8}, {K::kCheck, 8}, kTrail},
     4},
    {P::nec_32,
     &kNecTiming,
     nullptr,
     {{K::kAddress, 16}, {K::kCommand, 16}, kTrail},
     3},
    // rc-5, rc-5x-20: the field bit first, command bit 6 inverted
    {P::rc_5,
     nullptr,
     &kRc5Timing,
     {{K::kData, 1}, {K::kToggle, 1}, {K::kAddress, 5}, {K::kCommand, 6}},
     4},
    {P::rc_5x_20,
     nullptr,
     &kRc5xTiming,
     {{K::kData, 1},
      {K::kToggle, 1},
      {K::kAddress, 5},
      {K::kCommand, 6},
      {K::kData, 6}},
     5},
    // rc-6-0, rc-6-6a-20, -24, -32, rc-6-mce (its toggle bit 15 of the
    // code, the trailer bit clear)
    {P::rc_6_0,
     nullptr,
     &kRc6Mode0Timing,
     {{K::kToggle, 1}, {K::kAddress, 8}, {K::kCommand, 8}},
     3},
    {P::rc_6_6a_20,
     nullptr,
     &kRc6ATiming,
     {{K::kToggle, 1}, {K::kData, 20}},
     2},
    {P::rc_6_6a_24,
     nullptr,
     &kRc6ATiming,
     {{K::kToggle, 1}, {K::kData, 24}},
     2},
    {P::rc_6_6a_32,
     nullptr,
     &kRc6ATiming,
     {{K::kToggle, 1}, {K::kAddress, 16}, {K::kCommand, 16}},
     3},
    {P::rc_6_mce,
     nullptr,
     &kRc6ATiming,
     {{K::kData, 1}, {K::kAddress, 16}, {K::kToggle, 1}, {K::kCommand, 15}},
     4},
    // mcir2-kbd, mcir2-mse: three mode bits, eight the code leaves out,
    // then the code's
    {P::mcir2_kbd,
     nullptr,
     &kMcir2Timing,
     {{K::kData, 3}, {K::kData, 8}, {K::kCommand, 24}},
     3},
    {P::mcir2_mse,
     nullptr,
     &kMcir2Timing,
     {{K::kData, 3}, {K::kData, 8}, {K::kData, 21}},
     3},
    // sony-12, -15, -20
    {P::sony_12,
     &kSonyTiming,
     nullptr,
     {{K::kCommand, 7}, {K::kAddress, 5}},
     2},
    {P::sony_15,
     &kSonyTiming,
     nullptr,
     {{K::kCommand, 7}, {K::kAddress, 8}},
     2},
    {P::sony_20,
     &kSonyTiming,
     nullptr,
     {{K::kCommand, 7}, {K::kAddress, 5}, {K::kData, 8}},
     3},
    // jvc (a held button's frames without the header), sanyo
    {P::jvc,
     &kJvcTiming,
     nullptr,
     {{K::kAddress, 8}, {K::kCommand, 8}, kTrail},
     3},
    {P::sanyo,
     &kNecSanyoTiming,
     nullptr,
     {{K::kAddress, 13},
      {K::kCheck, 13},
      {K::kCommand, 8},
      {K::kCheck, 8},
      kTrail},
     5},
    // sharp: the frame, then the same with the command and the two last
    // bits inverted
    {P::sharp,
     &kSharpTiming,
     nullptr,
     {{K::kAddress, 5},
      {K::kCommand, 8},
      {K::kData, 1},
      {K::kCheck, 1},
      kTrail,
      {K::kGap, 0},
      {K::kAddress, 5},
      {K::kCheck, 8},
      {K::kData, 1},
      {K::kCheck, 1},
      kTrail},
     11},
    // rc-mm-12, -24, -32
    {P::rc_mm_12,
     &kRcmmTiming,
     nullptr,
     {{K::kAddress, 4}, {K::kCommand, 8}, kTrail},
     3},
    {P::rc_mm_24, &kRcmmTiming, nullptr, {{K::kData, 24}, kTrail}, 2},
    {P::rc_mm_32, &kRcmmTiming, nullptr, {{K::kData, 32}, kTrail}, 2},
    // samsung-32, samsung-36 (its address's first byte sent the high one;
    // the other's longer frame with its pause after the address): both
    // read with the family's timing, whose lengths tell the symbols apart.
    {P::samsung_32,
     &kSamsungTiming,
     nullptr,
     {{K::kAddress, 16, true}, {K::kCommand, 8}, {K::kCheck, 8}, kTrail},
     4},
    {P::samsung_36,
     &kSamsungTiming,
     nullptr,
     {{K::kAddress, 16, true},
      {K::kData, 4},
      {K::kCommand, 8},
      {K::kCheck, 8},
      kTrail},
     5,
     true},
    // kaseikyo: the vendor's id, then the code's bytes high first, and
    // their parity
    {P::kaseikyo,
     &kKaseikyoTiming,
     nullptr,
     {{K::kData, 16},
      {K::kAddress, 8},
      {K::kAddress, 8},
      {K::kCommand, 8},
      {K::kCheck, 8},
      kTrail},
     6},
    // rca: the code, most significant bit first, then inverted
    {P::rca,
     &kRcaTiming,
     nullptr,
     {{K::kAddress, 4}, {K::kCommand, 8}, {K::kCheck, 12}, kTrail},
     4},
    {P::pulse_distance_16,
     &kSharpTiming,
     nullptr,
     {{K::kAddress, 8}, {K::kCommand, 8}, kTrail},
     3},
    // rc-5-sz: its extra bit where RC-5's field bit is
    {P::rc_5_sz,
     nullptr,
     &kRc5Timing,
     {{K::kData, 1}, {K::kToggle, 1}, {K::kAddress, 6}, {K::kCommand, 6}},
     4},
};
// Collects the fields, refusing more than the caller has room for.
struct Out {
  Field *f;
  size_t cap, n;
  bool full;
};
void put(Out *o, Field f) {
  if (o->n == o->cap) {
    o->full = true;
    return;
  }
  o->f[o->n++] = f;
}

// The symbol of the alphabet nearest to us (the train is nominal: equal).
uint32_t symbol_of(const PulseDistanceTiming &t, uint32_t us) {
  uint32_t best = 0;
  for (uint32_t s = 1; s < t.symbols; s++) {
    uint32_t d = us > t.symbol[s] ? us - t.symbol[s] : t.symbol[s] - us;
    uint32_t b =
        us > t.symbol[best] ? us - t.symbol[best] : t.symbol[best] - us;
    if (d < b) best = s;
  }
  return best;
}

bool lay_pulse_distance(const Shape &s, const uint32_t *d, size_t n, Out *o) {
  const PulseDistanceTiming &t = *s.pd;
  size_t i = 0;
  uint32_t at = 0;
  if (t.header_pulse) {
    if (n < 2) return false;
    put(o, {K::kHeader, 0, 0, 0, d[0] + d[1]});
    at = d[0] + d[1];
    i = 2;
  }
  unsigned symbols = 0;
  for (uint8_t k = 0; k < s.n; k++) {
    const Part &part = s.parts[k];
    if (s.pause && part.bits && symbols == t.pause_after) {
      // A pulse and the pause: a gap between two fields.
      if (i + 1 >= n) return false;
      put(o, {K::kGap, 0, 0, at, at + d[i] + d[i + 1]});
      at += d[i] + d[i + 1];
      i += 2;
    }
    uint32_t start = at;
    if (part.bits == 0) {  // a trailer pulse or a gap: one duration
      if (i >= n) return false;
      at += d[i++];
      put(o, {part.kind, 0, 0, start, at});
      continue;
    }
    uint32_t value = 0;
    for (uint8_t b = 0; b < part.bits; b += t.symbol_bits) {
      // Distance coding: a pulse and the space that carries the symbol.
      // Width coding: the pulse carries it, and its space follows but at
      // the frame's end.
      if (i >= n || (!t.width && i + 1 >= n)) return false;
      uint32_t sym = symbol_of(t, d[t.width ? i : i + 1]);
      at += d[i++];
      if (i < n) at += d[i++];
      if (t.msb_first)
        value = value << t.symbol_bits | sym;
      else
        value |= sym << b;
      symbols++;
    }
    if (part.swapped) value = (value & 0xFF) << 8 | value >> 8;
    put(o, {part.kind, part.bits, value, start, at});
  }
  return i == n;
}

// Whether the train is in a pulse at time us.
bool pulse_at(const uint32_t *d, size_t n, uint32_t us) {
  uint32_t at = 0;
  for (size_t i = 0; i < n; i++) {
    at += d[i];
    if (us < at) return i % 2 == 0;
  }
  return false;
}

bool lay_manchester(const Shape &s, const uint32_t *d, size_t n, Out *o) {
  const ManchesterTiming &t = *s.m;
  // The writer drops the leading space: times start at the first mark.
  uint32_t at = 0;
  size_t j = 0;
  while (j < t.n && t.seg[j].what == kSegSpace) j++;
  uint8_t part = 0, left = s.parts[0].bits;
  uint32_t value = 0;
  uint32_t part_start = 0;
  bool first = true;
  for (; j < t.n; j++) {
    const Segment &seg = t.seg[j];
    if (seg.what != kSegFirst) {
      at += seg.us;
      continue;
    }
    // Everything before the first data bit is the leader and fixed bits.
    if (first) put(o, {K::kHeader, 0, 0, 0, at});
    first = false;
    // The timing may hold more data bits than the protocol sends (RC-5's
    // 13 of RC-5-SZ's 14).
    if (part == s.n) break;
    if (j + 1 >= t.n) return false;
    if (left == s.parts[part].bits) part_start = at;
    bool mark_first = pulse_at(d, n, at + seg.us / 2);
    value = value << 1 | (mark_first == t.mark_first_is_one);
    at += seg.us + t.seg[j + 1].us;
    j++;
    if (--left == 0) {
      put(o, {s.parts[part].kind, s.parts[part].bits, value, part_start, at});
      value = 0;
      if (++part < s.n) left = s.parts[part].bits;
    }
  }
  return part == s.n;
}

}  // namespace

const char *field_name(FieldKind k) {
  static const char *const kNames[] = {"header",  "address", "command",
                                       "check",   "toggle",  "data",
                                       "trailer", "gap",     "repeat"};
  return size_t(k) < sizeof kNames / sizeof kNames[0] ? kNames[size_t(k)]
                                                      : "unknown";
}

size_t frame_fields(const Decoded &dec, Field *out, size_t cap) {
  if (size_t(dec.protocol) >= kProtocolCount) return 0;
  uint32_t d[kMaxFrameDurations];
  size_t n = dec.repeat ? encode_repeat(dec.protocol, dec.scancode, dec.toggle,
                                        d, kMaxFrameDurations)
                        : encode(dec.protocol, dec.scancode, dec.toggle, d,
                                 kMaxFrameDurations);
  if (n == 0) return 0;
  uint32_t total = 0;
  for (size_t i = 0; i < n; i++) total += d[i];
  Out o = {out, cap, 0, false};
  if (dec.repeat) put(&o, {K::kRepeat, 0, 0, 0, total});
  bool laid;
  if (dec.repeat && is_repeat_code(dec.protocol)) {
    // A repeat code: header pulse, repeat space, one pulse.
    if (n != 3) return 0;
    put(&o, {K::kHeader, 0, 0, 0, d[0] + d[1]});
    put(&o, {K::kTrailer, 0, 0, d[0] + d[1], total});
    laid = true;
  } else {
    const Shape *found = nullptr;
    // Denon's press is Sharp's two halves in shorter lengths, which
    // Sharp's timing tells apart as well.
    Protocol p = dec.protocol == P::denon ? P::sharp : dec.protocol;
    for (const Shape &shape : kShapes)
      if (shape.protocol == p) found = &shape;
    if (!found) return 0;
    Shape s = *found;
    if (dec.protocol == Protocol::jvc && dec.repeat) s.pd = &kJvcRepeatTiming;
    laid = s.pd ? lay_pulse_distance(s, d, n, &o) : lay_manchester(s, d, n, &o);
  }
  if (!laid || o.full) return 0;
  // A Manchester frame's last half may be a space, which the train leaves
  // out.
  for (size_t i = 0; i < o.n; i++)
    if (out[i].end_us > total) out[i].end_us = total;
  return o.n;
}

}  // namespace ir
