// SPDX-License-Identifier: GPL-2.0-only
// The decoder: every engine of protocol_list.h's readers side by side over
// one stream of intervals, and what their frames mean for a press.
#include "protocol.h"
#include "timings.h"
#include "vorit_ir.h"

namespace ir {

using namespace codec;

namespace {

// An engine's timing and what its frames mean.
template <typename Timing>
struct Engine {
  const Timing *timing;
  CandidateOf frame;
};
#define VORIT_IR_ENGINE(timing, frame) {&timing, frame},
constexpr Engine<PulseDistanceTiming> kPulseDistance[] = {
    VORIT_IR_PULSE_DISTANCE_READERS(VORIT_IR_ENGINE)};
constexpr Engine<ManchesterTiming> kManchester[] = {
    VORIT_IR_MANCHESTER_READERS(VORIT_IR_ENGINE)};
#undef VORIT_IR_ENGINE
constexpr size_t kPulseDistanceCount =
    sizeof kPulseDistance / sizeof kPulseDistance[0];
constexpr size_t kManchesterCount = sizeof kManchester / sizeof kManchester[0];
// Every engine (and Manchester fork) could complete on one interval; none is
// lost.
constexpr size_t kQueue = kPulseDistanceCount + 2 * kManchesterCount;
// The receiver's ceiling: a clock step or a silence of 16 s or more.
constexpr uint32_t kTimeout = VORIT_SAMPLE_TIMEOUT;

// Each engine state has a bit in Decoder::busy, so that an interval only
// reaches the engines that are reading a frame, in this order: the
// pulse-distance engines, then per Manchester engine its fork before the
// engine itself (the engine may fork on the interval the fork has just
// taken).
constexpr unsigned kFirstManchesterBit = kPulseDistanceCount;
constexpr unsigned fork_bit(size_t i) { return kFirstManchesterBit + 2 * i; }
constexpr unsigned manchester_bit(size_t i) { return fork_bit(i) + 1; }
static_assert(kQueue <= 32, "a bit per engine state in a uint32_t");

// Engine states by a length they need: the distinct lengths, shortest
// first, each with every state whose length is that or less, so that an
// interval's class costs a comparison per length it reaches.
struct ByLength {
  uint16_t us[kQueue];
  uint32_t reach[kQueue];
  uint8_t n;
};

void add_by_length(ByLength *b, uint16_t us, uint32_t bits) {
  size_t k = 0;
  while (k < b->n && b->us[k] < us) k++;
  if (k == b->n || b->us[k] != us) {
    for (size_t j = b->n++; j > k; j--) {
      b->us[j] = b->us[j - 1];
      b->reach[j] = b->reach[j - 1];
    }
    b->us[k] = us;
    b->reach[k] = k ? b->reach[k - 1] : 0;
  }
  for (; k < b->n; k++) b->reach[k] |= bits;
}

// The states whose length is us or less.
VORIT_IR_HOT uint32_t reached(const ByLength &b, uint32_t us) {
  size_t k = 0;
  while (k < b.n && us >= b.us[k]) k++;
  return k ? b.reach[k - 1] : 0;
}

struct Last {
  bool valid;
  Protocol protocol;
  bool toggle;
  uint32_t scancode;
  uint64_t end;
};

}  // namespace

struct Decoder {
  PulseDistanceState pulse_distance[kPulseDistanceCount];
  ManchesterState manchester[kManchesterCount];
  ManchesterState manchester_fork[kManchesterCount];
  // The engines, as the feed functions take them.
  PulseDistanceEngine pulse_distance_engine[kPulseDistanceCount];
  const ManchesterTiming *manchester_timing[kManchesterCount];
  uint32_t busy;  // the engine states that are not idle
  // An idle engine is only woken by a pulse after the space that must lead
  // its frames, and a busy one only ends a frame after its end space.
  ByLength starters;
  ByLength enders;
  FrameMemory memory;
  uint64_t now;  // microseconds of input so far
  // Spaces merge until the next pulse: the engines see their whole length.
  bool in_space;
  bool paused;  // decoder_flush: the space in progress is of unknown length
  bool after_pulse;
  uint32_t space;
  uint64_t space_start;
  Last last;
  // The engines whose frames have a pause in mid-frame (Samsung-36's), and
  // a frame held while one of them reads on through the pause a longer
  // frame that began with it: no frame is read out of the start of a
  // longer one.
  uint32_t pausers;
  bool held_valid;
  Candidate held;
  uint64_t held_end;
  Decoded queue[kQueue];
  uint8_t head, count;
};
static_assert(sizeof(Decoder) <= sizeof(DecoderStorage));
static_assert(alignof(Decoder) <= 8);

namespace {

// The lowest bit set in *m, taken out of it.
unsigned take_lowest(uint32_t *m) {
  unsigned bit = unsigned(__builtin_ctz(*m));
  *m &= *m - 1;
  return bit;
}

// Idle engines are idle already: a frame's start sets up all their state.
void reset_engines(Decoder *d) {
  for (uint32_t m = d->busy; m;) {
    unsigned bit = take_lowest(&m);
    if (bit < kFirstManchesterBit) {
      pulse_distance_reset(&d->pulse_distance[bit]);
      continue;
    }
    size_t i = (bit - kFirstManchesterBit) / 2;
    manchester_reset(bit == fork_bit(i) ? &d->manchester_fork[i]
                                        : &d->manchester[i]);
  }
  d->busy = 0;
}

void forget(Decoder *d) {
  reset_engines(d);
  d->held_valid = false;
  d->memory = FrameMemory{};
  d->last.valid = false;
}

constexpr uint32_t mask_of(unsigned n) { return uint32_t{1} << n; }
constexpr uint32_t kPulseDistanceBits = mask_of(kPulseDistanceCount) - 1;

// Sets or clears the bit of an engine state.
void mark(uint32_t *busy, unsigned n, bool is_busy) {
  *busy = is_busy ? *busy | mask_of(n) : *busy & ~mask_of(n);
}

// Feeds a space (space_us) to the busy states of space_visit, then a pulse
// to those still busy and the idle ones of start, and keeps their bits.
VORIT_IR_HOT void feed(Decoder *d, uint32_t space_visit, uint32_t space_us,
                       uint32_t start, uint32_t us, uint64_t now) {
  uint32_t visit = space_visit | start;
  uint32_t busy = 0;
  // Within a Manchester frame no pulse-distance engine is reading: no call.
  if (visit & kPulseDistanceBits)
    busy = pulse_distance_feed(d->pulse_distance_engine, d->pulse_distance,
                               space_visit & kPulseDistanceBits, space_us,
                               start & kPulseDistanceBits, us, now);
  if (visit >> kFirstManchesterBit)
    busy |=
        manchester_feed(d->manchester_timing, d->manchester, d->manchester_fork,
                        space_visit >> kFirstManchesterBit, space_us,
                        start >> kFirstManchesterBit, us, now)
        << kFirstManchesterBit;
  d->busy = busy;
}

bool same_group(Protocol a, Protocol b) { return row(a).group == row(b).group; }

void push(Decoder *d, Protocol p, uint32_t scancode, bool toggle, bool repeat) {
  if (d->count == kQueue) return;
  d->queue[(d->head + d->count++) % kQueue] =
      Decoded{p, scancode, toggle, repeat};
}

// How long after a frame the next one still belongs to the same press.
uint64_t repeat_window(Protocol p) {
  const ProtocolRow &r = row(p);
  uint32_t longest = r.period_us > r.gap_us ? r.period_us : r.gap_us;
  return uint64_t{longest} * 5 / 4;
}

// Whether the frame follows the last one within its repetition period.
bool near_last(const Decoder *d, const Candidate &f) {
  const Last &last = d->last;
  return last.valid && f.start >= last.end &&
         f.start - last.end <= repeat_window(last.protocol);
}

// Whether a frame that only repeats the press before (a repeat code, a
// JVC repeat) has one to continue; whole frames always stand.
bool continues(const Decoder *d, const Candidate &f) {
  const Last &last = d->last;
  switch (f.kind) {
    case Kind::kRepeatCode:
      return near_last(d, f) && same_group(last.protocol, f.protocol);
    case Kind::kRepeatFrame:
      return near_last(d, f) && last.protocol == f.protocol &&
             last.scancode == f.scancode;
    default:
      return true;
  }
}

void accept(Decoder *d, const Candidate &f, uint64_t end) {
  Last &last = d->last;
  if (f.kind == Kind::kFull) {
    push(d, f.protocol, f.scancode, f.toggle,
         near_last(d, f) && last.protocol == f.protocol &&
             last.scancode == f.scancode && last.toggle == f.toggle);
    last = Last{true, f.protocol, f.toggle, f.scancode, end};
    return;
  }
  if (!continues(d, f)) return;
  push(d, last.protocol, last.scancode, last.toggle, true);
  last.end = end;
}

// Whether the engine state of bit ends a frame with the space so far, and
// what it means.
bool end_of(Decoder *d, unsigned bit, Candidate *out) {
  Raw raw;
  bool ended;
  CandidateOf frame;
  if (bit < kFirstManchesterBit) {
    PulseDistanceState *s = &d->pulse_distance[bit];
    ended = pulse_distance_end(*kPulseDistance[bit].timing, s, d->space, &raw);
    mark(&d->busy, bit, pulse_distance_busy(*s));
    frame = kPulseDistance[bit].frame;
  } else {
    size_t i = (bit - kFirstManchesterBit) / 2;
    ManchesterState *s =
        bit == fork_bit(i) ? &d->manchester_fork[i] : &d->manchester[i];
    ended = manchester_end(*kManchester[i].timing, s, d->space, &raw);
    mark(&d->busy, bit, manchester_busy(*s));
    frame = kManchester[i].frame;
  }
  return ended && frame(raw, &d->memory, out);
}

// Whether an engine reads, through its frame's pause, a frame that began at
// start, and may still complete it: the space so far is one it may take.
bool longer_frame_busy(const Decoder *d, uint64_t start) {
  uint32_t space = d->in_space ? d->space : 0;
  for (uint32_t m = d->busy & d->pausers; m;) {
    unsigned bit = take_lowest(&m);
    const PulseDistanceState &s = d->pulse_distance[bit];
    const PulseDistanceEngine &e = d->pulse_distance_engine[bit];
    uint8_t pause_after = e.timing->pause_after;
    uint32_t longest = s.count == pause_after ? e.pause.hi : e.alphabet.hi;
    if (s.start == start && s.count >= pause_after && space <= longest)
      return true;
  }
  return false;
}

void release(Decoder *d) {
  if (!d->held_valid) return;
  d->held_valid = false;
  accept(d, d->held, d->held_end);
}

// A frame waits while a longer one that began with it may still complete,
// which then takes its place.
void settle(Decoder *d, const Candidate &f, uint64_t end) {
  if (d->held_valid && d->held.start == f.start) d->held_valid = false;
  if ((d->busy & d->pausers) && longer_frame_busy(d, f.start)) {
    release(d);
    d->held = f;
    d->held_end = end;
    d->held_valid = true;
    return;
  }
  accept(d, f, end);
}

// The held frame stands once no longer one may take its place: checked at
// pulses, where a rival's frame fails, and at the end of input.
VORIT_IR_HOT void release_if_alone(Decoder *d) {
  if (d->held_valid && !longer_frame_busy(d, d->held.start)) release(d);
}

// Frames complete once the silence after them shows (can_end: the busy
// states whose end space it has reached). Where two protocols read the
// same intervals (an RC-5 frame of zeros, its spaces cut short, passes for
// Sony's), the better fit is the frame; of two as good, the first:
// pulse-distance engines in order, each Manchester engine before its fork.
void end_frames(Decoder *d, uint32_t can_end) {
  Candidate done[kQueue];
  size_t n = 0;
  for (uint32_t m = can_end; m;) {
    unsigned bit = unsigned(__builtin_ctz(m));
    if (bit >= kFirstManchesterBit && (bit - kFirstManchesterBit) % 2 == 0 &&
        (m & mask_of(bit + 1)))
      bit++;  // the engine before its fork
    m &= ~mask_of(bit);
    // A repeat with nothing to continue is no rival of whole frames.
    if (end_of(d, bit, &done[n]) && continues(d, done[n])) n++;
  }
  for (size_t i = 0; i < n; i++) {
    bool best = true;
    for (size_t j = 0; j < n && best; j++)
      best = j == i || done[j].start != done[i].start ||
             done[i].error < done[j].error ||
             (done[i].error == done[j].error && i < j);
    if (best) settle(d, done[i], d->space_start);
  }
}

VORIT_IR_HOT void end_check(Decoder *d) {
  if (d->busy != 0) {
    uint32_t can_end = d->busy & reached(d->enders, d->space);
    if (can_end != 0) end_frames(d, can_end);
  }
}

VORIT_IR_HOT void begin_space(Decoder *d) {
  if (d->in_space) return;
  d->in_space = true;
  d->space = 0;
  d->space_start = d->now;
}

VORIT_IR_HOT bool pop(Decoder *d, Decoded *out) {
  if (d->count == 0) return false;
  *out = d->queue[d->head];
  d->head = (d->head + 1) % kQueue;
  d->count--;
  return true;
}

}  // namespace

Decoder *decoder_init(DecoderStorage *storage) {
  Decoder *d = reinterpret_cast<Decoder *>(storage->bytes);
  *d = Decoder{};
  for (size_t i = 0; i < kPulseDistanceCount; i++) {
    const PulseDistanceTiming &t = *kPulseDistance[i].timing;
    pulse_distance_prepare(t, &d->pulse_distance_engine[i]);
    add_by_length(&d->starters, t.min_lead, mask_of(unsigned(i)));
    add_by_length(&d->enders, t.end_space, mask_of(unsigned(i)));
    if (t.pause_after) d->pausers |= mask_of(unsigned(i));
  }
  for (size_t i = 0; i < kManchesterCount; i++) {
    const ManchesterTiming &t = *kManchester[i].timing;
    d->manchester_timing[i] = &t;
    if (!t.borrows)
      add_by_length(&d->starters, t.min_lead, mask_of(manchester_bit(i)));
    add_by_length(&d->enders, t.end_space,
                  mask_of(manchester_bit(i)) | mask_of(fork_bit(i)));
  }
  decoder_reset(d);
  return d;
}

void decoder_reset(Decoder *d) {
  forget(d);
  d->in_space = false;
  d->paused = false;
  d->after_pulse = false;
  d->space = 0;
  d->head = d->count = 0;
}

bool decoder_feed(Decoder *d, bool pulse, uint32_t us, Decoded *out) {
  if (!pulse) {
    begin_space(d);
    d->after_pulse = false;
    d->space = us > kTimeout - d->space ? kTimeout : d->space + us;
    d->now += us;
    end_check(d);
    if (d->space >= kTimeout) {
      release(d);
      forget(d);
    }
    return pop(d, out);
  }
  // A pulse of no length is no pulse: the spaces around it are one.
  if (us == 0) return pop(d, out);
  uint32_t lead = kNoLead;
  // The busy states take the space before the pulse (none: the pulse).
  uint32_t space_visit = 0, carried = d->busy;
  if (d->in_space) {
    lead = d->paused ? kTimeout : d->space;
    space_visit = carried;
    carried = 0;
    d->in_space = false;
    d->paused = false;
  } else if (d->after_pulse) {
    // Two pulses in a row: an edge went missing.
    reset_engines(d);
    carried = 0;
  }
  d->after_pulse = true;
  uint64_t start = d->now;
  d->now += us;
  if (us >= kTimeout) {
    forget(d);
    return pop(d, out);
  }
  feed(d, space_visit, lead, carried | reached(d->starters, lead), us, start);
  release_if_alone(d);
  return pop(d, out);
}

bool decoder_next(Decoder *d, Decoded *out) { return pop(d, out); }

bool decoder_flush(Decoder *d, Decoded *out) {
  begin_space(d);
  d->paused = true;
  uint32_t space = d->space;
  d->space = kTimeout;
  end_check(d);
  release(d);
  d->space = space;
  return pop(d, out);
}

}  // namespace ir
