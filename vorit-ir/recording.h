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

#include "hot.h"
#include "lines.h"
#include "protocol.h"
#include "vorit_ir.h"

namespace vir {

// An interval's us is kTimeoutUs for a timeout.
constexpr uint32_t kTimeoutUs = VORIT_SAMPLE_TIMEOUT;

// A space at least this long ends a frame: the raw form ends a frame's line
// with it, and a train may be split there for the transmitter. No protocol
// has one inside a frame.
constexpr uint32_t kFrameGapUs = 10000;

// Reads a recording from a file descriptor, one interval at a time.
struct RecordingReader {
  LineReader lines;  // line_no: of the line the last interval came from
  const char *pos;   // the rest of the current line, or null
};
void reader_init(RecordingReader *r, int fd, const char *name, FILE *err);
// reader_next of every line but the plain ones below.
int reader_next_general(RecordingReader *r, ir::Interval *out);
// The common line, "pulse N" or "space N" with one space and the line end
// right after the digits, read straight from the line reader's buffer: one
// pass over its characters, where the search for the line's end and then
// the parse cost the router twice. Any other line, and one not wholly read
// yet, is left to the general path, which starts at the same place.
VORIT_IR_HOT bool reader_plain_line(RecordingReader *r, ir::Interval *out) {
  LineReader *l = &r->lines;
  // buf[end] is a '\n': every comparison stops there at the latest.
  const char *p = l->buf + l->start;
  bool pulse =
      p[0] == 'p' && p[1] == 'u' && p[2] == 'l' && p[3] == 's' && p[4] == 'e';
  if (!pulse && !(p[0] == 's' && p[1] == 'p' && p[2] == 'a' && p[3] == 'c' &&
                  p[4] == 'e'))
    return false;
  const char *num = p + 6;
  if (p[5] != ' ' || static_cast<unsigned>(*num - '0') >= 10) return false;
  uint32_t v = 0;
  const char *q = num;
  for (; static_cast<unsigned>(*q - '0') < 10; ++q)
    v = v * 10 + static_cast<uint32_t>(*q - '0');
  if (*q != '\n' || q - num > 8 || v > kTimeoutUs || q == l->buf + l->end)
    return false;
  l->start = static_cast<size_t>(q + 1 - l->buf);
  ++l->line_no;
  r->pos = nullptr;
  *out = {pulse, v};
  return true;
}

// 1: *out holds the next interval; 0: the end of the recording; -1: a
// line that is no recording, reported as "NAME:LINE: why".
VORIT_IR_HOT int reader_next(RecordingReader *r, ir::Interval *out) {
  if ((r->pos == nullptr || *r->pos == '\0') && reader_plain_line(r, out))
    return 1;
  return reader_next_general(r, out);
}

// Prints intervals in the text form or, with raw, in the signed form. A raw
// line ends after a frame's long space, and before it would grow past
// kMaxLine, so that every line reads back.
struct RecordingWriter {
  FILE *out;
  bool raw;
  size_t column;    // raw: the current line's length so far
  bool line_pulse;  // and it holds a pulse
};
void writer_init(RecordingWriter *w, FILE *out, bool raw);
void writer_put(RecordingWriter *w, ir::Interval iv);
// Ends a frame's line that is still open.
void writer_finish(RecordingWriter *w);

}  // namespace vir
