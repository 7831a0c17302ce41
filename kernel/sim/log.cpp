// SPDX-License-Identifier: GPL-2.0-only
// The simulated kernel log: one record per printk, level markers kept, and
// a copy on standard error when VSIM_VERBOSE is set.
//
// Lock order: the log's lock is a leaf, taken in any context and under any
// lock but the violation record's.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "sim_internal.h"

namespace vsim {
namespace {

internal::Record<std::string> g_log;

}  // namespace

// ---- Test controls ----

std::vector<std::string> log() { return g_log.items(); }
void clear_log() { g_log.clear(); }

}  // namespace vsim

// ---- Kernel side ----

extern "C" int vk_printk(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string line(static_cast<size_t>(n), '\0');
  std::vsnprintf(line.data(), line.size() + 1, fmt, ap);
  va_end(ap);
  if (std::getenv("VSIM_VERBOSE"))
    std::fprintf(stderr, "printk: %s", line.c_str());
  vsim::g_log.add(std::move(line));
  return n;
}
