// SPDX-License-Identifier: GPL-2.0-only
#include "hexdump.h"

#include <ctype.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "fatal.h"

namespace {

constexpr uint32_t kDefaultWidth = 16;
constexpr uint32_t kMaxWidth = 32;

// A value of the unit's width in the machine's byte order. At an aligned
// address it is one access of that width, as a register window needs; at an
// unaligned one it is put together from bytes, since the target traps there.
template <typename T>
T load(const volatile uint8_t *p) {
  typedef T __attribute__((may_alias)) aliasing;
  if (reinterpret_cast<uintptr_t>(p) % sizeof(T) == 0) {
    return *reinterpret_cast<const volatile aliasing *>(p);
  }
  T value;
  memcpy(&value, const_cast<const uint8_t *>(p), sizeof value);
  return value;
}

bool valid_unit(uint32_t unit) {
  return unit == HEXDUMP_U8 || unit == HEXDUMP_U16 || unit == HEXDUMP_U32 ||
         unit == HEXDUMP_BITS;
}

// How one value of a unit is read and shown: its bytes, and the characters
// it takes in the value part with its blank.
struct unit_form {
  uint32_t bytes;
  int chars;
};

unit_form form_of(uint32_t unit) {
  switch (unit) {
    case HEXDUMP_U8:
      return {1, 3};
    case HEXDUMP_U16:
      return {2, 5};
    case HEXDUMP_U32:
      return {4, 9};
    default:
      return {4, 36};
  }
}

void print_bits(uint32_t value) {
  for (int bit = 31; bit >= 0; --bit) {
    putchar((value >> bit) & 1 ? '1' : '0');
    if (bit % 8 == 0) putchar(' ');
  }
}

void print_value(uint32_t unit, const volatile uint8_t *p) {
  switch (unit) {
    case HEXDUMP_U8:
      printf("%02X ", *p);
      break;
    case HEXDUMP_U16:
      printf("%04hX ", load<uint16_t>(p));
      break;
    case HEXDUMP_U32:
      printf("%08X ", load<uint32_t>(p));
      break;
    default:
      print_bits(load<uint32_t>(p));
  }
}

}  // namespace

void __hexdump(uint32_t addr, const void *data, uint32_t length,
               uint32_t flags) {
  uint32_t width = flags & HEXDUMP_WIDTH_MASK;
  if (width == 0) width = kDefaultWidth;
  if (width > kMaxWidth) width = kMaxWidth;
  if ((flags & HEXDUMP_UNIT_MASK) == 0) flags |= HEXDUMP_U8;
  uint32_t unit = flags & HEXDUMP_UNIT_MASK;
  if (unit == HEXDUMP_BITS) width = 4;

  // Volatile, so that a register window is read unit by unit as shown.
  const volatile uint8_t *bytes = static_cast<const volatile uint8_t *>(data);
  uint32_t offset = 0;
  for (uint32_t remaining = length; remaining != 0;) {
    const volatile uint8_t *p = bytes + offset;
    uint32_t n = remaining < width ? remaining : width;
    printf("%08lX: ", static_cast<unsigned long>(addr + offset));
    if (!valid_unit(unit)) {
      die("__hexdump(): invalid %0zX flags given", static_cast<size_t>(flags));
    }
    // Bytes after the last whole value show in the character column only;
    // the fill keeps that column where a full line has it.
    unit_form form = form_of(unit);
    for (uint32_t k = 0; k < n / form.bytes; ++k) {
      print_value(unit, p + k * form.bytes);
    }
    for (uint32_t k = n / form.bytes; k < width / form.bytes; ++k) {
      printf("%*s", form.chars, "");
    }
    if (flags & HEXDUMP_ASCII) {
      putchar('|');
      for (uint32_t i = 0; i < n; ++i) {
        uint8_t c = p[i];
        putchar(isprint(c) ? c : '.');
      }
      putchar('|');
    }
    putchar('\n');
    remaining -= n;
    offset += width;
  }
}

void hexdump(const void *data, uint32_t length, uint32_t flags) {
  __hexdump(0, data, length, flags);
}

void mmio_dump(const mmio_window *window, uint32_t length, uint32_t flags) {
  __hexdump(window->phys_base + window->page_offset,
            static_cast<const char *>(window->virt) + window->page_offset,
            length, flags);
}
