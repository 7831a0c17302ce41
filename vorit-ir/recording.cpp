// SPDX-License-Identifier: GPL-2.0-only
#include "recording.h"

#include <string.h>

#include "format.h"

namespace vir {

namespace {

VORIT_IR_HOT bool blank(char c) { return c == ' ' || c == '\t'; }

VORIT_IR_HOT const char *skip_blanks(const char *p) {
  while (blank(*p)) ++p;
  return p;
}

// The token at p: its length up to the next blank or the line's end.
size_t token_len(const char *p) {
  size_t n = 0;
  while (p[n] != '\0' && !blank(p[n])) ++n;
  return n;
}

// The decimal duration at p, 0 to kTimeoutUs, up to a blank or the line's
// end: where it ends, or null when there is none.
VORIT_IR_HOT const char *duration_at(const char *p, uint32_t *out) {
  uint32_t v = 0;
  const char *q = p;
  // Past 8 digits v may wrap: such a number is refused by its length.
  for (; static_cast<unsigned>(*q - '0') < 10; ++q)
    v = v * 10 + static_cast<uint32_t>(*q - '0');
  if (q == p || q - p > 8 || (*q != '\0' && !blank(*q)) || v > kTimeoutUs)
    return nullptr;
  *out = v;
  return q;
}

// Whether the line at p starts with the word (of n letters) alone.
VORIT_IR_HOT bool word_at(const char *p, const char *word, size_t n) {
  // Unrolled: the words are short, and the loop's own work dearer.
#pragma GCC unroll 8
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != word[i]) return false;
  }
  return p[n] == '\0' || blank(p[n]);
}

int bad_line(RecordingReader *r, const char *why, const char *token, size_t n) {
  lines_where(&r->lines);
  fputs(why, r->lines.err);
  if (token != nullptr) {
    fputc(' ', r->lines.err);
    put_quoted(r->lines.err, token, n);
  }
  fputc('\n', r->lines.err);
  return -1;
}

// The next line that holds something: 1, 0 at the end, -1 after a message.
int next_line(RecordingReader *r) {
  for (;;) {
    char *line;
    size_t len;
    int got = lines_next(&r->lines, &line, &len);
    // A recording with a line that is no text is no recording.
    if (got == kLineSkipped) return -1;
    if (got != 1) return got;
    const char *p = skip_blanks(line);
    if (*p == '\0' || *p == '#') continue;
    r->pos = p;
    return 1;
  }
}

// A line of the text form, or the start of a raw one (r->pos unchanged).
int text_line(RecordingReader *r, ir::Interval *out) {
  const char *p = r->pos;
  bool pulse = p[0] == 'p' && word_at(p, "pulse", 5);
  if (pulse || (p[0] == 's' && word_at(p, "space", 5))) {
    const char *num = skip_blanks(p + 5);
    if (*num == '\0') return bad_line(r, "no duration after", p, 5);
    const char *end = duration_at(num, &out->us);
    if (end == nullptr) {
      return bad_line(r, "not a duration from 0 to 16777215 us:", num,
                      token_len(num));
    }
    const char *rest = skip_blanks(end);
    if (*rest != '\0') {
      return bad_line(r, "unexpected text after the duration:", rest,
                      token_len(rest));
    }
    out->pulse = pulse;
    r->pos = rest;
    return 1;
  }
  if (p[0] == 't' && word_at(p, "timeout", 7)) {
    const char *rest = skip_blanks(p + 7);
    if (*rest != '\0') {
      return bad_line(r, "unexpected text after timeout:", rest,
                      token_len(rest));
    }
    *out = {false, kTimeoutUs};
    r->pos = rest;
    return 1;
  }
  if (*p != '+' && *p != '-') {
    return bad_line(r,
                    "expected \"pulse N\", \"space N\", \"timeout\" or "
                    "+N -N durations, got",
                    p, token_len(p));
  }
  return 0;
}

}  // namespace

void reader_init(RecordingReader *r, int fd, const char *name, FILE *err) {
  lines_init(&r->lines, fd, name, err);
  r->pos = nullptr;
}

int reader_next_general(RecordingReader *r, ir::Interval *out) {
  if (r->pos == nullptr || *r->pos == '\0') {
    int got = next_line(r);
    if (got != 1) {
      r->pos = nullptr;
      return got;
    }
    got = text_line(r, out);
    if (got != 0) return got;
  }
  // A raw line: signed durations.
  const char *p = r->pos;
  const char *end =
      *p == '+' || *p == '-' ? duration_at(p + 1, &out->us) : nullptr;
  if (end == nullptr) {
    return bad_line(r, "not a +N or -N duration from 0 to 16777215 us:", p,
                    token_len(p));
  }
  out->pulse = *p == '+';
  r->pos = skip_blanks(end);
  return 1;
}

void writer_init(RecordingWriter *w, FILE *out, bool raw) {
  w->out = out;
  w->raw = raw;
  w->column = 0;
  w->line_pulse = false;
}

// The longest raw word: a sign and 8 digits.
constexpr size_t kMaxRawWord = 9;

void writer_put(RecordingWriter *w, ir::Interval iv) {
  // Only a space stands for the timeout: a pulse that long is a pulse.
  if (iv.us == kTimeoutUs && !iv.pulse) {
    writer_finish(w);
    fputs("timeout\n", w->out);
    return;
  }
  if (!w->raw) {
    fmt_fprintf(w->out, "%s %u\n", iv.pulse ? "pulse" : "space",
                static_cast<unsigned>(iv.us));
    return;
  }
  if (w->column + 1 + kMaxRawWord > kMaxLine) {
    fputc('\n', w->out);
    w->column = 0;
  }
  int n = fmt_fprintf(w->out, "%s%c%u", w->column > 0 ? " " : "",
                      iv.pulse ? '+' : '-', static_cast<unsigned>(iv.us));
  if (n > 0) w->column += static_cast<size_t>(n);
  if (iv.pulse) {
    w->line_pulse = true;
  } else if (iv.us >= kFrameGapUs && w->line_pulse) {
    writer_finish(w);
  }
}

void writer_finish(RecordingWriter *w) {
  if (w->column == 0) return;
  fputc('\n', w->out);
  w->column = 0;
  w->line_pulse = false;
}

}  // namespace vir
