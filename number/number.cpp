// SPDX-License-Identifier: GPL-2.0-only
#include "number.h"

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>

namespace {

// strtoul's range is that of unsigned long. Where that is wider than 32 bits
// this applies a 32-bit strtoul's range test to the number's magnitude, so
// that every machine accepts the same texts as the 32-bit target (and leaves
// errno at ERANGE where that refuses one).
bool fits_32_bits(unsigned long value, const char *text) {
  while (isspace(static_cast<unsigned char>(*text))) ++text;
  unsigned long magnitude = *text == '-' ? 0 - value : value;
  // Two shifts: one by the full width of a 32-bit long would be undefined.
  return (magnitude >> 16 >> 16) == 0;
}

}  // namespace

int parse_ulong(uint32_t *out, const char *text) {
  errno = 0;
  char *end;
  unsigned long value = strtoul(text, &end, 0);
  if (errno == ERANGE) return -1;
  if (errno != 0 && value == 0) return -1;
  if (end == text) return -1;
  if (*end != '\0') return -1;
  if (!fits_32_bits(value, text)) {
    errno = ERANGE;
    return -1;
  }
  *out = static_cast<uint32_t>(value);
  return 0;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(c | 0x20);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

int parse_number(uint32_t *out, const char *text) {
  const char *digits = text;
  bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (hex) {
    digits += 2;
    for (const char *p = digits; *p != '\0'; ++p) {
      if (hex_digit(*p) < 0) return -1;
    }
  } else {
    for (const char *p = digits; *p != '\0'; ++p) {
      if (!isdigit(static_cast<unsigned char>(*p))) return -1;
    }
    // A leading zero would read as octal to strtoul's base 0 and as decimal
    // to a reader: neither, refused.
    if (digits[0] == '0' && digits[1] != '\0') return -1;
  }
  if (*digits == '\0') return -1;
  // Converted here rather than by strtoul, which would bring the C
  // library's general number scanner into vorit-ir.
  uint32_t base = hex ? 16 : 10, value = 0;
  for (const char *p = digits; *p != '\0'; ++p) {
    auto d = static_cast<uint32_t>(hex_digit(*p));
    if (value > (UINT32_MAX - d) / base) return -1;
    value = value * base + d;
  }
  *out = value;
  return 0;
}
