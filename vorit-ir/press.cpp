// SPDX-License-Identifier: GPL-2.0-only
#include "press.h"

#include <string.h>

#include "pronto.h"
#include "recording.h"

namespace vir {

namespace {

// Two frames are the same when they have as many durations, each within a
// quarter of the other's (or 150 us, for the shortest).
bool same_frame(const uint32_t *a, const uint32_t *b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    uint32_t lo = a[i] < b[i] ? a[i] : b[i], hi = a[i] ^ b[i] ^ lo;
    if (hi - lo > 150 && hi - lo > hi / 4) return false;
  }
  return true;
}

// Whether the frame repeats one of the kept frames.
bool repeats_kept(const Presses *p) {
  for (size_t start = 0; start + p->frame_count <= p->kept_count;) {
    size_t end = start + 1;  // one past the kept frame's last pulse
    while (end < p->kept_count && p->kept[end] < kFrameGapUs) end += 2;
    if (end - start == p->frame_count &&
        same_frame(p->kept + start, p->frame, p->frame_count))
      return true;
    start = end + 1;
  }
  return false;
}

void take_decode(Presses *p, const ir::Decoded &d) {
  if (p->done) return;
  if (d.repeat) {
    p->frame_repeat = true;
  } else if (!p->decoded) {
    p->decoded = true;
    p->frame_decoded = true;
    p->code = d;
  }
}

void take_decodes(Presses *p, bool got, ir::Decoded d) {
  for (; got; got = ir::decoder_next(p->decoder, &d)) take_decode(p, d);
}

// The frame is complete; gap: the silence after it (0: none seen).
void end_frame(Presses *p, uint32_t gap) {
  size_t n = p->frame_count;
  if (n % 2 == 0 && n > 0) --n;  // a trailing space of its own
  p->frame_count = n;
  if (n == 0 || p->done) {
    // Nothing, or after the repeat.
  } else if (p->frame_repeat || repeats_kept(p)) {
    memcpy(p->repeat, p->frame, n * sizeof p->frame[0]);
    p->repeat_count = n;
    p->done = true;
  } else if (n < kNoiseDurations && !p->frame_decoded) {
    // Noise.
  } else if (p->kept_count + (p->kept_count > 0) + n > kMaxRawDurations) {
    p->done = true;
  } else {
    if (p->kept_count > 0) p->kept[p->kept_count++] = p->gap_us;
    memcpy(p->kept + p->kept_count, p->frame, n * sizeof p->frame[0]);
    p->kept_count += n;
    p->gap_us = gap;
  }
  p->frame_count = 0;
  p->frame_decoded = false;
  p->frame_repeat = false;
}

void start_press(Presses *p) {
  p->frame_count = 0;
  p->frame_decoded = false;
  p->frame_repeat = false;
  p->kept_count = 0;
  p->repeat_count = 0;
  p->gap_us = 0;
  p->done = false;
  p->decoded = false;
}

// Describes the press that ended and starts the next; false when it held
// nothing worth keeping.
bool finish_press(Presses *p, Press *out) {
  bool worth = p->kept_count > 0;
  *out = Press{p->decoded, p->code,         p->kept,  p->kept_count,
               p->repeat,  p->repeat_count, p->gap_us};
  start_press(p);
  return worth;
}

void add(Presses *p, bool pulse, uint32_t us) {
  size_t n = p->frame_count;
  // Leading silence, and the rest of a frame too long to keep.
  if ((n == 0 && !pulse) || n == kMaxRawDurations) return;
  if (n > 0 && (n % 2 == 1) == pulse) {
    uint32_t &last = p->frame[n - 1];
    last = us > UINT32_MAX - last ? UINT32_MAX : last + us;
  } else {
    p->frame[p->frame_count++] = us;
  }
}

}  // namespace

void presses_init(Presses *p) {
  p->decoder = ir::decoder_init(&p->storage);
  start_press(p);
}

bool presses_put(Presses *p, ir::Interval iv, Press *out) {
  if (iv.pulse && iv.us == 0) return false;
  ir::Decoded d;
  take_decodes(p, ir::decoder_feed(p->decoder, iv.pulse, iv.us, &d), d);
  if (iv.pulse || iv.us < kFrameGapUs) {
    add(p, iv.pulse, iv.us);
    return false;
  }
  // A trailing space the frame already has counts toward the silence.
  uint32_t gap = iv.us;
  if (p->frame_count % 2 == 0 && p->frame_count > 0)
    gap += p->frame[p->frame_count - 1];
  end_frame(p, gap);
  if (gap < kPressGapUs && iv.us != kTimeoutUs) return false;
  return finish_press(p, out);
}

bool presses_end(Presses *p, Press *out) {
  ir::Decoded d;
  take_decodes(p, ir::decoder_flush(p->decoder, &d), d);
  end_frame(p, 0);
  return finish_press(p, out);
}

uint32_t press_carrier_hz(const Press &p) {
  return p.decoded ? ir::carrier_hz(p.code.protocol) : 38000;
}

void press_write_button(TextOut out, const char *name, const Press &p) {
  if (p.decoded && remote_write_code(out, name, p.code)) return;
  remote_write_raw(out, name, press_carrier_hz(p), 330000, p.us, p.count);
}

void press_write_pronto(FILE *out, const Press &p) {
  // The silence that closes each sequence: what the protocol keeps between
  // frames, or what was seen, within reason.
  uint32_t gap =
      p.decoded ? ir::gap_after_us(p.code.protocol, p.us, p.count) : p.gap_us;
  if (gap < kFrameGapUs || gap >= kPressGapUs) gap = 4 * kFrameGapUs;
  pronto_write(out, press_carrier_hz(p), p.us, p.count, p.repeat,
               p.repeat_count, gap);
}

}  // namespace vir
