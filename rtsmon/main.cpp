// SPDX-License-Identifier: GPL-2.0-only
// rtsmon: checks that the chip is a supported RT3xxx and prints, once per
// interval and without end, the RTS/CTS exchanges of the wireless MAC that
// succeeded and failed during that interval.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "fatal.h"
#include "interval.h"
#include "mmio.h"

namespace {

constexpr uint32_t SYSCTL_BASE = 0x10000000;
constexpr int32_t kSysctlWords = 4096;
constexpr uint32_t WMAC_BASE = 0x10180000;
constexpr int32_t kWmacWords = 0x4000;
// Bits 0-15 count successful exchanges, bits 16-31 failed ones.
constexpr uint32_t RTS_CTS_CNT = 0x1744;

// The chip-name words hold 6 characters and two blanks.
constexpr size_t kChipNameLen = 8;
constexpr const char *supported_chips[] = {"RT3050  ", "RT3052  ", "RT3350  ",
                                           "RT3352  "};

bool chip_supported(const char *name) {
  for (const char *chip : supported_chips) {
    if (strncmp(name, chip, kChipNameLen) == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 3) die("too many arguments.");
  uint32_t interval_ms = interval_ms_from_arg(argc == 2 ? argv[1] : nullptr);

  mmio_window window;
  if (mmio_map(&window, SYSCTL_BASE, kSysctlWords) != 0) {
    die_errno("mmio_map() failed");
  }
  // The name's bytes as the words lie in memory; the zero bytes after them
  // end the string.
  char name[16] = {};
  uint32_t name_lo = mmio_read32(&window, 0);
  uint32_t name_hi = mmio_read32(&window, 4);
  memcpy(name, &name_lo, sizeof name_lo);
  memcpy(name + sizeof name_lo, &name_hi, sizeof name_hi);
  if (!chip_supported(name)) die("unknown chip: %08X/%08X", name_lo, name_hi);
  mmio_unmap(&window);

  if (mmio_map(&window, WMAC_BASE, kWmacWords) != 0) {
    die_errno("mmio_map() failed");
  }
  // One reading, thrown away, before sampling starts. No line depends on
  // it, as each subtracts its own two readings; it stays because the tool
  // has always made it, and on the real chip a register reading may have
  // effects of its own that the emulated board cannot show.
  mmio_read32(&window, RTS_CTS_CNT);
  const timespec request = sleep_request(interval_ms);
  for (;;) {
    uint32_t before = mmio_read32(&window, RTS_CTS_CNT);
    nanosleep(&request, nullptr);
    uint32_t after = mmio_read32(&window, RTS_CTS_CNT);
    // Each half is its own counter: subtract them apart, modulo 65536.
    unsigned short success = (after - before) & 0xFFFF;
    unsigned short failure = ((after >> 16) - (before >> 16)) & 0xFFFF;
    printf("RTS/CTS success: %hu, failure: %hu\n", success, failure);
  }
}
