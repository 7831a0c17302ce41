// SPDX-License-Identifier: GPL-2.0-only
// Internal to the codec, not for its users (they include protocol.h): what
// the protocols share: a writer of duration trains, tolerance windows, and
// two decoding engines (pulse-distance/pulse-width and Manchester) that each
// protocol configures with its timing and frame layout.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "hot.h"
#include "protocol.h"

// ir::codec: the codec's insides, shared by its own files only; its users
// (the command line, the tests, the guest's program) see namespace ir.
namespace ir::codec {

// ---- Encoding ----

// Appends pulses and spaces to a caller's buffer, pulse first: adjacent
// intervals of one kind merge (a Manchester half-bit next to one of the same
// level), a leading space is dropped, and durations_finish() drops a
// trailing one.
struct DurationWriter {
  uint32_t *out;
  size_t cap;
  size_t n;
  bool last_pulse;
  bool overflow;
};
void durations_begin(DurationWriter *w, uint32_t *out, size_t cap);
void durations_add(DurationWriter *w, bool pulse, uint32_t us);
// The number of durations written, or 0 when they did not fit.
size_t durations_finish(DurationWriter *w);

// ---- Tolerances ----

// Whether us is at least / at most pct percent of nominal, and both. The
// bound is rounded to whole microseconds, which leaves the result as that of
// us * 100 against nominal * pct, with no 64-bit products (dear on the
// router's 32-bit core); nominal * pct must fit 32 bits, as every
// protocol's lengths do by far.
constexpr bool at_least(uint32_t us, uint32_t nominal, uint32_t pct) {
  return us >= (nominal * pct + 99) / 100;
}
constexpr bool at_most(uint32_t us, uint32_t nominal, uint32_t pct) {
  return us <= nominal * pct / 100;
}
constexpr bool within(uint32_t us, uint32_t nominal, uint32_t lo_pct,
                      uint32_t hi_pct) {
  return at_least(us, nominal, lo_pct) && at_most(us, nominal, hi_pct);
}

// Whether us reads as the longer of two nominal lengths. Spaces split where
// both are off by the same fraction (the harmonic mean), which also leaves
// room for spaces cut short. Pulses, which run long, split halfway, or lower
// where the longer one could no longer be 20 % short.
VORIT_IR_HOT constexpr bool longer(uint32_t us, uint32_t shorter,
                                   uint32_t longer, bool pulse) {
  if (pulse) return 2 * us >= shorter + longer || at_least(us, longer, 80);
  return uint64_t{us} * (shorter + longer) >= 2 * uint64_t{shorter} * longer;
}

// How well a frame's intervals fit their nominal lengths: the mean relative
// deviation, in 1/256. When two protocols read the same intervals, the
// better fit wins.
// In 16 bits each (a frame's at most 256 per interval, of about 100
// intervals), so that an engine state keeps to 32 bytes.
struct Fit {
  uint16_t sum;
  uint16_t n;
};
// Counted at every interval an engine reads.
VORIT_IR_HOT constexpr void fit_add(Fit *f, uint32_t us, uint32_t nominal) {
  uint32_t diff = us > nominal ? us - nominal : nominal - us;
  f->sum = uint16_t(f->sum + (diff >= nominal ? 256 : diff * 256 / nominal));
  f->n = uint16_t(f->n + 1);
}
constexpr uint32_t fit_error(const Fit &f) { return f.n ? f.sum / f.n : 0; }

// The silence before a frame, before any was seen.
constexpr uint32_t kNoLead = 0xFFFFFFFF;

// ---- What an engine reports ----

enum class Kind : uint8_t {
  kFull,        // a whole frame
  kRepeatCode,  // a repeat code that carries no data (NEC family)
  kRepeatFrame  // a shortened frame that only repeats an earlier one (JVC)
};
// A frame a family read; where several complete on one interval, the best
// fit is taken.
struct Candidate {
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
// A protocol's timing and frame layout: an optional header (pulse, space),
// then symbols, each a pulse and a space, then (distance coding) a closing
// pulse. Distance coding carries the symbol in the space, width coding in
// the pulse.
struct PulseDistanceTiming {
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
  // Lengths lie close together: each must be near its own (RC-MM).
  bool close;
  uint64_t counts;  // bit n set: a frame of n symbols is whole
  // A frame stands between silences: the space before it at least min_lead,
  // the space after it at least end_space.
  uint16_t min_lead;
  uint16_t end_space;
  // A space of pause_space in mid-frame, after pause_after symbols (0: none),
  // between the symbol's pulse and the next (Samsung's 36 bits).
  uint8_t pause_after = 0;
  uint16_t pause_space = 0;
  // How short a header pulse may be, in percent: where a shorter protocol's
  // header, stretched, would pass for it, less.
  uint8_t header_pulse_lo = 70;
};
// A window of lengths: lo <= us <= hi (lo > hi: none).
struct Window {
  uint32_t lo, hi;
};
struct PulseDistanceState {
  uint8_t phase;  // a PulseDistancePhase (pulse_distance.cpp); 0: idle
  uint8_t count;
  bool repeat_code;
  bool displaced;   // width coding: the frame's one late edge was taken
  uint16_t excess;  // how late: what the next symbol's pulse lacks
  // Distance coding: the frame's pulses, pulse_lo to pulse_hi (in 16 bits,
  // so that a state takes 32 bytes and is found by a shift).
  uint16_t pulse_lo, pulse_hi;
  Fit fit;
  uint64_t bits;
  uint64_t start;
};
static_assert(sizeof(PulseDistanceState) == 32);
void pulse_distance_reset(PulseDistanceState *s);
inline bool pulse_distance_busy(const PulseDistanceState &s) {
  return s.phase != 0;
}
// Engines see strictly alternating intervals. A frame is only whole once the
// silence after it shows (pulse_distance_end / manchester_end with the space
// so far), so that no frame is read out of the start of a longer one.
// A pulse-distance timing with its tolerance windows worked out once, so that
// reading an interval costs comparisons, not products.
struct PulseDistanceEngine {
  const PulseDistanceTiming *timing;
  Window header_pulse, header_space, repeat_space, pulse, space;
  // Width coding: the spaces too long for header_space and space that a
  // late edge leaves (none for distance coding).
  Window late_header_space, late_space;
  // The first pulse of a frame: first_lo up to first_lo + first_span.
  uint32_t first_lo, first_span;
  Window pause;       // the mid-frame space (none without one)
  Window alphabet;    // the symbols' window (pulses in width coding)
  uint32_t split[3];  // at least split[i]: symbol i + 1 rather than i
  Window near[4];     // close timings: near symbol i
  uint8_t max_count;  // the most symbols a frame has
};
void pulse_distance_prepare(const PulseDistanceTiming &t,
                            PulseDistanceEngine *e);
// The feed functions take a space and the pulse after it to the states of
// several engines at once (bit i: states[i], read by engines[i]), in one
// call: the space (space_us) to the busy states, then the pulse (pulse_us,
// starting at now) to those still busy and the idle ones of start. They
// return the bits of the states busy after it. An idle engine has nothing
// to do with a space, nor with a pulse after a space shorter than its
// min_lead (or none seen): callers leave such states out of start, and an
// idle state visited costs one comparison unless the pulse may start its
// frame. Busy: every busy state (those not given the space: 0).
uint32_t pulse_distance_feed(const PulseDistanceEngine *engines,
                             PulseDistanceState *states, uint32_t busy,
                             uint32_t space_us, uint32_t start,
                             uint32_t pulse_us, uint64_t now);
bool pulse_distance_end(const PulseDistanceTiming &t, PulseDistanceState *s,
                        uint32_t space_so_far, Raw *out);
// Plays a frame of count symbols (in the order the timing collects them).
void pulse_distance_encode(const PulseDistanceTiming &t, uint64_t bits,
                           uint8_t count, DurationWriter *w);
// Plays the protocol's repeat code: header pulse, repeat space, one pulse.
void pulse_distance_encode_repeat(const PulseDistanceTiming &t,
                                  DurationWriter *w);

// ---- Manchester engine ----
// A protocol's timing and frame layout: a fixed list of segments of known
// length: leader parts and fixed bits with a known level, and the two halves
// of each data bit, whose level the bit's value sets.
enum Seg : uint8_t { kSegSpace, kSegMark, kSegFirst, kSegSecond };
struct Segment {
  uint16_t us;
  Seg what;
};
constexpr size_t kMaxSegments = 96;
struct ManchesterTiming {
  Segment seg[kMaxSegments];
  uint8_t n;
  uint8_t space_from;      // the segments from here on are all space
  bool mark_first_is_one;  // RC-6: a 1 is mark then space; RC-5 the reverse
  uint16_t min_lead;       // as in PulseDistanceTiming
  uint16_t end_space;
  // The frame's first pulse: first_lo up to first_lo + first_span
  // (manchester_first_pulse).
  uint16_t first_lo, first_span;
  // Shorter frames may end at these segments (0: none), their data bits
  // those before it: RC-5's 14 bits, RC-5-SZ's 15 on the same engine; RC-6
  // mode 6A's 20, 24 and 32, so that one engine reads the three.
  uint8_t early_end[2];
  // The next engine's frames start as this one's, segment for segment, up to
  // lend_at (0: none), a data bit's second half: the next engine never
  // starts a frame of its own, its states start as copies of this one's
  // that reach lend_at, so that the two read their common start once
  // (RC-5X-20's first 8 bits, which are RC-5's).
  uint8_t lend_at;
  bool borrows;  // the previous engine lends this one its states
};
// Builders for the families' constexpr timings.
constexpr void manchester_add(ManchesterTiming &t, uint16_t us, Seg what) {
  t.seg[t.n++] = Segment{us, what};
  if (what != kSegSpace) t.space_from = t.n;
}
// A bit of fixed value, halves of half_us each.
constexpr void manchester_fixed_bit(ManchesterTiming &t, bool one,
                                    uint16_t half_us) {
  bool mark_first = one == t.mark_first_is_one;
  manchester_add(t, half_us, mark_first ? kSegMark : kSegSpace);
  manchester_add(t, half_us, mark_first ? kSegSpace : kSegMark);
}
constexpr void manchester_data_bits(ManchesterTiming &t, int count,
                                    uint16_t half_us) {
  for (int i = 0; i < count; i++) {
    manchester_add(t, half_us, kSegFirst);
    manchester_add(t, half_us, kSegSecond);
  }
}
// Bounds the frame's first pulse: its first fixed pulse, at least 70 % of
// it, and with the first half of a data bit that may follow, at most
// hi_pct % of both (the engine's pulses may run 45 % long; less where
// another protocol's header would pass for them).
constexpr void manchester_first_pulse(ManchesterTiming &t, uint32_t hi_pct) {
  uint8_t j = 0;
  while (j < t.n && t.seg[j].what == kSegSpace) j++;
  uint32_t total = 0;
  for (; j < t.n && t.seg[j].what == kSegMark; j++) total += t.seg[j].us;
  uint32_t lo = (total * 70 + 99) / 100;
  if (j < t.n && t.seg[j].what == kSegFirst) total += t.seg[j].us;
  t.first_lo = uint16_t(lo);
  t.first_span = uint16_t(total * hi_pct / 100 - lo);
}
// Whether the borrower's frames start as the lender's up to its lend_at,
// and a state's step there looks no further: a data bit's second half.
constexpr bool manchester_lends(const ManchesterTiming &lender,
                                const ManchesterTiming &borrower) {
  uint8_t at = lender.lend_at;
  if (!borrower.borrows || at == 0 || at >= borrower.n ||
      lender.seg[at].what != kSegSecond)
    return false;
  for (uint8_t j = 0; j <= at; j++)
    if (lender.seg[j].us != borrower.seg[j].us ||
        lender.seg[j].what != borrower.seg[j].what)
      return false;
  return lender.mark_first_is_one == borrower.mark_first_is_one;
}
struct ManchesterState {
  uint8_t phase;  // a ManchesterPhase (manchester.cpp); 0: idle
  uint8_t next;   // the segment the next interval starts at
  uint8_t count;  // data bits so far
  uint64_t bits;  // data bits, most significant first
  uint64_t start;
  Fit fit;
};
void manchester_reset(ManchesterState *s);
inline bool manchester_busy(const ManchesterState &s) { return s.phase != 0; }
// Manchester engine i (timed by *timings[i]) has two states: states[i] and
// forks[i], a second state that
// follows the other reading of an interval that fits two, and starts only
// so. Bit 2i of visit (and of the result) is forks[i], bit 2i + 1
// states[i]; the fork takes the interval first. The result holds both bits
// of every engine visited.
uint32_t manchester_feed(const ManchesterTiming *const *timings,
                         ManchesterState *states, ManchesterState *forks,
                         uint32_t busy, uint32_t space_us, uint32_t start,
                         uint32_t pulse_us, uint64_t now);
bool manchester_end(const ManchesterTiming &t, ManchesterState *s,
                    uint32_t space_so_far, Raw *out);
// Plays the timing with the data bits (most significant first); with fewer
// than the timing has, the frame ends at its early end.
void manchester_encode(const ManchesterTiming &t, uint64_t bits, uint8_t count,
                       DurationWriter *w);

}  // namespace ir::codec
