// SPDX-License-Identifier: GPL-2.0-only
// Lines of a recording or a map file, read from a file descriptor through a
// buffer of vorit-ir's own: a line costs a search for its end, and a pipe's
// line is handed on as soon as it has arrived (a stdio stream would wait to
// fill its buffer).
#pragma once

#include <stddef.h>
#include <stdio.h>

namespace vir {

// The longest line taken, in characters, without its line end.
constexpr size_t kMaxLine = 16384;

struct LineReader {
  int fd;
  const char *name;   // for messages: the file's name, or "stdin"
  FILE *err;          // where a line that cannot be read is reported
  unsigned line_no;   // of the last line returned
  size_t start, end;  // the bytes read but not yet returned: buf[start, end)
  bool at_eof;
  char buf[kMaxLine + 2 + 4096];  // and buf[end]: '\n', a sentinel
};

// lines_next's result for a line longer than kMaxLine or with a NUL byte:
// reported on err and passed over, so that the next call reads the line
// after it.
constexpr int kLineSkipped = -2;

void lines_init(LineReader *r, int fd, const char *name, FILE *err);
// 1: *text holds the next line, NUL-terminated, without its "\n" or
// "\r\n", *len its length; 0: the end of the file; -1: a read error,
// reported on err; or kLineSkipped.
int lines_next(LineReader *r, char **text, size_t *len);

// Reports "vorit-ir: NAME:LINE: " on r->err (the message's start).
void lines_where(const LineReader *r);
// Writes n characters of text for a message, between single quotes, with
// control characters as escapes (\r, \t, \xNN).
void put_quoted(FILE *out, const char *text, size_t n);

}  // namespace vir
