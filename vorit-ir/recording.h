/* SPDX-License-Identifier: GPL-2.0-only */
// Recordings as text. Two forms, one interval or one frame a line:
//   pulse 9000            +9000 -4500 +560 -560 ... +560 -40000
//   space 4500            timeout
//   timeout
// Durations are decimal microseconds from 1 to 16777215. "timeout" stands
// for the receiver's ceiling sample (a silence of 16 s or more); blank lines
// and lines starting with '#' are left out. A file may mix the forms.
#pragma once

#include <stdint.h>
#include <stdio.h>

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

// A receiver sample word as an interval.
interval interval_from_sample(uint32_t word);

// Reads a recording from a stream, one interval at a time. The longest line
// it takes is kMaxLine characters.
constexpr int kMaxLine = 16384;
struct recording_reader {
  FILE *in;
  const char *name;  // for messages: the file's name, or "-"
  FILE *err;         // where a bad line is reported
  unsigned line_no;  // of the line the last interval came from
  char line[kMaxLine + 2];
  const char *pos;  // the rest of the current line, or null
};
void reader_init(recording_reader *r, FILE *in, const char *name, FILE *err);
// 1: *out holds the next interval; 0: the end of the recording; -1: a
// line that is no recording, reported as "NAME:LINE: why".
int reader_next(recording_reader *r, interval *out);

// Prints intervals in the text form or, with raw, in the signed form.
struct recording_writer {
  FILE *out;
  bool raw;
  bool mid_line;    // raw: the current frame's line has started
  bool line_pulse;  // and it holds a pulse
};
void writer_init(recording_writer *w, FILE *out, bool raw);
void writer_put(recording_writer *w, interval iv);
// Ends a frame's line that is still open.
void writer_finish(recording_writer *w);

}  // namespace vir
