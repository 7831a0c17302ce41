/* SPDX-License-Identifier: GPL-2.0-only */
// Windows onto physical register ranges, mapped through /dev/mem.
#pragma once

#include <stdint.h>

// Owned by the caller. All fields zero: unmapped.
struct mmio_window {
  uint32_t phys_base;     // requested address, page-aligned: the file offset
  uint32_t page_offset;   // requested address within its page
  int32_t size;           // as given to mmio_map: 32-bit words, not bytes
  void *virt;             // the mapping; corresponds to phys_base
  uint32_t map_len;       // bytes mapped, whole pages
  int32_t device_select;  // always zero
};

// Clears the window and fills in its addresses and length for a mapping of
// size words at phys_addr with the given page size. The length is one page
// more than the whole pages in size * 4 bytes, whatever page_offset is.
void mmio_layout(mmio_window *window, uint32_t phys_addr, int32_t size,
                 uint32_t page_size);

// Maps the range or stops the program; the result is always 0.
int mmio_map(mmio_window *window, uint32_t phys_addr, int32_t size);
// Single 32-bit accesses at a byte offset from the requested address; the
// caller keeps page_offset + off + 4 within map_len.
uint32_t mmio_read32(const mmio_window *window, uint32_t off);
void mmio_write32(const mmio_window *window, uint32_t off, uint32_t value);
// Removes the mapping and clears the window, or stops the program.
void mmio_unmap(mmio_window *window);
