/* SPDX-License-Identifier: GPL-2.0-only */
// The receiver's samples as receive, decode and watch take them: the loop
// that reads them, and the printing of decoded frames.
#pragma once

#include <signal.h>
#include <stdint.h>
#include <stdio.h>

#include "cli.h"
#include "protocol.h"

namespace vir {

// A receiver sample word as an interval; false when it sets bits the
// receiver never sets (25-31).
bool interval_from_sample(uint32_t word, ir::Interval *out);

// "PROTOCOL 0xSCANCODE[ toggle][ repeat]", then " = NAME" for each button
// of names (null: none) that has the code, and the line's end.
void print_decoded(FILE *out, const ir::Decoded &d,
                   const Remotes *names = nullptr);

// What the receive loop does with each interval, once the receiver has
// been quiet for a while after an interval (a frame that waits for the
// silence after it is complete), and after every wake-up (null: nothing;
// else a status >= 0 ends the loop with it).
struct Sink {
  void (*put)(void *ctx, ir::Interval iv);
  void (*idle)(void *ctx);
  int (*woken)(void *ctx);
  void *ctx;
  const sigset_t *wait_mask;  // the signal mask while waiting, or null
};

// Feeds every sample of the receiver to the sink until the receiver has
// been silent for timeout_ms (-1: no end). 0, or 1 after a message, or
// what s->woken ended it with.
int receive_loop(const CliIo *io, int timeout_ms, const Sink *s);
// The same on the receiver's open descriptor fd, which it leaves open.
int receive_from(const CliIo *io, int fd, int timeout_ms, const Sink *s);

// out: where frames_done prints each frame, or null.
void decoding_init(Decoding *d, FILE *out);
// Every frame the decoder completed, the first already in *frame, printed
// and handed to on_frame (null: none). Callers only call it with a frame:
// most intervals complete none, and a call costs the router more than the
// test.
void frames_done(Decoding *d, ir::Decoded *frame,
                 void (*on_frame)(void *ctx, const ir::Decoded &frame),
                 void *ctx);

}  // namespace vir
