// SPDX-License-Identifier: GPL-2.0-only
#include "mmio.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "fatal.h"

namespace {

volatile uint32_t *reg(const mmio_window *window, uint32_t off) {
  return reinterpret_cast<volatile uint32_t *>(
      static_cast<char *>(window->virt) + window->page_offset + off);
}

}  // namespace

void mmio_layout(mmio_window *window, uint32_t phys_addr, int32_t size,
                 uint32_t page_size) {
  *window = mmio_window{};
  window->size = size;
  window->page_offset = phys_addr & (page_size - 1);
  window->phys_base = phys_addr & ~(page_size - 1);
  uint32_t bytes = static_cast<uint32_t>(size) * 4;
  window->map_len = (bytes / page_size + 1) * page_size;
}

int mmio_map(mmio_window *window, uint32_t phys_addr, int32_t size) {
  mmio_layout(window, phys_addr, size, static_cast<uint32_t>(getpagesize()));
  int fd = open("/dev/mem", O_RDWR);
  if (fd < 0) die_errno("open() failed");
  window->virt = mmap(nullptr, window->map_len, PROT_READ | PROT_WRITE,
                      MAP_SHARED, fd, window->phys_base);
  if (window->virt == MAP_FAILED) {
    die_errno("can't map @ %0lX",
              static_cast<unsigned long>(window->phys_base));
  }
  close(fd);
  return 0;
}

uint32_t mmio_read32(const mmio_window *window, uint32_t off) {
  return *reg(window, off);
}

void mmio_write32(const mmio_window *window, uint32_t off, uint32_t value) {
  *reg(window, off) = value;
}

void mmio_unmap(mmio_window *window) {
  if (munmap(window->virt, window->map_len) != 0) {
    die_errno("can't unmap @ %lX",
              static_cast<unsigned long>(window->phys_base));
  }
  *window = mmio_window{};
}
