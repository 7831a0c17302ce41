/* SPDX-License-Identifier: GPL-2.0-only */
// Strict parsing of unsigned numbers.
#pragma once

#include <stdint.h>

// text as an unsigned 32-bit number in strtoul's base 0 forms (0x hex, 0
// octal, else decimal; leading blanks and a sign as strtoul takes them).
// Returns 0 and stores the value; returns -1 and leaves *out alone when there
// are no digits, anything follows the number, or it does not fit 32 bits.
int parse_ulong(uint32_t *out, const char *text);
