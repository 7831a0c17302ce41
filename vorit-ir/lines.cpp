// SPDX-License-Identifier: GPL-2.0-only
#include "lines.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

namespace vir {

void lines_init(line_reader *r, int fd, const char *name, FILE *err) {
  r->fd = fd;
  r->name = name;
  r->err = err;
  r->line_no = 0;
  r->start = 0;
  r->end = 0;
  r->at_eof = false;
  r->buf[0] = '\n';
}

void lines_where(const line_reader *r) {
  fprintf(r->err, "vorit-ir: %s:%u: ", r->name, r->line_no);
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
      fprintf(out, "\\x%02x", c);
    } else {
      fputc(c, out);
    }
  }
  fputc('\'', out);
}

namespace {

int line_error(line_reader *r, const char *why) {
  lines_where(r);
  fprintf(r->err, "%s\n", why);
  return -1;
}

// Moves the unreturned bytes to the buffer's start and reads more. False
// after reporting a read error.
bool fill(line_reader *r) {
  memmove(r->buf, r->buf + r->start, r->end - r->start);
  r->end -= r->start;
  r->start = 0;
  ssize_t n;
  do {
    n = read(r->fd, r->buf + r->end, sizeof r->buf - 1 - r->end);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    int e = errno;
    fprintf(r->err, "vorit-ir: %s: %s\n", r->name, strerror(e));
    return false;
  }
  if (n == 0) r->at_eof = true;
  r->end += static_cast<size_t>(n);
  // The sentinel that ends every search for a line's end.
  r->buf[r->end] = '\n';
  return true;
}

}  // namespace

int lines_next(line_reader *r, char **text, size_t *len) {
  char *line;
  char *nl;
  for (;;) {
    // One pass finds the line's end and any NUL byte before it; buf[end]
    // is a '\n' of our own.
    if (r->start == r->end && r->at_eof) return 0;
    line = r->buf + r->start;
    nl = line;
    while (*nl != '\n' && *nl != '\0') ++nl;
    char *stop = r->buf + r->end;
    if (*nl == '\0') {
      ++r->line_no;
      return line_error(r, "a NUL byte in the line (not a text file?)");
    }
    if (nl < stop) {
      r->start = static_cast<size_t>(nl + 1 - r->buf);
      break;
    }
    size_t have = r->end - r->start;
    if (have > kMaxLine + 1) {
      ++r->line_no;
      return line_error(r, "line longer than 16384 characters");
    }
    if (r->at_eof) {
      r->start = r->end;  // the last line has no line end
      break;
    }
    if (!fill(r)) return -1;
  }
  ++r->line_no;
  size_t n = static_cast<size_t>(nl - line);
  if (n > 0 && line[n - 1] == '\r') --n;
  if (n > kMaxLine) return line_error(r, "line longer than 16384 characters");
  line[n] = '\0';
  *text = line;
  *len = n;
  return 1;
}

}  // namespace vir
