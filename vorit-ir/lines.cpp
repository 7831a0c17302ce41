// SPDX-License-Identifier: GPL-2.0-only
#include "lines.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "format.h"

namespace vir {

void lines_init(LineReader *r, int fd, const char *name, FILE *err) {
  r->fd = fd;
  r->name = name;
  r->err = err;
  r->line_no = 0;
  r->start = 0;
  r->end = 0;
  r->at_eof = false;
  r->buf[0] = '\n';
}

void lines_where(const LineReader *r) {
  fmt_fprintf(r->err, "vorit-ir: %s:%u: ", r->name, r->line_no);
}

void put_quoted(FILE *out, const char *text, size_t n) {
  fputc('\'', out);
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r') {
      fputs("\\r", out);
    } else if (c == '\t') {
      fputs("\\t", out);
    } else if (c < 0x20 || c == 0x7f) {
      fmt_fprintf(out, "\\x%02x", c);
    } else {
      fputc(c, out);
    }
  }
  fputc('\'', out);
}

namespace {

// Moves the unreturned bytes to the buffer's start and reads more. False
// after reporting a read error.
bool fill(LineReader *r) {
  memmove(r->buf, r->buf + r->start, r->end - r->start);
  r->end -= r->start;
  r->start = 0;
  ssize_t n;
  do {
    n = read(r->fd, r->buf + r->end, sizeof r->buf - 1 - r->end);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    int e = errno;
    fmt_fprintf(r->err, "vorit-ir: %s: %s\n", r->name, strerror(e));
    return false;
  }
  if (n == 0) r->at_eof = true;
  r->end += static_cast<size_t>(n);
  // The sentinel that ends every search for a line's end.
  r->buf[r->end] = '\n';
  return true;
}

// Passes over the rest of the line at r->start, up to and including its
// end. False after reporting a read error.
bool skip_line(LineReader *r) {
  for (;;) {
    const char *from = r->buf + r->start;
    const void *nl = memchr(from, '\n', r->end - r->start);
    if (nl != nullptr) {
      r->start =
          static_cast<size_t>(static_cast<const char *>(nl) + 1 - r->buf);
      return true;
    }
    r->start = r->end;
    if (r->at_eof) return true;
    if (!fill(r)) return false;
  }
}

// Reports the line at r->start (counted already) and passes over it.
int refuse_line(LineReader *r, const char *why) {
  lines_where(r);
  fmt_fprintf(r->err, "%s\n", why);
  return skip_line(r) ? kLineSkipped : -1;
}

const char kTooLong[] = "line longer than 16384 characters";

}  // namespace

int lines_next(LineReader *r, char **text, size_t *len) {
  char *line;
  char *nl;
  char *stop;
  for (;;) {
    // One pass finds the line's end and any NUL byte before it; buf[end]
    // is a '\n' of our own.
    if (r->start == r->end && r->at_eof) return 0;
    line = r->buf + r->start;
    // Text is mostly above '\n': one comparison a character.
    nl = line;
    for (;;) {
      unsigned char c;
      do c = static_cast<unsigned char>(*nl++);
      while (c > '\n');
      if (c == '\n' || c == '\0') break;
    }
    --nl;
    stop = r->buf + r->end;
    if (*nl == '\0') {
      ++r->line_no;
      return refuse_line(r, "a NUL byte in the line (not a text file?)");
    }
    if (nl < stop) break;
    size_t have = r->end - r->start;
    if (have > kMaxLine + 1) {
      ++r->line_no;
      return refuse_line(r, kTooLong);
    }
    if (r->at_eof) break;  // the last line has no line end
    if (!fill(r)) return -1;
  }
  ++r->line_no;
  size_t n = static_cast<size_t>(nl - line);
  if (n > 0 && line[n - 1] == '\r') --n;
  if (n > kMaxLine) return refuse_line(r, kTooLong);
  r->start = nl < stop ? static_cast<size_t>(nl + 1 - r->buf) : r->end;
  line[n] = '\0';
  *text = line;
  *len = n;
  return 1;
}

}  // namespace vir
