// SPDX-License-Identifier: GPL-2.0-only
#include "fatal.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Room for one fatal line; it lives in the reporting call's own frame.
constexpr uint32_t kLineStorage = 4096;

// Builds die's line, or die_errno's line for err when with_error is set,
// prints it and ends the program.
[[noreturn]] __attribute__((format(printf, 3, 0))) void report(bool with_error,
                                                               int err,
                                                               const char *fmt,
                                                               va_list args) {
  char storage[kLineStorage];
  strbuf sb;
  strbuf_init(&sb, storage, sizeof storage);
  if (fmt != nullptr) strbuf_vappendf(&sb, fmt, args);
  if (!with_error) {
    if (strbuf_last_char(&sb) != '\n') strbuf_appendf(&sb, "\n");
  } else {
    if (strbuf_last_char(&sb) == '\n') {
      --sb.pos;
      --sb.len;
      ++sb.avail;
    }
    if (err != 0) {
      strbuf_appendf(&sb, ": %s (%d)\n", strerror(err), err);
    } else {
      strbuf_appendf(&sb, "\n");
    }
  }
  // One call, so that the line reaches standard error in one piece.
  fputs(sb.base, stderr);
  exit(1);
}

}  // namespace

void strbuf_init(strbuf *sb, char *storage, uint32_t size) {
  sb->base = storage;
  sb->pos = storage;
  sb->avail = size;
  sb->len = 0;
}

void strbuf_vappendf(strbuf *sb, const char *fmt, va_list args) {
  int n = vsnprintf(sb->pos, sb->avail, fmt, args);
  if (n <= 0) return;
  // A cut append keeps what fit; pos stays on the terminator, inside the
  // storage, so later appends cannot write past its end.
  uint32_t taken = static_cast<uint32_t>(n);
  if (taken >= sb->avail) taken = sb->avail == 0 ? 0 : sb->avail - 1;
  sb->pos += taken;
  sb->avail -= taken;
  sb->len += static_cast<int32_t>(taken);
}

void strbuf_appendf(strbuf *sb, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  strbuf_vappendf(sb, fmt, args);
  va_end(args);
}

int strbuf_last_char(const strbuf *sb) {
  if (sb->len == 0) return -1;
  return static_cast<signed char>(sb->base[sb->len - 1]);
}

void die(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  report(false, 0, fmt, args);
}

void die_errno(const char *fmt, ...) {
  // Taken first: formatting the message may change errno.
  int err = errno;
  va_list args;
  va_start(args, fmt);
  report(true, err, fmt, args);
}
