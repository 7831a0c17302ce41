// SPDX-License-Identifier: GPL-2.0-only
// The Manchester engine: RC-5 and RC-6 frames, read and played from their
// protocols' timing.
#include "engines.h"

namespace ir::codec {

// Tolerances, in percent of the nominal length: pulses may run long (a
// transmitter's stretched bursts, a receiver's slow release), spaces short by
// the same cause. Halves lie one or two half-bits apart, so the windows are
// narrower than the pulse-distance engine's.
constexpr uint32_t kHalfMarkLo = 70, kHalfMarkHi = 145;
constexpr uint32_t kHalfSpaceLo = 70, kHalfSpaceHi = 135;

enum ManchesterPhase : uint8_t {
  manchester_idle,
  manchester_in,
  manchester_await_end
};

void manchester_reset(ManchesterState *s) {
  *s = ManchesterState{manchester_idle, 0, 0, 0, kNoLead, 0, {}};
}

static void manchester_fail(ManchesterState *s, uint32_t lead) {
  s->phase = manchester_idle;
  s->lead = lead;
}

static bool fixed(Seg what) { return what == seg_space || what == seg_mark; }

static void manchester_record(const ManchesterTiming &t, ManchesterState *s,
                              bool mark) {
  s->bits = s->bits << 1 | uint64_t(mark == t.mark_first_is_one);
  s->count++;
}

// Whether nothing but space is left of the frame from segment next on, the
// second half of the bit just decided included.
static bool only_space_left(const ManchesterTiming &t, uint8_t next) {
  for (uint8_t k = next; k < t.n; k++)
    if (!(t.seg[k].what == seg_space ||
          (t.seg[k].what == seg_second && k == next)))
      return false;
  return true;
}

// Takes an interval as nominal us long; decides_next: it covered the first
// half of the next data bit too (at segment k).
static void manchester_take(const ManchesterTiming &t, ManchesterState *s,
                            bool mark, uint32_t us, uint32_t nominal,
                            bool decides_next, uint8_t k) {
  if (decides_next) manchester_record(t, s, mark);
  fit_add(&s->fit, us, nominal);
  s->next = decides_next ? k + 1 : k;
  if (mark && only_space_left(t, s->next)) s->phase = manchester_await_end;
}

// One interval of the frame: it covers the segment it starts at, every
// following fixed segment of its level, and perhaps the first half of the
// next data bit (which it then decides); the nearer total wins. Where both
// totals fit (two and three half-bits at RC-6's trailer, RC-5X's pause) and
// fork is free, fork follows the other reading: the better fit wins at the
// end.
static bool manchester_step(const ManchesterTiming &t, ManchesterState *s,
                            bool mark, uint32_t us, ManchesterState *fork) {
  uint8_t j = s->next;
  if (j >= t.n) return false;
  Seg what = t.seg[j].what;
  if (what == seg_second) {
    bool first_mark = (s->bits & 1) == t.mark_first_is_one;
    if (mark == first_mark) return false;
  } else if (fixed(what) && (what == seg_mark) != mark) {
    return false;
  }
  if (what == seg_first) manchester_record(t, s, mark);
  uint32_t total = t.seg[j].us;
  uint8_t k = j + 1;
  while (k < t.n && fixed(t.seg[k].what) && (t.seg[k].what == seg_mark) == mark)
    total += t.seg[k++].us;
  uint32_t lo = mark ? kHalfMarkLo : kHalfSpaceLo;
  uint32_t hi = mark ? kHalfMarkHi : kHalfSpaceHi;
  if (k >= t.n || t.seg[k].what != seg_first) {
    if (!within(us, total, lo, hi)) return false;
    manchester_take(t, s, mark, us, total, false, k);
    return true;
  }
  uint32_t with_next = total + t.seg[k].us;
  bool take_longer = longer(us, total, with_next, mark);
  if (take_longer ? !at_most(us, with_next, hi) : !at_least(us, total, lo))
    return false;
  if (fork && fork->phase == manchester_idle && within(us, total, lo, hi) &&
      within(us, with_next, lo, hi)) {
    *fork = *s;
    manchester_take(t, fork, mark, us, take_longer ? total : with_next,
                    !take_longer, k);
  }
  manchester_take(t, s, mark, us, take_longer ? with_next : total, take_longer,
                  k);
  return true;
}

void manchester_pulse(const ManchesterTiming &t, ManchesterState *s,
                      ManchesterState *fork, uint32_t us, uint64_t now) {
  if (s->phase == manchester_idle) {
    // A fork only follows a frame its engine started.
    if (!fork || s->lead < t.min_lead) return;
    uint8_t j = 0;
    while (j < t.n && t.seg[j].what == seg_space) j++;
    *s = ManchesterState{manchester_in, j, 0, 0, 0, now, {}};
  } else if (s->phase != manchester_in) {
    manchester_fail(s, 0);
    return;
  }
  if (!manchester_step(t, s, true, us, fork)) manchester_fail(s, 0);
}

void manchester_space(const ManchesterTiming &t, ManchesterState *s,
                      ManchesterState *fork, uint32_t us) {
  if (s->phase == manchester_in && manchester_step(t, s, false, us, fork))
    return;
  manchester_fail(s, us);
}

bool manchester_end(const ManchesterTiming &t, ManchesterState *s,
                    uint32_t space_so_far, Raw *out) {
  if (s->phase != manchester_await_end || space_so_far < t.end_space)
    return false;
  *out = Raw{s->bits, s->count, false, s->start, fit_error(s->fit)};
  s->phase = manchester_idle;
  return true;
}

void manchester_encode(const ManchesterTiming &t, uint64_t bits, uint8_t count,
                       DurationWriter *w) {
  uint8_t i = 0;
  bool first_mark = false;
  for (uint8_t j = 0; j < t.n; j++) {
    const Segment &seg = t.seg[j];
    switch (seg.what) {
      case seg_space:
      case seg_mark:
        durations_add(w, seg.what == seg_mark, seg.us);
        break;
      case seg_first:
        first_mark = ((bits >> (count - 1 - i++)) & 1) == t.mark_first_is_one;
        durations_add(w, first_mark, seg.us);
        break;
      case seg_second:
        durations_add(w, !first_mark, seg.us);
        break;
    }
  }
}

}  // namespace ir::codec
