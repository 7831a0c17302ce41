// SPDX-License-Identifier: GPL-2.0-only
// The protocols' table, encoder dispatch, and the decoder that runs every
// family's engine side by side over one stream of intervals.
#include "protocol.h"

#include <string.h>

#include "families.h"
#include "vorit_ir.h"

namespace ir {

using namespace codec;

namespace {

// Which protocols a repeat code may continue: NEC's repeat code follows
// Sanyo's frames too.
enum class Family : uint8_t { nec, rc5, rc6, sony, jvc, sharp, rcmm };

// Everything the codec knows of a protocol, its engines' timings aside.
struct Row {
  Protocol protocol;
  const char *name;
  Family family;
  Encoder encode;
  bool (*toggles)(uint32_t scancode);  // null: no toggle bit
  uint32_t gap_us;                     // the shortest silence between frames
  uint32_t period_us;  // start to start of repeated frames; 0: gap only
  // A header the period does not count: JVC's runs from the first data bit,
  // as the header-less repeats do.
  uint32_t header_us;
};
bool always_toggles(uint32_t) { return true; }

constexpr uint32_t kJvcHeader =
    kJvcTiming.header_pulse + kJvcTiming.header_space;
// clang-format off
constexpr Row kRows[] = {
    {Protocol::nec,        "nec",        Family::nec,   nec_encode,   nullptr,         20000, 108000, 0},
    {Protocol::nec_x,      "nec-x",      Family::nec,   nec_encode,   nullptr,         20000, 108000, 0},
    {Protocol::nec_32,     "nec-32",     Family::nec,   nec_encode,   nullptr,         20000, 108000, 0},
    {Protocol::rc_5,       "rc-5",       Family::rc5,   rc5_encode,   always_toggles,  50000, 113778, 0},
    {Protocol::rc_5x_20,   "rc-5x-20",   Family::rc5,   rc5_encode,   always_toggles,  50000, 113778, 0},
    {Protocol::rc_6_0,     "rc-6-0",     Family::rc6,   rc6_encode,   always_toggles,  20000, 107000, 0},
    {Protocol::rc_6_6a_20, "rc-6-6a-20", Family::rc6,   rc6_encode,   always_toggles,  20000, 107000, 0},
    {Protocol::rc_6_6a_24, "rc-6-6a-24", Family::rc6,   rc6_encode,   always_toggles,  20000, 107000, 0},
    {Protocol::rc_6_6a_32, "rc-6-6a-32", Family::rc6,   rc6_encode,   always_toggles,  20000, 107000, 0},
    {Protocol::rc_6_mce,   "rc-6-mce",   Family::rc6,   rc6_encode,   always_toggles,  20000, 107000, 0},
    {Protocol::sony_12,    "sony-12",    Family::sony,  sony_encode,  nullptr,          6000,  45000, 0},
    {Protocol::sony_15,    "sony-15",    Family::sony,  sony_encode,  nullptr,          6000,  45000, 0},
    {Protocol::sony_20,    "sony-20",    Family::sony,  sony_encode,  nullptr,          6000,  45000, 0},
    {Protocol::jvc,        "jvc",        Family::jvc,   jvc_encode,   nullptr,         20000,  55000, kJvcHeader},
    {Protocol::sanyo,      "sanyo",      Family::nec,   sanyo_encode, nullptr,         20000, 108000, 0},
    {Protocol::sharp,      "sharp",      Family::sharp, sharp_encode, nullptr,         40000,      0, 0},
    {Protocol::rc_mm_12,   "rc-mm-12",   Family::rcmm,  rcmm_encode,  nullptr,         10000,  28000, 0},
    {Protocol::rc_mm_24,   "rc-mm-24",   Family::rcmm,  rcmm_encode,  nullptr,         10000,  28000, 0},
    {Protocol::rc_mm_32,   "rc-mm-32",   Family::rcmm,  rcmm_encode,  rcmm32_toggles,  10000,  28000, 0},
};
// clang-format on
static_assert(sizeof kRows / sizeof kRows[0] == kProtocolCount);
constexpr bool rows_in_order() {
  for (size_t i = 0; i < kProtocolCount; i++)
    if (kRows[i].protocol != Protocol(i)) return false;
  return true;
}
static_assert(rows_in_order(), "kRows is indexed by Protocol");

bool valid(Protocol p) { return size_t(p) < kProtocolCount; }
const Row &row(Protocol p) { return kRows[size_t(p)]; }

size_t encode_any(Protocol p, uint32_t scancode, bool toggle, bool repeat,
                  uint32_t *out, size_t cap) {
  if (!valid(p)) return 0;
  DurationWriter w;
  durations_begin(&w, out, cap);
  if (!row(p).encode(p, scancode, toggle, repeat, &w)) return 0;
  return durations_finish(&w);
}

}  // namespace

const char *protocol_name(Protocol p) {
  return valid(p) ? row(p).name : "unknown";
}

bool protocol_from_name(const char *name, Protocol *out) {
  for (const Row &r : kRows)
    if (strcmp(name, r.name) == 0) {
      *out = r.protocol;
      return true;
    }
  return false;
}

bool has_toggle(Protocol p, uint32_t scancode) {
  return valid(p) && row(p).toggles && row(p).toggles(scancode);
}

size_t encode(Protocol p, uint32_t scancode, bool toggle, uint32_t *out,
              size_t cap) {
  return encode_any(p, scancode, toggle, false, out, cap);
}

size_t encode_repeat(Protocol p, uint32_t scancode, bool toggle, uint32_t *out,
                     size_t cap) {
  return encode_any(p, scancode, toggle, true, out, cap);
}

uint32_t frame_gap_us(Protocol p) { return valid(p) ? row(p).gap_us : 0; }

uint32_t gap_after_us(Protocol p, const uint32_t *frame, size_t n) {
  if (!valid(p)) return 0;
  const Row &r = row(p);
  uint64_t total = 0;
  for (size_t i = 0; i < n; i++) total += frame[i];
  if (r.header_us && n > 2 && frame[0] + frame[1] == r.header_us)
    total -= r.header_us;
  if (total + r.gap_us < r.period_us) return r.period_us - uint32_t(total);
  return r.gap_us;
}

// ---- Decoding ----

namespace {

// An engine's timing and what its frames mean.
template <typename Timing>
struct Engine {
  const Timing *timing;
  CandidateOf frame;
};
// clang-format off
constexpr Engine<PulseDistanceTiming> kPulseDistance[] = {
    {&kNecTiming,       nec_frame},
    {&kSanyoTiming,     sanyo_frame},
    {&kJvcTiming,       jvc_frame},
    {&kJvcRepeatTiming, jvc_repeat_frame},
    {&kSonyTiming,      sony_frame},
    {&kSharpTiming,     sharp_frame},
    {&kRcmmTiming,      rcmm_frame},
};
constexpr Engine<ManchesterTiming> kManchester[] = {
    {&kRc5Timing,      rc5_frame},
    {&kRc5xTiming,     rc5x_frame},
    {&kRc6Mode0Timing, rc6_frame},
    {&kRc6A20Timing,   rc6_frame},
    {&kRc6A24Timing,   rc6_frame},
    {&kRc6A32Timing,   rc6_frame},
};
// clang-format on
constexpr size_t kPulseDistanceCount =
    sizeof kPulseDistance / sizeof kPulseDistance[0];
constexpr size_t kManchesterCount = sizeof kManchester / sizeof kManchester[0];
// Every engine (and Manchester fork) could complete on one interval; none is
// lost.
constexpr size_t kQueue = kPulseDistanceCount + 2 * kManchesterCount;
// The receiver's ceiling: a clock step or a silence of 16 s or more.
constexpr uint32_t kTimeout = VORIT_SAMPLE_TIMEOUT;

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
  Families families;
  uint64_t now;  // microseconds of input so far
  // Spaces merge until the next pulse: the engines see their whole length.
  bool in_space;
  bool paused;  // decoder_flush: the space in progress is of unknown length
  bool after_pulse;
  uint32_t space;
  uint64_t space_start;
  // The shortest space after which any engine can end a frame: end_check
  // has nothing to do before it.
  uint32_t min_end_space;
  Last last;
  Decoded queue[kQueue];
  uint8_t head, count;
};
static_assert(sizeof(Decoder) <= sizeof(DecoderStorage));
static_assert(alignof(Decoder) <= 8);

namespace {

void reset_engines(Decoder *d) {
  for (PulseDistanceState &s : d->pulse_distance) pulse_distance_reset(&s);
  for (ManchesterState &s : d->manchester) manchester_reset(&s);
  for (ManchesterState &s : d->manchester_fork) manchester_reset(&s);
}

void forget(Decoder *d) {
  reset_engines(d);
  d->families = Families{};
  d->last.valid = false;
}

bool same_family(Protocol a, Protocol b) {
  return row(a).family == row(b).family;
}

void push(Decoder *d, Protocol p, uint32_t scancode, bool toggle, bool repeat) {
  if (d->count == kQueue) return;
  d->queue[(d->head + d->count++) % kQueue] =
      Decoded{p, scancode, toggle, repeat};
}

// How long after a frame the next one still belongs to the same press.
uint64_t repeat_window(Protocol p) {
  const Row &r = row(p);
  uint32_t longest = r.period_us > r.gap_us ? r.period_us : r.gap_us;
  return uint64_t{longest} * 5 / 4;
}

void accept(Decoder *d, const Candidate &f, uint64_t end) {
  Last &last = d->last;
  bool near = last.valid && f.start >= last.end &&
              f.start - last.end <= repeat_window(last.protocol);
  switch (f.kind) {
    case Kind::full:
      push(d, f.protocol, f.scancode, f.toggle,
           near && last.protocol == f.protocol && last.scancode == f.scancode &&
               last.toggle == f.toggle);
      last = Last{true, f.protocol, f.toggle, f.scancode, end};
      return;
    case Kind::repeat_code:
      if (!near || !same_family(last.protocol, f.protocol)) return;
      break;
    case Kind::repeat_frame:
      if (!near || last.protocol != f.protocol || last.scancode != f.scancode)
        return;
      break;
  }
  push(d, last.protocol, last.scancode, last.toggle, true);
  last.end = end;
}

// Frames complete once the silence after them shows. Where two protocols
// read the same intervals (an RC-5 frame of zeros, its spaces cut short,
// passes for Sony's), the better fit is the frame.
void end_check(Decoder *d) {
  if (d->space < d->min_end_space) return;
  Candidate done[kQueue];
  size_t n = 0;
  Raw raw;
  for (size_t i = 0; i < kPulseDistanceCount; i++)
    if (pulse_distance_end(*kPulseDistance[i].timing, &d->pulse_distance[i],
                           d->space, &raw) &&
        kPulseDistance[i].frame(raw, &d->families, &done[n]))
      n++;
  for (size_t i = 0; i < kManchesterCount; i++)
    for (int fork = 0; fork < 2; fork++)
      if (manchester_end(*kManchester[i].timing,
                         fork ? &d->manchester_fork[i] : &d->manchester[i],
                         d->space, &raw) &&
          kManchester[i].frame(raw, &d->families, &done[n]))
        n++;
  for (size_t i = 0; i < n; i++) {
    bool best = true;
    for (size_t j = 0; j < n && best; j++)
      best = j == i || done[j].start != done[i].start ||
             done[i].error < done[j].error ||
             (done[i].error == done[j].error && i < j);
    if (best) accept(d, done[i], d->space_start);
  }
}

void begin_space(Decoder *d) {
  if (d->in_space) return;
  d->in_space = true;
  d->space = 0;
  d->space_start = d->now;
}

bool pop(Decoder *d, Decoded *out) {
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
  d->min_end_space = UINT32_MAX;
  for (const auto &e : kPulseDistance)
    if (e.timing->end_space < d->min_end_space)
      d->min_end_space = e.timing->end_space;
  for (const auto &e : kManchester)
    if (e.timing->end_space < d->min_end_space)
      d->min_end_space = e.timing->end_space;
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
    if (d->space >= kTimeout) forget(d);
    return pop(d, out);
  }
  // A pulse of no length is no pulse: the spaces around it are one.
  if (us == 0) return pop(d, out);
  if (d->in_space) {
    uint32_t space = d->paused ? kTimeout : d->space;
    for (size_t i = 0; i < kPulseDistanceCount; i++)
      pulse_distance_space(*kPulseDistance[i].timing, &d->pulse_distance[i],
                           space);
    for (size_t i = 0; i < kManchesterCount; i++) {
      manchester_space(*kManchester[i].timing, &d->manchester_fork[i], nullptr,
                       space);
      manchester_space(*kManchester[i].timing, &d->manchester[i],
                       &d->manchester_fork[i], space);
    }
    d->in_space = false;
    d->paused = false;
  } else if (d->after_pulse) {
    // Two pulses in a row: an edge went missing.
    reset_engines(d);
  }
  d->after_pulse = true;
  uint64_t start = d->now;
  d->now += us;
  if (us >= kTimeout) {
    forget(d);
    return pop(d, out);
  }
  for (size_t i = 0; i < kPulseDistanceCount; i++)
    pulse_distance_pulse(*kPulseDistance[i].timing, &d->pulse_distance[i], us,
                         start);
  for (size_t i = 0; i < kManchesterCount; i++) {
    manchester_pulse(*kManchester[i].timing, &d->manchester_fork[i], nullptr,
                     us, start);
    manchester_pulse(*kManchester[i].timing, &d->manchester[i],
                     &d->manchester_fork[i], us, start);
  }
  return pop(d, out);
}

bool decoder_next(Decoder *d, Decoded *out) { return pop(d, out); }

bool decoder_flush(Decoder *d, Decoded *out) {
  begin_space(d);
  d->paused = true;
  uint32_t space = d->space;
  d->space = kTimeout;
  end_check(d);
  d->space = space;
  return pop(d, out);
}

}  // namespace ir
