/* SPDX-License-Identifier: GPL-2.0-only */
// The modules' kernel log lines, as the kernel's pr_fmt does it: a module
// defines VORIT_LOG_PREFIX, the prefix of its lines, before it includes
// this header, and has a debug parameter.
#pragma once

#include "vorit_kernel.h"

#ifndef VORIT_LOG_PREFIX
#error "a module defines VORIT_LOG_PREFIX before it includes vorit_log.h"
#endif

// The module's parameter, read afresh at each use.
extern "C" bool debug;

// A debug line: at level 0 behind the prefix, only while debug is set.
#define log_debug(fmt, ...)                                       \
  do {                                                            \
    if (debug)                                                    \
      vk_printk(VK_KERN_EMERG VORIT_LOG_PREFIX fmt __VA_OPT__(, ) \
                    __VA_ARGS__);                                 \
  } while (0)

// A debug line whose text carries the prefix a second time, some with a
// level marker between the two (pass "" for none). It looks like a slip,
// but these are the lines the driver has always printed, and log watchers
// match them byte for byte: keep the doubled prefix.
#define log_debug_prefixed(level, fmt, ...) \
  log_debug(level VORIT_LOG_PREFIX fmt __VA_OPT__(, ) __VA_ARGS__)

// An error line behind the prefix.
#define log_err(fmt, ...) \
  vk_printk(VK_KERN_ERR VORIT_LOG_PREFIX fmt __VA_OPT__(, ) __VA_ARGS__)
