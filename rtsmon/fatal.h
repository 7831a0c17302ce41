/* SPDX-License-Identifier: GPL-2.0-only */
// Fatal error reporting: one line on standard error, then exit status 1.
#pragma once

#include <stdarg.h>
#include <stdint.h>

// A bounded text builder over storage that the caller owns.
struct strbuf {
  char *base;
  char *pos;       // base + len: where the next text goes
  uint32_t avail;  // bytes left from pos, the terminator's included
  int32_t len;     // characters held, without the terminator
};

void strbuf_init(strbuf *sb, char *storage, uint32_t size);
void strbuf_vappendf(strbuf *sb, const char *fmt, va_list args)
    __attribute__((format(printf, 2, 0)));
void strbuf_appendf(strbuf *sb, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));
// The last character held as a signed byte, or -1 when nothing is held.
int strbuf_last_char(const strbuf *sb);

// fmt may be null. The line always ends with exactly one newline unless the
// message already fills the line's storage.
[[noreturn]] void die(const char *fmt, ...)
    __attribute__((format(printf, 1, 2)));
// The same, followed by the text and number of the error errno held on entry.
[[noreturn]] void die_errno(const char *fmt, ...)
    __attribute__((format(printf, 1, 2)));
