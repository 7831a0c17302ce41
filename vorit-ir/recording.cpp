// SPDX-License-Identifier: GPL-2.0-only
#include "recording.h"

#include <string.h>

#include "vorit_ir.h"

namespace vir {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

const char *skip_blanks(const char *p) {
  while (blank(*p)) ++p;
  return p;
}

// The token at p: its length up to the next blank or the line's end.
size_t token_len(const char *p) {
  size_t n = 0;
  while (p[n] != '\0' && !blank(p[n])) ++n;
  return n;
}

bool token_is(const char *p, size_t n, const char *word) {
  return strlen(word) == n && strncmp(p, word, n) == 0;
}

// Strict decimal: digits only, 1 to kTimeoutUs.
bool parse_duration(const char *p, size_t n, uint32_t *out) {
  if (n == 0 || n > 8) return false;
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    v = v * 10 + static_cast<uint32_t>(p[i] - '0');
  }
  if (v == 0 || v > kTimeoutUs) return false;
  *out = v;
  return true;
}

int bad_line(recording_reader *r, const char *why, const char *token,
             size_t n) {
  fprintf(r->err, "vorit-ir: %s:%u: %s", r->name, r->line_no, why);
  if (token != nullptr) fprintf(r->err, " '%.*s'", static_cast<int>(n), token);
  fputc('\n', r->err);
  return -1;
}

// Fills r->line with the next line that holds something; false at the end.
// Sets r->pos to its first character, or to null on a line too long.
bool next_line(recording_reader *r) {
  for (;;) {
    if (fgets(r->line, sizeof r->line, r->in) == nullptr) return false;
    ++r->line_no;
    size_t len = strlen(r->line);
    bool whole = len > 0 && r->line[len - 1] == '\n';
    if (!whole && (len > kMaxLine || !feof(r->in))) {
      r->pos = nullptr;
      return true;
    }
    while (len > 0 && (r->line[len - 1] == '\n' || r->line[len - 1] == '\r'))
      r->line[--len] = '\0';
    const char *p = skip_blanks(r->line);
    if (*p == '\0' || *p == '#') continue;
    r->pos = p;
    return true;
  }
}

}  // namespace

interval interval_from_sample(uint32_t word) {
  return {(word & VORIT_SAMPLE_PULSE_FLAG) != 0,
          word & VORIT_SAMPLE_DURATION_MASK};
}

void reader_init(recording_reader *r, FILE *in, const char *name, FILE *err) {
  r->in = in;
  r->name = name;
  r->err = err;
  r->line_no = 0;
  r->line[0] = '\0';
  r->pos = nullptr;
}

int reader_next(recording_reader *r, interval *out) {
  for (;;) {
    if (r->pos == nullptr || *r->pos == '\0') {
      if (!next_line(r))
        return ferror(r->in) ? bad_line(r, "read error", nullptr, 0) : 0;
      if (r->pos == nullptr) {
        return bad_line(r, "line longer than 16384 characters", nullptr, 0);
      }
      const char *p = r->pos;
      size_t n = token_len(p);
      bool pulse = token_is(p, n, "pulse");
      if (pulse || token_is(p, n, "space")) {
        const char *num = skip_blanks(p + n);
        size_t len = token_len(num);
        const char *rest = skip_blanks(num + len);
        if (len == 0) return bad_line(r, "no duration after", p, n);
        if (!parse_duration(num, len, &out->us)) {
          return bad_line(r, "not a duration from 1 to 16777215 us:", num, len);
        }
        if (*rest != '\0') {
          return bad_line(r, "unexpected text after the duration:", rest,
                          token_len(rest));
        }
        out->pulse = pulse;
        r->pos = rest;
        return 1;
      }
      if (token_is(p, n, "timeout")) {
        const char *rest = skip_blanks(p + n);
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
                        p, n);
      }
    }
    // A raw line: signed durations.
    const char *p = r->pos;
    size_t n = token_len(p);
    if ((*p != '+' && *p != '-') || !parse_duration(p + 1, n - 1, &out->us)) {
      return bad_line(r, "not a +N or -N duration from 1 to 16777215 us:", p,
                      n);
    }
    out->pulse = *p == '+';
    r->pos = skip_blanks(p + n);
    return 1;
  }
}

void writer_init(recording_writer *w, FILE *out, bool raw) {
  w->out = out;
  w->raw = raw;
  w->mid_line = false;
  w->line_pulse = false;
}

void writer_put(recording_writer *w, interval iv) {
  if (iv.us == kTimeoutUs) {
    writer_finish(w);
    fputs("timeout\n", w->out);
    return;
  }
  if (!w->raw) {
    fprintf(w->out, "%s %u\n", iv.pulse ? "pulse" : "space",
            static_cast<unsigned>(iv.us));
    return;
  }
  fprintf(w->out, "%s%c%u", w->mid_line ? " " : "", iv.pulse ? '+' : '-',
          static_cast<unsigned>(iv.us));
  w->mid_line = true;
  if (iv.pulse) {
    w->line_pulse = true;
  } else if (iv.us >= kFrameGapUs && w->line_pulse) {
    writer_finish(w);
  }
}

void writer_finish(recording_writer *w) {
  if (!w->mid_line) return;
  fputc('\n', w->out);
  w->mid_line = false;
  w->line_pulse = false;
}

}  // namespace vir
