// SPDX-License-Identifier: GPL-2.0-only
// vorit-ir's printf family. The C library's links its floating-point
// formatting and the soft-float helpers beneath it, which vorit-ir never
// prints; this one knows the conversions the tool uses and no more:
// %s %c %d %i %u %x %X %%, the flags '-' and '0', a width and a precision
// (digits or '*'), and the lengths l, ll and z. Any other directive is written
// out as it stands. Results match the C library's for what it knows.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

namespace vir {

// A file descriptor written through a buffer of its own: output to a file
// without a stream, which the C library would allocate with its malloc.
struct FdWriter {
  int fd;
  int error;  // the errno of the first write that failed; 0 while none has
  size_t len;
  char buf[512];
};

// Writes out what the buffer holds; the writer's error (0: none).
int fd_writer_flush(FdWriter *w);

// Where formatted text goes: a stream (which converts to it) or an
// FdWriter.
struct TextOut {
  FILE *file;
  FdWriter *fd;
  constexpr TextOut() : file(nullptr), fd(nullptr) {}
  constexpr TextOut(FILE *f) : file(f), fd(nullptr) {}
  constexpr TextOut(FdWriter *w) : file(nullptr), fd(w) {}
};

// As fprintf: through the stream's or the writer's buffer; the characters
// written, or -1 when a write failed.
[[gnu::format(printf, 2, 3)]] int fmt_fprintf(TextOut out, const char *fmt,
                                              ...);
[[gnu::format(printf, 2, 0)]] int fmt_vfprintf(TextOut out, const char *fmt,
                                               va_list ap);

// As snprintf: at most size - 1 characters and the NUL (nothing when size is
// 0); the length the whole text would have.
[[gnu::format(printf, 3, 4)]] int fmt_snprintf(char *buf, size_t size,
                                               const char *fmt, ...);
[[gnu::format(printf, 3, 0)]] int fmt_vsnprintf(char *buf, size_t size,
                                                const char *fmt, va_list ap);

// As sprintf, into a buffer known to have room.
[[gnu::format(printf, 2, 3)]] int fmt_sprintf(char *buf, const char *fmt, ...);

}  // namespace vir
