/* SPDX-License-Identifier: GPL-2.0-only */
// Building blocks the protocol families share: a writer of duration trains,
// tolerance windows, and two decoding engines (pulse-distance/pulse-width and
// Manchester) that the families configure with their timings.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "protocol.h"

namespace ir::codec {

// ---- Encoding ----

// Appends pulses and spaces to a caller's buffer, pulse first: adjacent
// intervals of one kind merge (a Manchester half-bit next to one of the same
// level), a leading space is dropped, and finish() drops a trailing one.
struct Writer {
  uint32_t *out;
  size_t cap;
  size_t n;
  bool last_pulse;
  bool overflow;
};
void writer_init(Writer *w, uint32_t *out, size_t cap);
void writer_add(Writer *w, bool pulse, uint32_t us);
// The number of durations written, or 0 when they did not fit.
size_t writer_finish(Writer *w);

// ---- Tolerances ----

// Whether us is at least / at most pct percent of nominal, and both.
constexpr bool at_least(uint32_t us, uint32_t nominal, uint32_t pct) {
  return uint64_t{us} * 100 >= uint64_t{nominal} * pct;
}
constexpr bool at_most(uint32_t us, uint32_t nominal, uint32_t pct) {
  return uint64_t{us} * 100 <= uint64_t{nominal} * pct;
}
constexpr bool within(uint32_t us, uint32_t nominal, uint32_t lo_pct,
                      uint32_t hi_pct) {
  return at_least(us, nominal, lo_pct) && at_most(us, nominal, hi_pct);
}

// How well a frame's intervals fit their nominal lengths: the mean relative
// deviation, in 1/256. When two protocols read the same intervals, the
// better fit wins.
struct Fit {
  uint32_t sum;
  uint32_t n;
};
constexpr void fit_add(Fit *f, uint32_t us, uint32_t nominal) {
  uint32_t diff = us > nominal ? us - nominal : nominal - us;
  f->sum += diff >= nominal ? 256 : diff * 256 / nominal;
  f->n++;
}
constexpr uint32_t fit_error(const Fit &f) { return f.n ? f.sum / f.n : 0; }

// ---- What an engine reports ----

enum class Kind : uint8_t {
  full,         // a whole frame
  repeat_code,  // a repeat code that carries no data (NEC family)
  repeat_frame  // a shortened frame that only repeats an earlier one (JVC)
};
struct Frame {
  Protocol protocol;
  Kind kind;
  bool toggle;
  uint32_t scancode;
  uint64_t start;  // decoder time at the frame's first pulse
  uint32_t error;  // fit_error of its intervals
};
// Raw symbols of a frame, first received in the lowest bits unless the
// engine collects most significant first.
struct Raw {
  uint64_t bits;
  uint8_t count;
  bool repeat_code;
  uint64_t start;
  uint32_t error;
};

// ---- Pulse-distance and pulse-width engine ----
// A frame: an optional header (pulse, space), then symbols, each a pulse and
// a space, then (distance coding) a closing pulse. Distance coding carries
// the symbol in the space, width coding in the pulse.
struct PdSpec {
  uint16_t header_pulse;  // 0: no header
  uint16_t header_space;
  uint16_t repeat_space;  // header space of a repeat code; 0: none
  uint16_t pulse;         // distance coding: every symbol's pulse
  uint16_t space;         // width coding: every symbol's space
  uint16_t symbol[4];     // the alphabet: spaces (distance), pulses (width)
  uint8_t symbols;        // alphabet size, 2 or 4
  uint8_t symbol_bits;    // bits per symbol, 1 or 2
  bool width;
  bool msb_first;
  uint64_t counts;  // bit n set: a frame of n symbols is whole
  // A frame stands between silences: the space before it at least min_lead,
  // the space after it at least end_space.
  uint16_t min_lead;
  uint16_t end_space;
};
struct PdState {
  uint8_t phase;
  uint8_t count;
  bool repeat_code;
  uint64_t bits;
  uint32_t lead;
  uint64_t start;
  Fit fit;
};
void pd_reset(PdState *s);
// Engines see strictly alternating intervals. A frame is only whole once the
// silence after it shows (pd_end/m_end with the space so far), so that no
// frame is read out of the start of a longer one.
void pd_pulse(const PdSpec &spec, PdState *s, uint32_t us, uint64_t now);
void pd_space(const PdSpec &spec, PdState *s, uint32_t us);
bool pd_end(const PdSpec &spec, PdState *s, uint32_t space_so_far, Raw *out);
// Plays a frame of count symbols (in the order the spec collects them).
void pd_encode(const PdSpec &spec, uint64_t bits, uint8_t count, Writer *w);
// Plays the spec's repeat code: header pulse, repeat space, one pulse.
void pd_encode_repeat(const PdSpec &spec, Writer *w);

// ---- Manchester engine ----
// A frame is a fixed list of segments of known length: leader parts and fixed
// bits with a known level, and the two halves of each data bit, whose level
// the bit's value sets.
enum Seg : uint8_t { seg_space, seg_mark, seg_first, seg_second };
struct Segment {
  uint16_t us;
  Seg what;
};
constexpr size_t kMaxSegments = 96;
struct Layout {
  Segment seg[kMaxSegments];
  uint8_t n;
  bool mark_first_is_one;  // RC-6: a 1 is mark then space; RC-5 the reverse
  uint16_t min_lead;       // as in PdSpec
  uint16_t end_space;
};
// Layout builder for the families' constexpr tables.
constexpr void layout_add(Layout &l, uint16_t us, Seg what) {
  l.seg[l.n++] = Segment{us, what};
}
// A bit of fixed value, halves of half_us each.
constexpr void layout_fixed_bit(Layout &l, bool one, uint16_t half_us) {
  bool mark_first = one == l.mark_first_is_one;
  layout_add(l, half_us, mark_first ? seg_mark : seg_space);
  layout_add(l, half_us, mark_first ? seg_space : seg_mark);
}
constexpr void layout_data_bits(Layout &l, int count, uint16_t half_us) {
  for (int i = 0; i < count; i++) {
    layout_add(l, half_us, seg_first);
    layout_add(l, half_us, seg_second);
  }
}
struct MState {
  uint8_t phase;
  uint8_t next;   // the segment the next interval starts at
  uint8_t count;  // data bits so far
  uint64_t bits;  // data bits, most significant first
  uint32_t lead;
  uint64_t start;
  Fit fit;
};
void m_reset(MState *s);
// fork: a second state that follows the other reading of an interval that
// fits two; null when s is itself such a fork.
void m_pulse(const Layout &l, MState *s, MState *fork, uint32_t us,
             uint64_t now);
void m_space(const Layout &l, MState *s, MState *fork, uint32_t us);
bool m_end(const Layout &l, MState *s, uint32_t space_so_far, Raw *out);
// Plays a layout with the data bits (most significant first).
void m_encode(const Layout &l, uint64_t bits, uint8_t count, Writer *w);

}  // namespace ir::codec
