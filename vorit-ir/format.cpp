// SPDX-License-Identifier: GPL-2.0-only
// The printf family of format.h.
#include "format.h"

#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

namespace vir {

int fd_writer_flush(FdWriter *w) {
  size_t done = 0;
  while (w->error == 0 && done < w->len) {
    ssize_t n = write(w->fd, w->buf + done, w->len - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      w->error = n == 0 ? EIO : errno;
    }
  }
  w->len = 0;
  return w->error;
}

namespace {

// Where the text goes: a stream or a writer, through hold (held bytes of
// cap), or snprintf's buffer of size bytes.
struct Out {
  FILE *file;
  FdWriter *fd;
  char *hold;
  size_t cap;
  size_t *held;
  char *buf;
  size_t size;
  size_t len;  // all of the text so far, written or not
  bool failed;
};

void drain(Out *o) {
  if (o->file != nullptr) {
    if (fwrite(o->hold, 1, *o->held, o->file) != *o->held) o->failed = true;
    *o->held = 0;
  } else if (fd_writer_flush(o->fd) != 0) {
    o->failed = true;
  }
}

void put(Out *o, const char *p, size_t n) {
  if (o->hold == nullptr) {
    if (o->len + 1 < o->size) {
      size_t room = o->size - 1 - o->len;
      memcpy(o->buf + o->len, p, n < room ? n : room);
    }
  } else {
    for (size_t done = 0; done < n;) {
      if (*o->held == o->cap) drain(o);
      size_t take = o->cap - *o->held;
      if (take > n - done) take = n - done;
      memcpy(o->hold + *o->held, p + done, take);
      *o->held += take;
      done += take;
    }
  }
  o->len += n;
}

void repeat(Out *o, char c, int n) {
  for (; n > 0; --n) put(o, &c, 1);
}

// Reads a width or precision: digits (at most INT_MAX), or '*' from the
// arguments.
int read_count(const char **f, va_list *ap) {
  if (**f == '*') {
    ++*f;
    return va_arg(*ap, int);
  }
  int n = 0;
  for (; **f >= '0' && **f <= '9'; ++*f) {
    int d = **f - '0';
    n = n > (INT_MAX - d) / 10 ? INT_MAX : n * 10 + d;
  }
  return n;
}

// Writes v's digits (none for 0) to end backwards; their start.
template <typename Unsigned>
char *to_digits(Unsigned v, unsigned base, const char *set, char *end) {
  for (; v != 0; v /= base) *--end = set[v % base];
  return end;
}

void format(Out *o, const char *f, va_list ap) {
  va_list args;
  va_copy(args, ap);
  while (*f != '\0') {
    const char *text = f;
    while (*f != '\0' && *f != '%') ++f;
    put(o, text, static_cast<size_t>(f - text));
    if (*f == '\0') break;
    const char *directive = f++;
    bool left = false, zero = false;
    for (;; ++f) {
      if (*f == '-') {
        left = true;
      } else if (*f == '0') {
        zero = true;
      } else {
        break;
      }
    }
    int width = read_count(&f, &args);
    if (width < 0) {
      // A negative '*' width is the '-' flag and its size.
      left = true;
      width = width == INT_MIN ? INT_MAX : -width;
    }
    int precision = -1;
    if (*f == '.') {
      ++f;
      precision =
          *f == '*' || (*f >= '0' && *f <= '9') ? read_count(&f, &args) : 0;
      if (precision < 0) precision = -1;
    }
    // 0: int, 1: long or size_t, 2: long long.
    int length = 0;
    if (*f == 'z') {
      length = 1;
      ++f;
    } else {
      for (; *f == 'l' && length < 2; ++f) ++length;
    }

    char digits[3 * sizeof(unsigned long long) + 1];
    const char *body = digits;
    size_t body_len = 0;
    const char *sign = "";
    int zeros = 0;
    char conv = *f;
    if (conv != '\0') ++f;
    switch (conv) {
      case '%':
        body = "%";
        body_len = 1;
        width = 0;
        break;
      case 'c':
        digits[0] = static_cast<char>(va_arg(args, int));
        body_len = 1;
        break;
      case 's': {
        body = va_arg(args, const char *);
        if (body == nullptr) body = "(null)";
        while ((precision < 0 || body_len < static_cast<size_t>(precision)) &&
               body[body_len] != '\0')
          ++body_len;
        break;
      }
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X': {
        bool is_signed = conv == 'd' || conv == 'i';
        unsigned base = conv == 'x' || conv == 'X' ? 16 : 10;
        const char *set = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
        char *end = digits + sizeof digits;
        char *p;
        if (length == 2) {
          // Apart, so that only a long long pays for 64-bit division.
          unsigned long long v;
          if (is_signed) {
            long long s = va_arg(args, long long);
            v = s < 0 ? 0ULL - static_cast<unsigned long long>(s)
                      : static_cast<unsigned long long>(s);
            if (s < 0) sign = "-";
          } else {
            v = va_arg(args, unsigned long long);
          }
          p = to_digits(v, base, set, end);
        } else {
          unsigned long v;
          if (is_signed) {
            long s = length == 1 ? va_arg(args, long) : va_arg(args, int);
            v = s < 0 ? 0UL - static_cast<unsigned long>(s)
                      : static_cast<unsigned long>(s);
            if (s < 0) sign = "-";
          } else {
            v = length == 1 ? va_arg(args, unsigned long)
                            : va_arg(args, unsigned);
          }
          p = to_digits(v, base, set, end);
        }
        body = p;
        body_len = static_cast<size_t>(end - p);
        // With no precision, a zero is one digit; '0' pads only then.
        if (precision < 0) {
          if (body_len == 0) {
            body = "0";
            body_len = 1;
          }
          if (zero && !left && width > 0)
            zeros = width - static_cast<int>(strlen(sign)) -
                    static_cast<int>(body_len);
        } else {
          zeros = precision - static_cast<int>(body_len);
        }
        if (zeros < 0) zeros = 0;
        break;
      }
      default:
        // Not ours: the directive as it stands.
        body = directive;
        body_len = static_cast<size_t>(f - directive);
        width = 0;
        break;
    }
    size_t sign_len = strlen(sign);
    size_t whole = sign_len + static_cast<size_t>(zeros) + body_len;
    int pad = width > 0 && static_cast<size_t>(width) > whole
                  ? width - static_cast<int>(whole)
                  : 0;
    if (!left) repeat(o, ' ', pad);
    put(o, sign, sign_len);
    repeat(o, '0', zeros);
    put(o, body, body_len);
    if (left) repeat(o, ' ', pad);
  }
  va_end(args);
}

int result(const Out &o) {
  if (o.failed) return -1;
  return o.len > INT_MAX ? -1 : static_cast<int>(o.len);
}

}  // namespace

int fmt_vfprintf(TextOut out, const char *fmt, va_list ap) {
  // A stream gets the whole text in one write, as the C library's printf
  // gives it, so that a message to an unbuffered stream (stderr) comes out
  // whole beside other writers' (watch's commands).
  char hold[256];
  size_t held = 0;
  Out o = {out.file, out.fd, hold, sizeof hold, &held, nullptr, 0, 0, false};
  if (out.fd != nullptr) {
    o.hold = out.fd->buf;
    o.cap = sizeof out.fd->buf;
    o.held = &out.fd->len;
  }
  format(&o, fmt, ap);
  if (out.file != nullptr && held > 0) drain(&o);
  return result(o);
}

int fmt_fprintf(TextOut out, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = fmt_vfprintf(out, fmt, ap);
  va_end(ap);
  return n;
}

int fmt_vsnprintf(char *buf, size_t size, const char *fmt, va_list ap) {
  Out o = {nullptr, nullptr, nullptr, 0, nullptr, buf, size, 0, false};
  format(&o, fmt, ap);
  if (size > 0) buf[o.len < size ? o.len : size - 1] = '\0';
  return result(o);
}

int fmt_sprintf(char *buf, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = fmt_vsnprintf(buf, SIZE_MAX, fmt, ap);
  va_end(ap);
  return n;
}

int fmt_snprintf(char *buf, size_t size, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = fmt_vsnprintf(buf, size, fmt, ap);
  va_end(ap);
  return n;
}

}  // namespace vir
