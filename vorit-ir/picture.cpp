// SPDX-License-Identifier: GPL-2.0-only
#include "picture.h"

#include "recording.h"

namespace vir {

namespace {

struct Cutter {
  const uint32_t *us;
  size_t n;
  size_t done;  // the durations before it are handed on
  void (*put)(void *ctx, const FrameView &f);
  void *ctx;
};

// The undecoded frames of [done, end): pulse to pulse between spaces of
// kFrameGapUs or more.
void put_undecoded(Cutter *c, size_t end) {
  size_t i = c->done;
  while (i < end) {
    if (i % 2 == 1) {  // a space
      i++;
      continue;
    }
    size_t j = i;
    while (j + 2 < end && c->us[j + 1] < kFrameGapUs) j += 2;
    FrameView f = {};
    f.first = i;
    f.count = j + 1 - i;
    c->put(c->ctx, f);
    i = j + 1;
  }
  if (end > c->done) c->done = end;
}

// Where nominal time t of the code's train lies on the frame received:
// at the same duration, as far into it.
uint32_t received_time(const uint32_t *nominal, const uint32_t *got, size_t n,
                       uint32_t t) {
  uint32_t at_nominal = 0, at_got = 0;
  for (size_t i = 0; i < n; i++) {
    if (t < at_nominal + nominal[i])
      return at_got + static_cast<uint32_t>(uint64_t{t - at_nominal} * got[i] /
                                            nominal[i]);
    at_nominal += nominal[i];
    at_got += got[i];
  }
  return at_got;
}

// A frame the decoder found, ending before duration end.
void put_decoded(Cutter *c, const ir::Decoded &d, size_t end) {
  uint32_t nominal[ir::kMaxFrameDurations];
  size_t n = d.repeat ? ir::encode_repeat(d.protocol, d.scancode, d.toggle,
                                          nominal, ir::kMaxFrameDurations)
                      : ir::encode(d.protocol, d.scancode, d.toggle, nominal,
                                   ir::kMaxFrameDurations);
  // The decoder read exactly the code's durations; one that cannot be
  // placed so (none seen here) is left to the undecoded stretches.
  if (n == 0 || end < n || end - n < c->done) return;
  size_t first = end - n;
  put_undecoded(c, first);
  FrameView f = {};
  f.first = first;
  f.count = n;
  f.decoded = true;
  f.code = d;
  f.field_count = ir::frame_fields(d, f.fields, ir::kMaxFields);
  for (size_t i = 0; i < f.field_count; i++) {
    ir::Field &field = f.fields[i];
    field.start_us = received_time(nominal, c->us + first, n, field.start_us);
    field.end_us = received_time(nominal, c->us + first, n, field.end_us);
  }
  c->put(c->ctx, f);
  c->done = end;
}

}  // namespace

void frames_of(const uint32_t *us, size_t n,
               void (*put)(void *ctx, const FrameView &f), void *ctx) {
  Cutter c = {us, n, 0, put, ctx};
  ir::DecoderStorage storage;
  ir::Decoder *dec = ir::decoder_init(&storage);
  ir::Decoded d;
  for (size_t i = 0; i < n; i++) {
    bool pulse = i % 2 == 0;
    if (!ir::decoder_feed(dec, pulse, us[i], &d)) continue;
    // Reported at the silence after the frame (or at the pulse after a
    // short one).
    size_t end = pulse && i > 0 ? i - 1 : i;
    do put_decoded(&c, d, end);
    while (ir::decoder_next(dec, &d));
  }
  if (ir::decoder_flush(dec, &d)) {
    do put_decoded(&c, d, n);
    while (ir::decoder_next(dec, &d));
  }
  put_undecoded(&c, n);
}

}  // namespace vir
