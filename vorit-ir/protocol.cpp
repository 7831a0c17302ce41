// SPDX-License-Identifier: GPL-2.0-only
// Protocol names, encoder dispatch, and the decoder that runs every family's
// engine side by side over one stream of intervals.
#include "protocol.h"

#include <string.h>

#include "families.h"

namespace ir {

using namespace codec;

namespace {

struct Info {
  const char *name;
  uint32_t gap_us;     // the shortest silence between frames
  uint32_t period_us;  // start to start of repeated frames; 0: gap only
};
constexpr Info kInfo[kProtocolCount] = {
    {"nec", 20000, 108000},        {"nec-x", 20000, 108000},
    {"nec-32", 20000, 108000},     {"rc-5", 50000, 113778},
    {"rc-5x-20", 50000, 113778},   {"rc-6-0", 20000, 107000},
    {"rc-6-6a-20", 20000, 107000}, {"rc-6-6a-24", 20000, 107000},
    {"rc-6-6a-32", 20000, 107000}, {"rc-6-mce", 20000, 107000},
    {"sony-12", 6000, 45000},      {"sony-15", 6000, 45000},
    {"sony-20", 6000, 45000},      {"jvc", 10000, 55000},
    {"sanyo", 20000, 108000},      {"sharp", 40000, 0},
    {"rc-mm-12", 10000, 28000},    {"rc-mm-24", 10000, 28000},
    {"rc-mm-32", 10000, 28000},
};

bool valid(Protocol p) { return size_t(p) < kProtocolCount; }

size_t encode_any(Protocol p, uint32_t scancode, bool toggle, bool repeat,
                  uint32_t *out, size_t cap) {
  Writer w;
  writer_init(&w, out, cap);
  bool ok = false;
  switch (p) {
    case Protocol::nec:
    case Protocol::nec_x:
    case Protocol::nec_32:
      ok = nec_encode(p, scancode, repeat, &w);
      break;
    case Protocol::rc_5:
    case Protocol::rc_5x_20:
      ok = rc5_encode(p, scancode, toggle, &w);
      break;
    case Protocol::rc_6_0:
    case Protocol::rc_6_6a_20:
    case Protocol::rc_6_6a_24:
    case Protocol::rc_6_6a_32:
    case Protocol::rc_6_mce:
      ok = rc6_encode(p, scancode, toggle, &w);
      break;
    case Protocol::sony_12:
    case Protocol::sony_15:
    case Protocol::sony_20:
      ok = sony_encode(p, scancode, &w);
      break;
    case Protocol::jvc:
      ok = jvc_encode(scancode, repeat, &w);
      break;
    case Protocol::sanyo:
      ok = sanyo_encode(scancode, repeat, &w);
      break;
    case Protocol::sharp:
      ok = sharp_encode(scancode, &w);
      break;
    case Protocol::rc_mm_12:
    case Protocol::rc_mm_24:
    case Protocol::rc_mm_32:
      ok = rcmm_encode(p, scancode, &w);
      break;
  }
  return ok ? writer_finish(&w) : 0;
}

}  // namespace

const char *protocol_name(Protocol p) {
  return valid(p) ? kInfo[size_t(p)].name : "unknown";
}

bool protocol_from_name(const char *name, Protocol *out) {
  for (size_t i = 0; i < kProtocolCount; i++)
    if (strcmp(name, kInfo[i].name) == 0) {
      *out = Protocol(i);
      return true;
    }
  return false;
}

size_t encode(Protocol p, uint32_t scancode, bool toggle, uint32_t *out,
              size_t cap) {
  return encode_any(p, scancode, toggle, false, out, cap);
}

size_t encode_repeat(Protocol p, uint32_t scancode, bool toggle, uint32_t *out,
                     size_t cap) {
  return encode_any(p, scancode, toggle, true, out, cap);
}

uint32_t frame_gap_us(Protocol p) {
  return valid(p) ? kInfo[size_t(p)].gap_us : 0;
}

uint32_t gap_after_us(Protocol p, const uint32_t *frame, size_t n) {
  if (!valid(p)) return 0;
  const Info &info = kInfo[size_t(p)];
  uint64_t total = 0;
  for (size_t i = 0; i < n; i++) total += frame[i];
  if (total + info.gap_us < info.period_us)
    return info.period_us - uint32_t(total);
  return info.gap_us;
}

// ---- Decoding ----

namespace {

struct PdEngine {
  const PdSpec *spec;
  FrameOf frame;
};
constexpr PdEngine kPd[] = {
    {&kNecSpec, nec_frame},   {&kSanyoSpec, sanyo_frame},
    {&kJvcSpec, jvc_frame},   {&kJvcRepeatSpec, jvc_repeat_frame},
    {&kSonySpec, sony_frame}, {&kSharpSpec, sharp_frame},
    {&kRcmmSpec, rcmm_frame},
};
struct MEngine {
  const Layout *layout;
  FrameOf frame;
};
constexpr MEngine kM[] = {
    {&kRc5Layout, rc5_frame},      {&kRc5xLayout, rc5x_frame},
    {&kRc6Mode0Layout, rc6_frame}, {&kRc6A20Layout, rc6_frame},
    {&kRc6A24Layout, rc6_frame},   {&kRc6A32Layout, rc6_frame},
};
constexpr size_t kPdCount = sizeof kPd / sizeof kPd[0];
constexpr size_t kMCount = sizeof kM / sizeof kM[0];
// Every engine (and Manchester fork) could complete on one interval; none is
// lost.
constexpr size_t kQueue = kPdCount + 2 * kMCount;
// The receiver's ceiling: a clock step or a silence of 16 s or more.
constexpr uint32_t kTimeout = 0x00FFFFFF;

struct Last {
  bool valid;
  Protocol protocol;
  bool toggle;
  uint32_t scancode;
  uint64_t end;
};

}  // namespace

struct Decoder {
  PdState pd[kPdCount];
  MState m[kMCount];
  MState m_fork[kMCount];
  Families families;
  uint64_t now;  // microseconds of input so far
  // Spaces merge until the next pulse: the engines see their whole length.
  bool in_space;
  bool paused;  // decoder_flush: the space in progress is of unknown length
  bool after_pulse;
  uint32_t space;
  uint64_t space_start;
  Last last;
  Decoded queue[kQueue];
  uint8_t head, count;
};
static_assert(sizeof(Decoder) <= sizeof(DecoderStorage));
static_assert(alignof(Decoder) <= 8);

namespace {

void reset_engines(Decoder *d) {
  for (PdState &s : d->pd) pd_reset(&s);
  for (MState &s : d->m) m_reset(&s);
  for (MState &s : d->m_fork) m_reset(&s);
}

void forget(Decoder *d) {
  reset_engines(d);
  d->families = Families{};
  d->last.valid = false;
}

bool same_family(Protocol a, Protocol b) {
  auto nec_like = [](Protocol p) {
    return p == Protocol::nec || p == Protocol::nec_x ||
           p == Protocol::nec_32 || p == Protocol::sanyo;
  };
  return a == b || (nec_like(a) && nec_like(b));
}

void push(Decoder *d, Protocol p, uint32_t scancode, bool toggle, bool repeat) {
  if (d->count == kQueue) return;
  d->queue[(d->head + d->count++) % kQueue] =
      Decoded{p, scancode, toggle, repeat};
}

// How long after a frame the next one still belongs to the same press.
uint64_t repeat_window(Protocol p) {
  const Info &info = kInfo[size_t(p)];
  uint32_t longest =
      info.period_us > info.gap_us ? info.period_us : info.gap_us;
  return uint64_t{longest} * 5 / 4;
}

void accept(Decoder *d, const Frame &f, uint64_t end) {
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
  Frame done[kQueue];
  size_t n = 0;
  Raw raw;
  for (size_t i = 0; i < kPdCount; i++)
    if (pd_end(*kPd[i].spec, &d->pd[i], d->space, &raw) &&
        kPd[i].frame(raw, &d->families, &done[n]))
      n++;
  for (size_t i = 0; i < kMCount; i++)
    for (int fork = 0; fork < 2; fork++)
      if (m_end(*kM[i].layout, fork ? &d->m_fork[i] : &d->m[i], d->space,
                &raw) &&
          kM[i].frame(raw, &d->families, &done[n]))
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
    for (size_t i = 0; i < kPdCount; i++)
      pd_space(*kPd[i].spec, &d->pd[i], space);
    for (size_t i = 0; i < kMCount; i++) {
      m_space(*kM[i].layout, &d->m_fork[i], nullptr, space);
      m_space(*kM[i].layout, &d->m[i], &d->m_fork[i], space);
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
  for (size_t i = 0; i < kPdCount; i++)
    pd_pulse(*kPd[i].spec, &d->pd[i], us, start);
  for (size_t i = 0; i < kMCount; i++) {
    m_pulse(*kM[i].layout, &d->m_fork[i], nullptr, us, start);
    m_pulse(*kM[i].layout, &d->m[i], &d->m_fork[i], us, start);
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
