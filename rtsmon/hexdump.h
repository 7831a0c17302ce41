/* SPDX-License-Identifier: GPL-2.0-only */
// Hex dumps of memory and of mapped register windows, on standard output.
#pragma once

#include <stdint.h>

#include "mmio.h"

// Bytes per line; 0 means 16, above 32 means 32; the bit form has 4.
constexpr uint32_t HEXDUMP_WIDTH_MASK = 0xFF;
constexpr uint32_t HEXDUMP_ASCII = 0x1000;  // add the character column
constexpr uint32_t HEXDUMP_U8 = 0x2000;     // the unit when none is set
constexpr uint32_t HEXDUMP_U16 = 0x4000;
constexpr uint32_t HEXDUMP_U32 = 0x8000;
constexpr uint32_t HEXDUMP_BITS = 0x10000;  // one 32-bit value a line, bitwise
constexpr uint32_t HEXDUMP_UNIT_MASK = 0x1E000;

// addr is the address shown for the first byte. Two or more unit bits stop
// the program once the first line's address column is out.
void __hexdump(uint32_t addr, const void *data, uint32_t length,
               uint32_t flags);
// Addresses shown as offsets from data.
void hexdump(const void *data, uint32_t length, uint32_t flags);
// From the requested address of a mapped window, with physical addresses.
void mmio_dump(const mmio_window *window, uint32_t length, uint32_t flags);
