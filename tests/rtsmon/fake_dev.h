/* SPDX-License-Identifier: GPL-2.0-only */
// A stand-in for the chip's register space. The calling process gets its own
// mount namespace with an empty tmpfs on /dev, so the machine's /dev is never
// touched, and there a sparse /dev/mem holding both register windows. Needs
// root; meant for a forked child.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

inline constexpr uint32_t kChipNameAddr = 0x10000000;
inline constexpr uint32_t kRtsCtsAddr = 0x10181744;

enum class FakeMem {
  Absent,    // /dev holds no mem
  File,      // a sparse regular file
  Unmapped,  // a FIFO: it opens read-write, but cannot be mapped
};

// Each returns an empty string, or what failed and why.
std::string fake_dev_enter(FakeMem mem);
std::string fake_mem_write(const std::string &path, uint32_t phys,
                           const void *bytes, size_t count);
std::string fake_mem_write32(const std::string &path, uint32_t phys,
                             uint32_t value);

// The exit status of a wait status, or -1 when the process did not exit.
int exit_status(int wait_status);
