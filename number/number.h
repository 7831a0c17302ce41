// SPDX-License-Identifier: GPL-2.0-only
// Parsing of unsigned 32-bit numbers given by users, for rtsmon and vorit-ir
// alike. Both parsers store the value and return 0, or return -1 and leave
// *out alone.
#pragma once

#include <stdint.h>

// text in strtoul's base 0 forms (0x hex, 0 octal, else decimal; leading
// blanks and a sign as strtoul takes them). Fails when there are no digits,
// anything follows the number, or it does not fit 32 bits.
int parse_ulong(uint32_t *out, const char *text);

// The strict form of a number on vorit-ir's command line and in its files:
// decimal without leading zeros, or hexadecimal after 0x (or 0X); no sign,
// no blanks, no octal. Fails on anything else and when it does not fit 32
// bits.
int parse_number(uint32_t *out, const char *text);

// The value of a hexadecimal digit of either case; -1 for any other
// character.
int hex_digit(char c);
