// SPDX-License-Identifier: GPL-2.0-only
// The pulse-distance and pulse-width engine: NEC, Sanyo, JVC, Sony, Sharp
// and RC-MM frames, read and played from their protocols' timing.
#include "engines.h"

namespace ir::codec {

// Tolerances, in percent of the nominal length.
// Pulses may run long (a transmitter's stretched bursts, a receiver's slow
// release), spaces short by the same cause; both may be off by 20 % each.
constexpr uint32_t kHeaderPulseHi = 175;
constexpr uint32_t kHeaderSpaceLo = 70, kHeaderSpaceHi = 135;
constexpr uint32_t kRepeatSpaceLo = 60;
constexpr uint32_t kPulseLo = 50, kPulseHi = 200;
constexpr uint32_t kWidthLo = 65, kWidthHi = 160;
// Width coding's spaces carry no data: held closer, so that frames of other
// protocols (RC-5's and RC-6's 889 us) are not read as Sony's 600 us spaces.
constexpr uint32_t kFixedSpaceLo = 65, kFixedSpaceHi = 135;
// Width coding: one edge of a frame, between a space and the symbol's pulse
// after it, may come late by up to half a unit (Sony's 600 us): a space up
// to kDisplacedHi % long, whose excess the pulse then lacks.
constexpr uint32_t kDisplacedHi = 150;
constexpr uint32_t kSpaceLo = 40, kSpaceHi = 135;
// Lengths that lie close together (RC-MM's spaces, 167 us apart) must each
// be near their own nominal length, not merely nearer it than another: a
// length between two reads as neither, rather than as a wrong code. Near:
// off by about the jitter such a protocol is held to; pulses may still run
// long as others may, spaces be short by a receiver's late release (up to
// 80 us). The distance coding's pulses carry no data: they may be as short
// as receivers make RC-MM's 167 us ones (120 us).
constexpr uint32_t kCloseLo = 88, kCloseHi = 113;
constexpr uint32_t kClosePulseLo = 70;
constexpr uint32_t kCloseShiftUs = 80;

// An engine state's phase, what it waits for next. Every interval that fits
// no window of its phase returns the state to idle.
//
//   Idle --header pulse--> HeaderSpace --header space--> SymbolPulse
//   Idle --symbol pulse (no header)--> SymbolSpace
//   HeaderSpace --repeat space--> RepeatPulse --pulse--> SymbolSpace
//   SymbolPulse --pulse--> SymbolSpace --symbol space--> SymbolPulse
//   SymbolSpace --the silence after a whole frame--> Idle (a frame read)
enum PulseDistancePhase : uint8_t {
  // Waiting for a frame's first pulse after a silence of min_lead at least.
  kPulseDistanceIdle,
  // Waiting for the header's space, or a repeat code's shorter one.
  kPulseDistanceHeaderSpace,
  // Waiting for a symbol's pulse (width coding: the symbol itself).
  kPulseDistanceSymbolPulse,
  // Waiting for a symbol's space (distance coding: the symbol itself), or
  // for the silence that ends the frame (pulse_distance_end).
  kPulseDistanceSymbolSpace,
  // Waiting for the closing pulse of a repeat code.
  kPulseDistanceRepeatPulse
};

// Found with a count of leading zeros (one instruction on MIPS32): it is
// asked at every symbol, where a loop over 64 bits cost the decoder most of
// its time on the router.
static uint8_t max_count(uint64_t counts) {
  uint32_t hi = uint32_t(counts >> 32), lo = uint32_t(counts);
  if (hi != 0) return uint8_t(63 - __builtin_clz(hi));
  return lo != 0 ? uint8_t(31 - __builtin_clz(lo)) : 0;
}

// Windows of at_least / at_most / within, and of the close timings' test
// that a length is near its own: at least kCloseLo % of it or short by no
// more than kCloseShiftUs, and at most hi (spaces: kCloseHi) %.
static Window window(uint32_t nominal, uint32_t lo_pct, uint32_t hi_pct) {
  return Window{(nominal * lo_pct + 99) / 100, nominal * hi_pct / 100};
}
static Window close_pulse(uint32_t nominal, uint32_t hi_pct) {
  return window(nominal, kCloseLo, hi_pct);
}
static Window close_space(uint32_t nominal) {
  Window w = window(nominal, kCloseLo, kCloseHi);
  uint32_t shifted = nominal > kCloseShiftUs ? nominal - kCloseShiftUs : 0;
  if (shifted < w.lo) w.lo = shifted;
  return w;
}
VORIT_IR_HOT static bool in(const Window &w, uint32_t us) {
  return w.lo <= us && us <= w.hi;
}

// The shortest length that reads as the longer of two symbols (longer() is
// monotonic in us, and true at the longer length).
static uint32_t split_at(uint32_t shorter, uint32_t longer_us, bool pulse) {
  uint32_t lo = 0, hi = longer_us;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (longer(mid, shorter, longer_us, pulse))
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

void pulse_distance_prepare(const PulseDistanceTiming &t,
                            PulseDistanceEngine *e) {
  constexpr Window kNone = {1, 0};
  *e = PulseDistanceEngine{};
  e->timing = &t;
  e->header_pulse =
      t.close ? close_pulse(t.header_pulse, kHeaderPulseHi)
              : window(t.header_pulse, t.header_pulse_lo, kHeaderPulseHi);
  e->header_space = t.close ? close_space(t.header_space)
                            : window(t.header_space, kHeaderSpaceLo,
                                     t.width ? kFixedSpaceHi : kHeaderSpaceHi);
  e->repeat_space = t.repeat_space
                        ? window(t.repeat_space, kRepeatSpaceLo, kHeaderSpaceHi)
                        : kNone;
  e->pulse = window(t.pulse, t.close ? kClosePulseLo : kPulseLo, kPulseHi);
  e->space = window(t.space, kFixedSpaceLo, kFixedSpaceHi);
  e->late_header_space = e->late_space = kNone;
  if (t.width) {
    e->late_header_space =
        Window{e->header_space.hi + 1, t.header_space * kDisplacedHi / 100};
    e->late_space = Window{e->space.hi + 1, t.space * kDisplacedHi / 100};
  }
  // Width coding reads its symbols from pulses, distance coding from spaces.
  uint32_t lo = t.width ? kWidthLo : kSpaceLo;
  uint32_t hi = t.width ? kWidthHi : kSpaceHi;
  e->alphabet = Window{window(t.symbol[0], lo, hi).lo,
                       window(t.symbol[t.symbols - 1], lo, hi).hi};
  for (uint8_t i = 0; i < 4; i++) {
    e->near[i] =
        t.width ? close_pulse(t.symbol[i], kWidthHi) : close_space(t.symbol[i]);
    if (i + 1 < t.symbols)
      e->split[i] = split_at(t.symbol[i], t.symbol[i + 1], t.width);
  }
  e->max_count = max_count(t.counts);
  // A frame's first pulse: its header's, or its first symbol's.
  const Window &first = t.header_pulse ? e->header_pulse
                        : t.width      ? e->alphabet
                                       : e->pulse;
  e->first_lo = first.lo;
  e->first_span = first.hi - first.lo;
  e->pause = t.pause_after
                 ? window(t.pause_space, kHeaderSpaceLo, kHeaderSpaceHi)
                 : kNone;
}

// The symbol whose nominal length is nearest; -1 outside the alphabet's
// window, or (close timings) not near that symbol's length.
VORIT_IR_HOT static int classify(const PulseDistanceEngine &e, uint32_t us) {
  const PulseDistanceTiming &t = *e.timing;
  if (!in(e.alphabet, us)) return -1;
  int i = 0;
  while (i + 1 < t.symbols && us >= e.split[i]) i++;
  if (t.close && !in(e.near[i], us)) return -1;
  return i;
}

void pulse_distance_reset(PulseDistanceState *s) {
  *s = PulseDistanceState{
      kPulseDistanceIdle, 0, false, false, 0, 0, 0, {}, 0, 0};
}

static void pulse_distance_fail(PulseDistanceState *s) {
  s->phase = kPulseDistanceIdle;
}

// Takes the symbol read from us, of a pulse or a space.
VORIT_IR_HOT static bool pulse_distance_push(const PulseDistanceEngine &e,
                                             PulseDistanceState *s, int value,
                                             uint32_t us) {
  const PulseDistanceTiming &t = *e.timing;
  if (value < 0 || s->count >= e.max_count) return false;
  fit_add(&s->fit, us, t.symbol[value]);
  // Shifts of 64 bits by a constant or by 32: a 32-bit core does them
  // inline, where a shift by a variable is a call to the compiler's
  // library. A symbol never straddles bit 32 (symbol_bits is 1 or 2).
  if (t.msb_first) {
    s->bits =
        (t.symbol_bits == 1 ? s->bits << 1 : s->bits << 2) | uint64_t(value);
  } else {
    unsigned shift = s->count * t.symbol_bits;
    uint32_t v = uint32_t(value) << (shift % 32);
    s->bits |= shift < 32 ? uint64_t{v} : uint64_t{v} << 32;
  }
  s->count++;
  return true;
}

static void pulse_distance_pulse(const PulseDistanceEngine &e,
                                 PulseDistanceState *s, uint32_t us,
                                 uint64_t now) {
  const PulseDistanceTiming &t = *e.timing;
  switch (s->phase) {
    case kPulseDistanceIdle:
      // The caller wakes an idle engine only after its min_lead; most
      // pulses then start none of its frames, at one comparison.
      if (us - e.first_lo > e.first_span) return;
      // Field by field: a whole record's store is a call to memset where
      // the program is built for size.
      s->count = 0;
      s->repeat_code = false;
      s->displaced = false;
      s->excess = 0;
      s->pulse_lo = uint16_t(e.pulse.lo);
      s->pulse_hi = uint16_t(e.pulse.hi);
      s->fit = Fit{};
      s->bits = 0;
      s->start = now;
      if (t.header_pulse) {
        s->phase = kPulseDistanceHeaderSpace;
        fit_add(&s->fit, us, t.header_pulse);
        return;
      }
      // Without a header, the frame's first pulse sets how long the others
      // are (stretched or not, alike; jittered, within 1.9 times): frames
      // whose pulses vary as much as their spaces (Manchester's, twice) are
      // none of it.
      if (!t.width) {
        if (us / 2 > s->pulse_lo) s->pulse_lo = uint16_t(us / 2);
        if (us * 19 / 10 < s->pulse_hi) s->pulse_hi = uint16_t(us * 19 / 10);
      }
      break;
    case kPulseDistanceSymbolPulse:
      break;
    case kPulseDistanceRepeatPulse:
      s->repeat_code = true;
      break;
    default:
      pulse_distance_fail(s);
      return;
  }
  if (t.width && !s->repeat_code) {
    // A late edge moved the excess of the space before into this pulse,
    // which with it must be near its symbol's length.
    int value = -1;
    if (s->excess == 0) {
      value = classify(e, us);
    } else {
      us += s->excess;
      s->excess = 0;
      value = classify(e, us);
      if (value >= 0 && !within(us, t.symbol[value], 80, 120)) value = -1;
    }
    if (!pulse_distance_push(e, s, value, us)) {
      pulse_distance_fail(s);
      return;
    }
  } else if (us < s->pulse_lo || us > s->pulse_hi) {
    pulse_distance_fail(s);
    return;
  }
  if (!t.width || s->repeat_code) fit_add(&s->fit, us, t.pulse);
  s->phase = kPulseDistanceSymbolSpace;
}

// Takes a space too long for its window (nominal) as the frame's one late
// edge, if it is within late.
VORIT_IR_HOT static bool pulse_distance_late(const Window &late,
                                             PulseDistanceState *s, uint32_t us,
                                             uint32_t nominal) {
  if (s->displaced || !in(late, us)) return false;
  s->displaced = true;
  s->excess = uint16_t(us - nominal);
  fit_add(&s->fit, us, nominal);
  return true;
}

static void pulse_distance_space(const PulseDistanceEngine &e,
                                 PulseDistanceState *s, uint32_t us) {
  const PulseDistanceTiming &t = *e.timing;
  switch (s->phase) {
    case kPulseDistanceIdle:
      return;
    case kPulseDistanceHeaderSpace:
      if (in(e.header_space, us)) {
        s->phase = kPulseDistanceSymbolPulse;
        fit_add(&s->fit, us, t.header_space);
      } else if (in(e.repeat_space, us)) {
        s->phase = kPulseDistanceRepeatPulse;
        fit_add(&s->fit, us, t.repeat_space);
      } else if (pulse_distance_late(e.late_header_space, s, us,
                                     t.header_space)) {
        s->phase = kPulseDistanceSymbolPulse;
      } else {
        pulse_distance_fail(s);
      }
      return;
    case kPulseDistanceSymbolSpace:
      if (s->repeat_code) {
        pulse_distance_fail(s);
      } else if (t.width) {
        if (in(e.space, us)) {
          fit_add(&s->fit, us, t.space);
        } else if (!pulse_distance_late(e.late_space, s, us, t.space)) {
          pulse_distance_fail(s);
          return;
        }
        s->phase = kPulseDistanceSymbolPulse;
      } else if (pulse_distance_push(e, s, classify(e, us), us) ||
                 (s->count == t.pause_after && in(e.pause, us))) {
        s->phase = kPulseDistanceSymbolPulse;
      } else {
        pulse_distance_fail(s);
      }
      return;
    default:
      pulse_distance_fail(s);
  }
}

uint32_t pulse_distance_feed(const PulseDistanceEngine *engines,
                             PulseDistanceState *states, uint32_t busy,
                             uint32_t space_us, uint32_t start,
                             uint32_t pulse_us, uint64_t now) {
  // Two passes in one call: the space, then the pulse.
  uint32_t visit = busy;
  for (bool pulse = false;; pulse = true) {
    busy = 0;
    while (visit) {
      unsigned i = unsigned(__builtin_ctz(visit));
      visit &= visit - 1;
      PulseDistanceState *s = &states[i];
      if (pulse)
        pulse_distance_pulse(engines[i], s, pulse_us, now);
      else
        pulse_distance_space(engines[i], s, space_us);
      if (s->phase != kPulseDistanceIdle) busy |= uint32_t{1} << i;
    }
    if (pulse) return busy;
    visit = busy | start;
  }
}

bool pulse_distance_end(const PulseDistanceTiming &t, PulseDistanceState *s,
                        uint32_t space_so_far, Raw *out) {
  if (s->phase != kPulseDistanceSymbolSpace || space_so_far < t.end_space ||
      !(s->repeat_code || ((t.counts >> s->count) & 1)))
    return false;
  *out = Raw{s->bits, s->count, s->repeat_code, s->start, fit_error(s->fit)};
  s->phase = kPulseDistanceIdle;
  return true;
}

void pulse_distance_encode(const PulseDistanceTiming &t, uint64_t bits,
                           uint8_t count, DurationWriter *w) {
  if (t.header_pulse) {
    durations_add(w, true, t.header_pulse);
    durations_add(w, false, t.header_space);
  }
  uint64_t mask = (1u << t.symbol_bits) - 1;
  for (uint8_t i = 0; i < count; i++) {
    if (t.pause_after && i == t.pause_after) {
      durations_add(w, true, t.pulse);
      durations_add(w, false, t.pause_space);
    }
    unsigned shift =
        t.msb_first ? (count - 1 - i) * t.symbol_bits : i * t.symbol_bits;
    uint16_t symbol = t.symbol[(bits >> shift) & mask];
    durations_add(w, true, t.width ? symbol : t.pulse);
    durations_add(w, false, t.width ? t.space : symbol);
  }
  if (!t.width) durations_add(w, true, t.pulse);
}

void pulse_distance_encode_repeat(const PulseDistanceTiming &t,
                                  DurationWriter *w) {
  durations_add(w, true, t.header_pulse);
  durations_add(w, false, t.repeat_space);
  durations_add(w, true, t.pulse);
}

}  // namespace ir::codec
