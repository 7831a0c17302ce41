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
  return true;
}

}  // namespace

int lines_next(line_reader *r, char **text, size_t *len) {
  char *line = r->buf + r->start;
  char *nl;
  for (;;) {
    line = r->buf + r->start;
    size_t have = r->end - r->start;
    nl = static_cast<char *>(memchr(line, '\n', have));
    if (nl != nullptr) {
      r->start = static_cast<size_t>(nl + 1 - r->buf);
      break;
    }
    if (have > kMaxLine + 1) {
      ++r->line_no;
      return line_error(r, "line longer than 16384 characters");
    }
    if (r->at_eof) {
      if (have == 0) return 0;
      nl = r->buf + r->end;  // the last line has no line end
      r->start = r->end;
      break;
    }
    if (!fill(r)) return -1;
  }
  ++r->line_no;
  size_t n = static_cast<size_t>(nl - line);
  if (n > 0 && line[n - 1] == '\r') --n;
  if (n > kMaxLine) return line_error(r, "line longer than 16384 characters");
  if (memchr(line, '\0', n) != nullptr)
    return line_error(r, "a NUL byte in the line (not a text file?)");
  line[n] = '\0';
  *text = line;
  *len = n;
  return 1;
}

}  // namespace vir
