// SPDX-License-Identifier: GPL-2.0-only
// The pulse-distance and pulse-width engine: NEC, Sanyo, JVC, Sony, Sharp
// and RC-MM frames, read and played from their protocols' timing.
#include "engines.h"

namespace ir::codec {

// Tolerances, in percent of the nominal length.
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
// Lengths that lie close together (RC-MM's spaces, 167 us apart) must each
// be near their own nominal length, not merely nearer it than another: a
// length between two reads as neither, rather than as a wrong code. Near:
// off by about the jitter such a protocol is held to; pulses may still run
// long as others may, spaces be short by a receiver's late release (up to
// 80 us).
constexpr uint32_t kCloseLo = 87, kCloseHi = 113;
constexpr uint32_t kCloseShiftUs = 80;

static bool close_pulse(uint32_t us, uint32_t nominal, uint32_t hi) {
  return at_least(us, nominal, kCloseLo) && at_most(us, nominal, hi);
}

static bool close_space(uint32_t us, uint32_t nominal) {
  return (at_least(us, nominal, kCloseLo) || us + kCloseShiftUs >= nominal) &&
         at_most(us, nominal, kCloseHi);
}

enum PulseDistancePhase : uint8_t {
  pulse_distance_idle,
  pulse_distance_header_space,
  pulse_distance_symbol_pulse,
  pulse_distance_symbol_space,
  pulse_distance_repeat_pulse
};

// Found with a count of leading zeros (one instruction on MIPS32): it is
// asked at every symbol, where a loop over 64 bits cost the decoder most of
// its time on the router.
static uint8_t max_count(uint64_t counts) {
  uint32_t hi = uint32_t(counts >> 32), lo = uint32_t(counts);
  if (hi != 0) return uint8_t(63 - __builtin_clz(hi));
  return lo != 0 ? uint8_t(31 - __builtin_clz(lo)) : 0;
}

// The symbol whose nominal length is nearest; -1 outside the alphabet's
// window, or (close timings) not near that symbol's length.
static int classify(const PulseDistanceTiming &t, uint32_t us, bool pulse,
                    uint32_t lo, uint32_t hi) {
  if (!at_least(us, t.symbol[0], lo) ||
      !at_most(us, t.symbol[t.symbols - 1], hi))
    return -1;
  int i = 0;
  while (i + 1 < t.symbols && longer(us, t.symbol[i], t.symbol[i + 1], pulse))
    i++;
  if (t.close && !(pulse ? close_pulse(us, t.symbol[i], kWidthHi)
                         : close_space(us, t.symbol[i])))
    return -1;
  return i;
}

void pulse_distance_reset(PulseDistanceState *s) {
  *s = PulseDistanceState{pulse_distance_idle, 0, false, 0, kNoLead, 0, {}};
}

static void pulse_distance_fail(PulseDistanceState *s, uint32_t lead) {
  s->phase = pulse_distance_idle;
  s->lead = lead;
}

// Takes the symbol read from us, of a pulse or a space.
static bool pulse_distance_push(const PulseDistanceTiming &t,
                                PulseDistanceState *s, int value, uint32_t us) {
  if (value < 0 || s->count >= max_count(t.counts)) return false;
  fit_add(&s->fit, us, t.symbol[value]);
  if (t.msb_first)
    s->bits = s->bits << t.symbol_bits | uint64_t(value);
  else
    s->bits |= uint64_t(value) << (s->count * t.symbol_bits);
  s->count++;
  return true;
}

void pulse_distance_pulse(const PulseDistanceTiming &t, PulseDistanceState *s,
                          uint32_t us, uint64_t now) {
  switch (s->phase) {
    case pulse_distance_idle:
      s->count = 0;
      s->bits = 0;
      s->repeat_code = false;
      s->start = now;
      s->fit = Fit{};
      if (s->lead < t.min_lead) return;
      if (t.header_pulse) {
        if (t.close
                ? close_pulse(us, t.header_pulse, kHeaderPulseHi)
                : within(us, t.header_pulse, kHeaderPulseLo, kHeaderPulseHi)) {
          s->phase = pulse_distance_header_space;
          fit_add(&s->fit, us, t.header_pulse);
        }
        return;
      }
      break;
    case pulse_distance_symbol_pulse:
      break;
    case pulse_distance_repeat_pulse:
      s->repeat_code = true;
      break;
    default:
      pulse_distance_fail(s, 0);
      return;
  }
  if (t.width && !s->repeat_code
          ? !pulse_distance_push(t, s,
                                 classify(t, us, true, kWidthLo, kWidthHi), us)
          : !(t.close ? close_pulse(us, t.pulse, kPulseHi)
                      : within(us, t.pulse, kPulseLo, kPulseHi))) {
    pulse_distance_fail(s, 0);
    return;
  }
  if (!t.width || s->repeat_code) fit_add(&s->fit, us, t.pulse);
  s->phase = pulse_distance_symbol_space;
}

void pulse_distance_space(const PulseDistanceTiming &t, PulseDistanceState *s,
                          uint32_t us) {
  switch (s->phase) {
    case pulse_distance_idle:
      s->lead = us;
      return;
    case pulse_distance_header_space:
      if (t.close ? close_space(us, t.header_space)
                  : within(us, t.header_space, kHeaderSpaceLo,
                           t.width ? kFixedSpaceHi : kHeaderSpaceHi)) {
        s->phase = pulse_distance_symbol_pulse;
        fit_add(&s->fit, us, t.header_space);
      } else if (t.repeat_space &&
                 within(us, t.repeat_space, kRepeatSpaceLo, kHeaderSpaceHi)) {
        s->phase = pulse_distance_repeat_pulse;
        fit_add(&s->fit, us, t.repeat_space);
      } else {
        pulse_distance_fail(s, us);
      }
      return;
    case pulse_distance_symbol_space:
      if (s->repeat_code) {
        pulse_distance_fail(s, us);
      } else if (t.width) {
        if (!within(us, t.space, kFixedSpaceLo, kFixedSpaceHi)) {
          pulse_distance_fail(s, us);
          return;
        }
        fit_add(&s->fit, us, t.space);
        s->phase = pulse_distance_symbol_pulse;
      } else if (pulse_distance_push(
                     t, s, classify(t, us, false, kSpaceLo, kSpaceHi), us)) {
        s->phase = pulse_distance_symbol_pulse;
      } else {
        pulse_distance_fail(s, us);
      }
      return;
    default:
      pulse_distance_fail(s, us);
  }
}

bool pulse_distance_end(const PulseDistanceTiming &t, PulseDistanceState *s,
                        uint32_t space_so_far, Raw *out) {
  if (s->phase != pulse_distance_symbol_space || space_so_far < t.end_space ||
      !(s->repeat_code || ((t.counts >> s->count) & 1)))
    return false;
  *out = Raw{s->bits, s->count, s->repeat_code, s->start, fit_error(s->fit)};
  s->phase = pulse_distance_idle;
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
