/* SPDX-License-Identifier: GPL-2.0-only */
// Recordings as text. Two forms, one interval or one frame a line:
//   pulse 9000            +9000 -4500 +560 -560 ... +560 -40000
//   space 4500            timeout
//   timeout
// Durations are decimal microseconds from 0 to 16777215 (the receiver emits
// a pulse of 0 for a glitch). "timeout" stands
// for the receiver's ceiling sample (a silence of 16 s or more); blank lines
// and lines starting with '#' are left out. A file may mix the forms.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "lines.h"
#include "protocol.h"
#include "vorit_ir.h"

namespace vir {

// us is kTimeoutUs for a timeout.
using interval = ir::Interval;
constexpr uint32_t kTimeoutUs = VORIT_SAMPLE_TIMEOUT;

// A space at least this long ends a frame: the raw form ends a frame's line
// with it, and a train may be split there for the transmitter. No protocol
// has one inside a frame.
constexpr uint32_t kFrameGapUs = 10000;

// A receiver sample word as an interval; false when it sets bits the
// receiver never sets (25-31).
bool interval_from_sample(uint32_t word, interval *out);

// Reads a recording from a file descriptor, one interval at a time.
struct recording_reader {
  line_reader lines;  // line_no: of the line the last interval came from
  const char *pos;    // the rest of the current line, or null
};
void reader_init(recording_reader *r, int fd, const char *name, FILE *err);
// 1: *out holds the next interval; 0: the end of the recording; -1: a
// line that is no recording, reported as "NAME:LINE: why".
int reader_next(recording_reader *r, interval *out);

// Prints intervals in the text form or, with raw, in the signed form. A raw
// line ends after a frame's long space, and before it would grow past
// kMaxLine, so that every line reads back.
struct recording_writer {
  FILE *out;
  bool raw;
  size_t column;    // raw: the current line's length so far
  bool line_pulse;  // and it holds a pulse
};
void writer_init(recording_writer *w, FILE *out, bool raw);
void writer_put(recording_writer *w, interval iv);
// Ends a frame's line that is still open.
void writer_finish(recording_writer *w);

}  // namespace vir
