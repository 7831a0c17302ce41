// SPDX-License-Identifier: GPL-2.0-only
#include "codec.h"

namespace ir::codec {

// ---- Writer ----

void writer_init(Writer *w, uint32_t *out, size_t cap) {
  *w = Writer{out, cap, 0, false, false};
}

void writer_add(Writer *w, bool pulse, uint32_t us) {
  if (us == 0 || (w->n == 0 && !pulse)) return;
  if (w->n > 0 && w->last_pulse == pulse) {
    w->out[w->n - 1] += us;
    return;
  }
  if (w->n == w->cap) {
    w->overflow = true;
    return;
  }
  w->out[w->n++] = us;
  w->last_pulse = pulse;
}

size_t writer_finish(Writer *w) {
  if (w->n > 0 && !w->last_pulse) w->n--;
  return w->overflow ? 0 : w->n;
}

// ---- Tolerances of both engines, in percent of the nominal length ----
// Pulses may run long (a transmitter's stretched bursts, a receiver's slow
// release), spaces short by the same cause; both may be off by 20 % each.
constexpr uint32_t kHeaderPulseLo = 70, kHeaderPulseHi = 175;
constexpr uint32_t kHeaderSpaceLo = 70, kHeaderSpaceHi = 135;
constexpr uint32_t kRepeatSpaceLo = 60;
constexpr uint32_t kPulseLo = 50, kPulseHi = 200;
constexpr uint32_t kWidthLo = 65, kWidthHi = 160;
// Width coding's spaces carry no data: held closer, so that frames of other
// protocols (RC-5's 889 us halves) are not read as Sony's 600 us spaces.
constexpr uint32_t kFixedSpaceLo = 65, kFixedSpaceHi = 125;
constexpr uint32_t kSpaceLo = 40, kSpaceHi = 135;
// Manchester halves: one or two half-bits apart, so narrower.
constexpr uint32_t kHalfMarkLo = 70, kHalfMarkHi = 145;
constexpr uint32_t kHalfSpaceLo = 70, kHalfSpaceHi = 135;

// ---- Pulse-distance and pulse-width engine ----

enum PdPhase : uint8_t {
  pd_idle,
  pd_header_space,
  pd_symbol_pulse,
  pd_symbol_space,
  pd_repeat_pulse
};
constexpr uint32_t kNoLead = 0xFFFFFFFF;

static uint8_t max_count(uint64_t counts) {
  uint8_t n = 0;
  for (uint8_t i = 0; i < 64; i++)
    if ((counts >> i) & 1) n = i;
  return n;
}

// Whether us reads as the longer of two nominal lengths. Spaces split where
// both are off by the same fraction (the harmonic mean), which also leaves
// room for spaces cut short. Pulses, which run long, split halfway, or lower
// where the longer one could no longer be 20 % short.
static bool longer(uint32_t us, uint32_t shorter, uint32_t longer, bool pulse) {
  if (pulse) return 2 * us >= shorter + longer || at_least(us, longer, 80);
  return uint64_t{us} * (shorter + longer) >= 2 * uint64_t{shorter} * longer;
}

// The symbol whose nominal length is nearest; -1 outside the alphabet's
// window.
static int classify(const PdSpec &spec, uint32_t us, bool pulse, uint32_t lo,
                    uint32_t hi) {
  if (!at_least(us, spec.symbol[0], lo) ||
      !at_most(us, spec.symbol[spec.symbols - 1], hi))
    return -1;
  for (int i = 0; i + 1 < spec.symbols; i++)
    if (!longer(us, spec.symbol[i], spec.symbol[i + 1], pulse)) return i;
  return spec.symbols - 1;
}

void pd_reset(PdState *s) {
  *s = PdState{pd_idle, 0, false, 0, kNoLead, 0, {}};
}

static void pd_fail(PdState *s, uint32_t lead) {
  s->phase = pd_idle;
  s->lead = lead;
}

// Takes the symbol read from us, of a pulse or a space.
static bool pd_push(const PdSpec &spec, PdState *s, int value, uint32_t us) {
  if (value < 0 || s->count >= max_count(spec.counts)) return false;
  fit_add(&s->fit, us, spec.symbol[value]);
  if (spec.msb_first)
    s->bits = s->bits << spec.symbol_bits | uint64_t(value);
  else
    s->bits |= uint64_t(value) << (s->count * spec.symbol_bits);
  s->count++;
  return true;
}

void pd_pulse(const PdSpec &spec, PdState *s, uint32_t us, uint64_t now) {
  switch (s->phase) {
    case pd_idle:
      s->count = 0;
      s->bits = 0;
      s->repeat_code = false;
      s->start = now;
      s->fit = Fit{};
      if (s->lead < spec.min_lead) return;
      if (spec.header_pulse) {
        if (within(us, spec.header_pulse, kHeaderPulseLo, kHeaderPulseHi)) {
          s->phase = pd_header_space;
          fit_add(&s->fit, us, spec.header_pulse);
        }
        return;
      }
      break;
    case pd_symbol_pulse:
      break;
    case pd_repeat_pulse:
      s->repeat_code = true;
      break;
    default:
      pd_fail(s, 0);
      return;
  }
  if (spec.width && !s->repeat_code
          ? !pd_push(spec, s, classify(spec, us, true, kWidthLo, kWidthHi), us)
          : !within(us, spec.pulse, kPulseLo, kPulseHi)) {
    pd_fail(s, 0);
    return;
  }
  if (!spec.width || s->repeat_code) fit_add(&s->fit, us, spec.pulse);
  s->phase = pd_symbol_space;
}

void pd_space(const PdSpec &spec, PdState *s, uint32_t us) {
  switch (s->phase) {
    case pd_idle:
      s->lead = us;
      return;
    case pd_header_space:
      if (within(us, spec.header_space, kHeaderSpaceLo,
                 spec.width ? kFixedSpaceHi : kHeaderSpaceHi)) {
        s->phase = pd_symbol_pulse;
        fit_add(&s->fit, us, spec.header_space);
      } else if (spec.repeat_space && within(us, spec.repeat_space,
                                             kRepeatSpaceLo, kHeaderSpaceHi)) {
        s->phase = pd_repeat_pulse;
        fit_add(&s->fit, us, spec.repeat_space);
      } else {
        pd_fail(s, us);
      }
      return;
    case pd_symbol_space:
      if (s->repeat_code) {
        pd_fail(s, us);
      } else if (spec.width) {
        if (!within(us, spec.space, kFixedSpaceLo, kFixedSpaceHi)) {
          pd_fail(s, us);
          return;
        }
        fit_add(&s->fit, us, spec.space);
        s->phase = pd_symbol_pulse;
      } else if (pd_push(spec, s, classify(spec, us, false, kSpaceLo, kSpaceHi),
                         us)) {
        s->phase = pd_symbol_pulse;
      } else {
        pd_fail(s, us);
      }
      return;
    default:
      pd_fail(s, us);
  }
}

bool pd_end(const PdSpec &spec, PdState *s, uint32_t space_so_far, Raw *out) {
  if (s->phase != pd_symbol_space || space_so_far < spec.end_space ||
      !(s->repeat_code || ((spec.counts >> s->count) & 1)))
    return false;
  *out = Raw{s->bits, s->count, s->repeat_code, s->start, fit_error(s->fit)};
  s->phase = pd_idle;
  return true;
}

void pd_encode(const PdSpec &spec, uint64_t bits, uint8_t count, Writer *w) {
  if (spec.header_pulse) {
    writer_add(w, true, spec.header_pulse);
    writer_add(w, false, spec.header_space);
  }
  uint64_t mask = (1u << spec.symbol_bits) - 1;
  for (uint8_t i = 0; i < count; i++) {
    unsigned shift = spec.msb_first ? (count - 1 - i) * spec.symbol_bits
                                    : i * spec.symbol_bits;
    uint16_t symbol = spec.symbol[(bits >> shift) & mask];
    writer_add(w, true, spec.width ? symbol : spec.pulse);
    writer_add(w, false, spec.width ? spec.space : symbol);
  }
  if (!spec.width) writer_add(w, true, spec.pulse);
}

void pd_encode_repeat(const PdSpec &spec, Writer *w) {
  writer_add(w, true, spec.header_pulse);
  writer_add(w, false, spec.repeat_space);
  writer_add(w, true, spec.pulse);
}

// ---- Manchester engine ----

enum MPhase : uint8_t { m_idle, m_in, m_await_end };

void m_reset(MState *s) { *s = MState{m_idle, 0, 0, 0, kNoLead, 0, {}}; }

static void m_fail(MState *s, uint32_t lead) {
  s->phase = m_idle;
  s->lead = lead;
}

static bool fixed(Seg what) { return what == seg_space || what == seg_mark; }

static void m_record(const Layout &l, MState *s, bool mark) {
  s->bits = s->bits << 1 | uint64_t(mark == l.mark_first_is_one);
  s->count++;
}

// Whether nothing but space is left of the frame from segment next on, the
// second half of the bit just decided included.
static bool only_space_left(const Layout &l, uint8_t next) {
  for (uint8_t t = next; t < l.n; t++)
    if (!(l.seg[t].what == seg_space ||
          (l.seg[t].what == seg_second && t == next)))
      return false;
  return true;
}

// Takes an interval as nominal us long; decides_next: it covered the first
// half of the next data bit too (at segment k).
static void m_take(const Layout &l, MState *s, bool mark, uint32_t us,
                   uint32_t nominal, bool decides_next, uint8_t k) {
  if (decides_next) m_record(l, s, mark);
  fit_add(&s->fit, us, nominal);
  s->next = decides_next ? k + 1 : k;
  if (mark && only_space_left(l, s->next)) s->phase = m_await_end;
}

// One interval of the frame: it covers the segment it starts at, every
// following fixed segment of its level, and perhaps the first half of the
// next data bit (which it then decides); the nearer total wins. Where both
// totals fit (two and three half-bits at RC-6's trailer, RC-5X's pause) and
// fork is free, fork follows the other reading: the better fit wins at the
// end.
static bool m_step(const Layout &l, MState *s, bool mark, uint32_t us,
                   MState *fork) {
  uint8_t j = s->next;
  if (j >= l.n) return false;
  Seg what = l.seg[j].what;
  if (what == seg_second) {
    bool first_mark = (s->bits & 1) == l.mark_first_is_one;
    if (mark == first_mark) return false;
  } else if (fixed(what) && (what == seg_mark) != mark) {
    return false;
  }
  if (what == seg_first) m_record(l, s, mark);
  uint32_t total = l.seg[j].us;
  uint8_t k = j + 1;
  while (k < l.n && fixed(l.seg[k].what) && (l.seg[k].what == seg_mark) == mark)
    total += l.seg[k++].us;
  uint32_t lo = mark ? kHalfMarkLo : kHalfSpaceLo;
  uint32_t hi = mark ? kHalfMarkHi : kHalfSpaceHi;
  if (k >= l.n || l.seg[k].what != seg_first) {
    if (!within(us, total, lo, hi)) return false;
    m_take(l, s, mark, us, total, false, k);
    return true;
  }
  uint32_t with_next = total + l.seg[k].us;
  bool take_longer = longer(us, total, with_next, mark);
  if (take_longer ? !at_most(us, with_next, hi) : !at_least(us, total, lo))
    return false;
  if (fork && fork->phase == m_idle && within(us, total, lo, hi) &&
      within(us, with_next, lo, hi)) {
    *fork = *s;
    m_take(l, fork, mark, us, take_longer ? total : with_next, !take_longer, k);
  }
  m_take(l, s, mark, us, take_longer ? with_next : total, take_longer, k);
  return true;
}

void m_pulse(const Layout &l, MState *s, MState *fork, uint32_t us,
             uint64_t now) {
  if (s->phase == m_idle) {
    // A fork only follows a frame its engine started.
    if (!fork || s->lead < l.min_lead) return;
    uint8_t j = 0;
    while (j < l.n && l.seg[j].what == seg_space) j++;
    *s = MState{m_in, j, 0, 0, 0, now, {}};
  } else if (s->phase != m_in) {
    m_fail(s, 0);
    return;
  }
  if (!m_step(l, s, true, us, fork)) m_fail(s, 0);
}

void m_space(const Layout &l, MState *s, MState *fork, uint32_t us) {
  if (s->phase == m_in && m_step(l, s, false, us, fork)) return;
  m_fail(s, us);
}

bool m_end(const Layout &l, MState *s, uint32_t space_so_far, Raw *out) {
  if (s->phase != m_await_end || space_so_far < l.end_space) return false;
  *out = Raw{s->bits, s->count, false, s->start, fit_error(s->fit)};
  s->phase = m_idle;
  return true;
}

void m_encode(const Layout &l, uint64_t bits, uint8_t count, Writer *w) {
  uint8_t i = 0;
  bool first_mark = false;
  for (uint8_t j = 0; j < l.n; j++) {
    const Segment &seg = l.seg[j];
    switch (seg.what) {
      case seg_space:
      case seg_mark:
        writer_add(w, seg.what == seg_mark, seg.us);
        break;
      case seg_first:
        first_mark = ((bits >> (count - 1 - i++)) & 1) == l.mark_first_is_one;
        writer_add(w, first_mark, seg.us);
        break;
      case seg_second:
        writer_add(w, !first_mark, seg.us);
        break;
    }
  }
}

}  // namespace ir::codec
