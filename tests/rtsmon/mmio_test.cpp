// SPDX-License-Identifier: GPL-2.0-only
#include "mmio.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "child.h"
#include "fake_dev.h"
#include "hexdump.h"

namespace {

struct LayoutCase {
  uint32_t phys_addr;
  int32_t size;
  uint32_t page_size;
  uint32_t phys_base;
  uint32_t page_offset;
  uint32_t map_len;
};

class MmioLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(MmioLayout, LengthIsOnePageMoreThanTheWholePages) {
  const LayoutCase &c = GetParam();
  mmio_window window;
  memset(&window, 0xAB, sizeof window);
  mmio_layout(&window, c.phys_addr, c.size, c.page_size);
  EXPECT_EQ(window.phys_base, c.phys_base);
  EXPECT_EQ(window.page_offset, c.page_offset);
  EXPECT_EQ(window.size, c.size);
  EXPECT_EQ(window.map_len, c.map_len);
  EXPECT_EQ(window.virt, nullptr);
  EXPECT_EQ(window.device_select, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rtsmon, MmioLayout,
    testing::Values(LayoutCase{0x10000000, 4096, 4096, 0x10000000, 0, 20480},
                    // An exact multiple still gets its extra page.
                    LayoutCase{0x10000000, 1024, 4096, 0x10000000, 0, 8192},
                    LayoutCase{0x10000000, 0, 4096, 0x10000000, 0, 4096},
                    LayoutCase{0x10180000, 0x4000, 4096, 0x10180000, 0, 69632},
                    LayoutCase{0x10000004, 1, 4096, 0x10000000, 4, 4096},
                    // The offset in the page does not lengthen the mapping:
                    // only 8 bytes follow the requested address.
                    LayoutCase{0x10000FF8, 4, 4096, 0x10000000, 0xFF8, 4096},
                    LayoutCase{0x10000000, 4096, 16384, 0x10000000, 0, 32768},
                    LayoutCase{0x10180000, 0x4000, 16384, 0x10180000, 0, 81920},
                    LayoutCase{0x10003004, 1, 16384, 0x10000000, 0x3004, 16384},
                    LayoutCase{0xFFFFFFFF, 0, 4096, 0xFFFFF000, 0xFFF, 4096}));

void fields(const mmio_window &w) {
  printf("%X %X %d %X %d %s\n", w.phys_base, w.page_offset, w.size, w.map_len,
         w.device_select, w.virt == nullptr ? "null" : "mapped");
}

// Setup in a child; a failure ends it with status 125.
void setup_or_exit(const std::string &failed) {
  if (failed.empty()) return;
  fprintf(stderr, "%s\n", failed.c_str());
  _exit(125);
}

TEST(RtsmonMmio, MapReadWriteUnmap) {
  ChildRun run = run_in_child([] {
    setup_or_exit(fake_dev_enter(FakeMem::File));
    setup_or_exit(fake_mem_write32("/dev/mem", 0x10000004, 0x11223344));
    setup_or_exit(fake_mem_write32("/dev/mem", kRtsCtsAddr, 0x00070002));
    mmio_window inside;
    memset(&inside, 0xAB, sizeof inside);
    mmio_map(&inside, 0x10000004, 1);
    fields(inside);
    printf("%08X\n", mmio_read32(&inside, 0));
    // A second window on the same registers sees the write.
    mmio_window whole;
    mmio_map(&whole, 0x10000000, 4);
    mmio_write32(&inside, 4, 0xCAFEF00D);
    printf("%08X\n", mmio_read32(&whole, 8));
    // Every read reaches the register afresh.
    setup_or_exit(fake_mem_write32("/dev/mem", 0x10000004, 0x55667788));
    printf("%08X\n", mmio_read32(&inside, 0));
    mmio_dump(&whole, 12, HEXDUMP_U32 | 12);
    mmio_unmap(&inside);
    fields(inside);
    mmio_map(&inside, 0x10180000, 0x4000);
    printf("%08X\n", mmio_read32(&inside, 0x1744));
  });
  char first[64];
  snprintf(first, sizeof first, "10000000 4 1 %X 0 mapped\n", getpagesize());
  EXPECT_EQ(exit_status(run.status), 0) << run.err;
  EXPECT_EQ(run.out, std::string(first) +
                         "11223344\n"
                         "CAFEF00D\n"
                         "55667788\n"
                         "10000000: 00000000 55667788 CAFEF00D \n"
                         "0 0 0 0 0 null\n"
                         "00070002\n");
}

TEST(RtsmonMmio, RefusedUnmapStops) {
  ChildRun run = run_in_child([] {
    // munmap refuses an address that is not page-aligned.
    mmio_window window{0x10180000, 0, 1, reinterpret_cast<void *>(1), 4096, 0};
    mmio_unmap(&window);
  });
  EXPECT_EQ(exit_status(run.status), 1);
  EXPECT_EQ(run.err, std::string("can't unmap @ 10180000: ") +
                         strerror(EINVAL) + " (22)\n");
  EXPECT_EQ(run.out, "");
}

}  // namespace
