// SPDX-License-Identifier: GPL-2.0-only
// The Manchester engine: RC-5 and RC-6 frames, read and played from their
// protocols' timing.
#include "engines.h"

namespace ir::codec {

// Tolerances, in percent of the nominal length: pulses may run long (a
// transmitter's stretched bursts, a receiver's slow release), spaces short by
// the same cause. Halves lie one or two half-bits apart, so the windows are
// narrower than the pulse-distance engine's. A receiver that releases late
// lengthens pulses and shortens spaces by as much, up to kShiftUs: RC-6's
// 444 us half-bits come as pulses of 590 and spaces of 300.
constexpr uint32_t kHalfMarkLo = 70, kHalfMarkHi = 145;
constexpr uint32_t kHalfSpaceLo = 70, kHalfSpaceHi = 135;
constexpr uint32_t kShiftUs = 160;

// Whether us may be an interval of nominal length total: not too short, and
// not too long.
VORIT_IR_HOT static bool long_enough(uint32_t us, uint32_t total, bool mark) {
  return mark ? at_least(us, total, kHalfMarkLo)
              : us + kShiftUs >= total || at_least(us, total, kHalfSpaceLo);
}
VORIT_IR_HOT static bool short_enough(uint32_t us, uint32_t total, bool mark) {
  return at_most(us, total, mark ? kHalfMarkHi : kHalfSpaceHi);
}
VORIT_IR_HOT static bool fits(uint32_t us, uint32_t total, bool mark) {
  return long_enough(us, total, mark) && short_enough(us, total, mark);
}

// An engine state's phase, what it waits for next. Every interval that fits
// nothing of its phase returns the state to idle.
//
//   Idle --pulse after min_lead--> In --interval fitting segment next on--> In
//   In --interval that fits two readings--> In, and the fork takes the other
//   In --the last pulse of the frame--> AwaitEnd
//   AwaitEnd --the silence after the frame--> Idle (a frame read)
enum ManchesterPhase : uint8_t {
  // Waiting for a frame's first pulse after a silence of min_lead at least
  // (a fork: for its engine to hand it a frame).
  kManchesterIdle,
  // Waiting for the next interval of the frame, which starts at segment
  // next.
  kManchesterIn,
  // Waiting for the silence after the frame's last pulse
  // (manchester_end); any interval ends the frame unread.
  kManchesterAwaitEnd
};

void manchester_reset(ManchesterState *s) {
  *s = ManchesterState{kManchesterIdle, 0, 0, 0, 0, {}};
}

static void manchester_fail(ManchesterState *s) { s->phase = kManchesterIdle; }

static bool fixed(Seg what) { return what == kSegSpace || what == kSegMark; }

VORIT_IR_HOT static void manchester_record(const ManchesterTiming &t,
                                           ManchesterState *s, bool mark) {
  s->bits = s->bits << 1 | uint64_t(mark == t.mark_first_is_one);
  s->count++;
}

// Whether nothing but space is left of the frame from segment next on, the
// second half of the bit just decided included.
VORIT_IR_HOT static bool only_space_left(const ManchesterTiming &t,
                                         uint8_t next) {
  return next >= t.space_from ||
         (next + 1 == t.space_from && t.seg[next].what == kSegSecond);
}

// Takes an interval as nominal us long; decides_next: it covered the first
// half of the next data bit too (at segment k).
VORIT_IR_HOT static void manchester_take(const ManchesterTiming &t,
                                         ManchesterState *s, bool mark,
                                         uint32_t us, uint32_t nominal,
                                         bool decides_next, uint8_t k) {
  if (decides_next) manchester_record(t, s, mark);
  fit_add(&s->fit, us, nominal);
  s->next = decides_next ? k + 1 : k;
  if (mark && only_space_left(t, s->next)) s->phase = kManchesterAwaitEnd;
}

// One interval of the frame: it covers the segment it starts at, every
// following fixed segment of its level, and perhaps the first half of the
// next data bit (which it then decides); the nearer total wins. Where both
// totals fit (two and three half-bits at RC-6's trailer, RC-5X's pause) and
// fork is free, fork follows the other reading: the better fit wins at the
// end.
VORIT_IR_HOT static bool manchester_step(const ManchesterTiming &t,
                                         ManchesterState *s, bool mark,
                                         uint32_t us, ManchesterState *fork) {
  uint8_t j = s->next;
  if (j >= t.n) return false;
  Seg what = t.seg[j].what;
  if (what == kSegSecond) {
    bool first_mark = (s->bits & 1) == t.mark_first_is_one;
    if (mark == first_mark) return false;
  } else if (fixed(what) && (what == kSegMark) != mark) {
    return false;
  }
  if (what == kSegFirst) manchester_record(t, s, mark);
  uint32_t total = t.seg[j].us;
  uint8_t k = j + 1;
  while (k < t.n && fixed(t.seg[k].what) && (t.seg[k].what == kSegMark) == mark)
    total += t.seg[k++].us;
  if (k >= t.n || t.seg[k].what != kSegFirst) {
    if (!fits(us, total, mark)) return false;
    manchester_take(t, s, mark, us, total, false, k);
    return true;
  }
  uint32_t with_next = total + t.seg[k].us;
  bool take_longer = longer(us, total, with_next, mark);
  if (take_longer ? !short_enough(us, with_next, mark)
                  : !long_enough(us, total, mark))
    return false;
  // It fits both readings (the one taken is checked above, and us lies
  // between total and with_next).
  if (fork && fork->phase == kManchesterIdle && short_enough(us, total, mark) &&
      long_enough(us, with_next, mark)) {
    *fork = *s;
    manchester_take(t, fork, mark, us, take_longer ? total : with_next,
                    !take_longer, k);
  }
  manchester_take(t, s, mark, us, take_longer ? with_next : total, take_longer,
                  k);
  return true;
}

// One interval to a state: a pulse may start its frame (a fork's only
// through its engine), any other interval steps it on. One step for both
// kinds, inlined: where the program is built for size, a call per interval
// cost more than the step's comparisons.
VORIT_IR_HOT static void manchester_interval(const ManchesterTiming &t,
                                             ManchesterState *s,
                                             ManchesterState *fork, bool pulse,
                                             uint32_t us, uint64_t now) {
  if (pulse && s->phase == kManchesterIdle) {
    // A fork only follows a frame its engine started. The caller wakes an
    // idle engine only after its min_lead; most pulses then start none of
    // its frames, at one comparison.
    if (!fork || us - t.first_lo > t.first_span) return;
    uint8_t j = 0;
    while (j < t.n && t.seg[j].what == kSegSpace) j++;
    // Field by field, as a whole record's store is a call to memset where
    // the program is built for size.
    s->phase = kManchesterIn;
    s->next = j;
    s->count = 0;
    s->bits = 0;
    s->start = now;
    s->fit = Fit{};
  }
  if (s->phase != kManchesterIn || !manchester_step(t, s, pulse, us, fork))
    manchester_fail(s);
}

// One interval to the states of visit; the bits of those busy after it.
static uint32_t visit_states(const ManchesterTiming *const *timings,
                             ManchesterState *states, ManchesterState *forks,
                             uint32_t visit, bool pulse, uint32_t us,
                             uint64_t now) {
  uint32_t busy = 0;
  while (visit) {
    unsigned i = unsigned(__builtin_ctz(visit)) / 2;
    uint32_t which = visit >> (2 * i) & 3;
    visit &= ~(uint32_t{3} << (2 * i));
    const ManchesterTiming &t = *timings[i];
    ManchesterState *s = &states[i], *fork = &forks[i];
    if (which & 1) manchester_interval(t, fork, nullptr, pulse, us, now);
    if (which & 2) manchester_interval(t, s, fork, pulse, us, now);
    if (t.lend_at) {
      // Only a state that has just reached lend_at is there: every step
      // leaves a segment behind. The borrower's states after the same
      // intervals would be these; a busy one follows its own frame.
      uint32_t lent = 0;
      if (fork->phase == kManchesterIn && fork->next == t.lend_at &&
          forks[i + 1].phase == kManchesterIdle) {
        forks[i + 1] = *fork;
        lent |= 1;
      }
      if (s->phase == kManchesterIn && s->next == t.lend_at &&
          states[i + 1].phase == kManchesterIdle) {
        states[i + 1] = *s;
        lent |= 2;
      }
      busy |= lent << (2 * (i + 1));
    }
    uint32_t pair = uint32_t{fork->phase != kManchesterIdle} |
                    uint32_t{s->phase != kManchesterIdle} << 1;
    busy |= pair << (2 * i);
  }
  return busy;
}

uint32_t manchester_feed(const ManchesterTiming *const *timings,
                         ManchesterState *states, ManchesterState *forks,
                         uint32_t busy, uint32_t space_us, uint32_t start,
                         uint32_t pulse_us, uint64_t now) {
  // Two passes in one call: the space, then the pulse.
  uint32_t visit = busy, us = space_us;
  bool pulse = false;
  for (;;) {
    busy = visit_states(timings, states, forks, visit, pulse, us, now);
    if (pulse) return busy;
    visit = busy | start;
    us = pulse_us;
    pulse = true;
  }
}

// Whether a state reading on (its last interval a pulse, as the decoder
// asks during a space) has a whole shorter frame: only space is left of it
// up to an early end.
static bool at_early_end(const ManchesterTiming &t, const ManchesterState &s) {
  if (s.phase != kManchesterIn) return false;
  for (uint8_t end : t.early_end)
    if (end && (s.next == end ||
                (s.next + 1 == end && t.seg[s.next].what == kSegSecond)))
      return true;
  return false;
}

bool manchester_end(const ManchesterTiming &t, ManchesterState *s,
                    uint32_t space_so_far, Raw *out) {
  if ((s->phase != kManchesterAwaitEnd && !at_early_end(t, *s)) ||
      space_so_far < t.end_space)
    return false;
  *out = Raw{s->bits, s->count, false, s->start, fit_error(s->fit)};
  s->phase = kManchesterIdle;
  return true;
}

void manchester_encode(const ManchesterTiming &t, uint64_t bits, uint8_t count,
                       DurationWriter *w) {
  uint8_t i = 0;
  bool first_mark = false;
  for (uint8_t j = 0; j < t.n; j++) {
    const Segment &seg = t.seg[j];
    switch (seg.what) {
      case kSegSpace:
      case kSegMark:
        durations_add(w, seg.what == kSegMark, seg.us);
        break;
      case kSegFirst:
        if (i == count) return;  // a shorter frame's early end
        first_mark = ((bits >> (count - 1 - i++)) & 1) == t.mark_first_is_one;
        durations_add(w, first_mark, seg.us);
        break;
      case kSegSecond:
        durations_add(w, !first_mark, seg.us);
        break;
    }
  }
}

}  // namespace ir::codec
