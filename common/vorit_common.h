/* SPDX-License-Identifier: GPL-2.0-only */
// What both infrared modules share: the pin numbering rule, the carrier
// timing computed at every open of their device, and their log lines.
#pragma once

#include "vorit_ir.h"
#include "vorit_kernel.h"
#include "vorit_log.h"

// Only 0 to 127 name a pin; -1 and every other value mean none.
constexpr bool pin_is_valid(int pin) {
  return static_cast<unsigned>(pin) < 128;
}

// A pin parameter given a number that is neither a pin nor -1, the default:
// the load goes on without a pin, and says so at the console's default
// level (a GPIO controller with a dynamic base, 512 and up on 6.12, gives
// such numbers).
#define warn_if_no_pin(param)                               \
  do {                                                      \
    if (!pin_is_valid(param) && (param) != -1)              \
      vk_printk(VK_KERN_WARNING VORIT_LOG_PREFIX #param     \
                " %d is out of range (0 to 127): no pin\n", \
                param);                                     \
  } while (0)

// The carrier's frequency and duty cycle, and the nanoseconds computed
// from them at open. The receiver keeps one record and only logs it; the
// transmitter computes one per write from its file's setting, and plays its
// bursts from pulse_width and space_width.
struct carrier_timing {
  vk_u32 carrier_freq;  // Hz
  vk_u32 duty_cycle;    // percent
  vk_u32 period;        // the rest in nanoseconds
  vk_u32 pulse_width;
  vk_u32 space_width;
};

// 38 kHz at 50 percent; the rest is computed at open.
constexpr carrier_timing kCarrierDefaults = {
    VORIT_SEND_CARRIER_DEFAULT, VORIT_SEND_DUTY_CYCLE_DEFAULT, 0, 0, 0};

// The period and its halves, in unsigned 32-bit arithmetic with every
// division dropping its remainder; false, with nothing stored, unless both
// halves come to more than 50 ns.
inline bool compute_timing(carrier_timing *t) {
  vk_u32 p = 1000000000u / t->carrier_freq;
  if (p * t->duty_cycle < 5100 || p * (100 - t->duty_cycle) < 5100)
    return false;
  t->period = p;
  t->pulse_width = p * t->duty_cycle / 100;
  t->space_width = p - t->pulse_width;
  return true;
}

// The timing's debug line.
inline void log_timing(const carrier_timing *t) {
  log_debug("in init_timing_params, freq=%d pulse=%ld, space=%ld\n",
            static_cast<int>(t->carrier_freq),
            static_cast<long>(t->pulse_width),
            static_cast<long>(t->space_width));
}

// What every open of either device runs: the computation and its debug
// line.
inline void init_timing_params(carrier_timing *t) {
  if (compute_timing(t)) log_timing(t);
}
