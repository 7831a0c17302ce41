// SPDX-License-Identifier: GPL-2.0-only
// The edge interrupt: times each interval of the demodulator's output,
// classifies it by the idle level `sense`, and lets the noise filter decide
// what reaches the sample buffer.
#include "receiver.h"

namespace recv {

vk_timeval last_edge_time;

namespace {

constexpr vk_u32 kLongSpace = 20000;  // us; a longer space is held back
constexpr vk_u32 kEnoughPulse = 250;  // us of pulse that releases it
constexpr vk_s32 kLongGapSeconds = 15;

// A space held back after a long silence, and the pulse time since.
vk_s32 filter_space;
vk_s32 filter_pulse;
vk_u32 filter_holding;

vk_s32 saturate(vk_u32 sum) {
  return static_cast<vk_s32>(sum < SAMPLE_DURATION_MASK ? sum
                                                        : SAMPLE_DURATION_MASK);
}

// With the guard on, one overrun line per run of overruns (until a read
// makes room): a full buffer under a storm would otherwise print one per
// edge.
void buf_put_sample(vk_u32 sample) {
  if (buf_is_full(&buf)) {
    if (!storm_guard || guard_overrun()) log_debug("Buffer overrun\n");
    return;
  }
  buf_write(&buf, &sample);
}

void release_held(vk_u32 pulse) {
  buf_put_sample(static_cast<vk_u32>(filter_space));
  buf_put_sample(SAMPLE_PULSE_FLAG | pulse);
  filter_holding = 0;
  filter_pulse = 0;
}

// Drops short pulses that follow a long space: the held space goes out only
// once more than 250 us of pulse or a short space has followed it.
void noise_filter(vk_u32 sample) {
  vk_u32 d = sample & SAMPLE_DURATION_MASK;
  bool pulse = (sample & SAMPLE_PULSE_FLAG) != 0;
  if (!filter_holding) {
    if (pulse || d <= kLongSpace) {
      buf_put_sample(sample);
    } else {
      filter_space = static_cast<vk_s32>(sample);
      filter_holding = 1;
    }
    return;
  }
  if (pulse) {
    filter_pulse = saturate(static_cast<vk_u32>(filter_pulse) + d);
    if (filter_pulse > static_cast<vk_s32>(kEnoughPulse))
      release_held(static_cast<vk_u32>(filter_pulse));
  } else if (d > kLongSpace) {
    filter_space = saturate(static_cast<vk_u32>(filter_space) +
                            static_cast<vk_u32>(filter_pulse) + d);
    filter_pulse = 0;
  } else {
    release_held(static_cast<vk_u32>(filter_pulse));
    buf_put_sample(sample);
  }
}

// Log arguments in the width that %lx takes on the target.
unsigned long hex(vk_s32 v) { return static_cast<vk_u32>(v); }

// The debug lines of clock trouble, out of the handler's way: a call that
// no normal edge makes keeps their arguments out of its registers.
// The time is passed by value, so that it can stay in registers.
[[gnu::cold, gnu::noinline]] void log_times(const char *what, int level,
                                            vk_s32 sec, vk_s32 usec) {
  const vk_timeval &last = last_edge_time;
  if (what != nullptr) log_debug_prefixed(VK_KERN_WARNING, "%s", what);
  log_debug_prefixed(VK_KERN_WARNING, "%s%d %d %lx %lx %lx %lx\n",
                     what == nullptr ? "AIEEEE: " : "", level, sense, hex(sec),
                     hex(last.tv_sec), hex(usec), hex(last.tv_usec));
}

}  // namespace

int edge_irq_handler(int, void *) {
  int level = vk_gpiod_get_raw_value(vk_gpio_to_desc(gpio_in_pin));
  if (sense == -1) return VK_IRQ_HANDLED;

  vk_timeval now = time_of_day();
  const vk_timeval &last = last_edge_time;
  // The seconds wrap in 2038 (and a clock may be set anywhere): compare
  // them by their wrap-around difference, so that a clock moving forward
  // across the wrap gives a normal interval and one set back across it reads
  // as a step back. The duration is worked in unsigned arithmetic, which no
  // pair of times can overflow; with microseconds from 0 to 999999 it stays
  // below 16 s, within the sample's 24 bits.
  vk_s32 seconds = static_cast<vk_s32>(static_cast<vk_u32>(now.tv_sec) -
                                       static_cast<vk_u32>(last.tv_sec));
  vk_u32 duration;
  if (seconds < 0 || (seconds == 0 && now.tv_usec < last.tv_usec)) {
    log_times("AIEEEE: your clock just jumped backwards\n", level, now.tv_sec,
              now.tv_usec);
    duration = SAMPLE_DURATION_MASK;
  } else if (seconds > kLongGapSeconds) {
    duration = SAMPLE_DURATION_MASK;
    if (level == sense) {
      // A gap this long cannot be a pulse: the polarity must be wrong.
      log_times(nullptr, level, now.tv_sec, now.tv_usec);
      sense = sense == 0 ? 1 : 0;
    }
  } else {
    duration = static_cast<vk_u32>(seconds) * 1000000 +
               static_cast<vk_u32>(now.tv_usec) -
               static_cast<vk_u32>(last.tv_usec);
  }

  // Back at the idle level: the interval that ended was a pulse.
  vk_u32 sample = duration | (level == sense ? SAMPLE_PULSE_FLAG : 0);
  // Before the filter, so that nothing but the sample lives across its
  // calls; a mask now still lets this sample in.
  if (storm_guard) guard_edge(duration);
  noise_filter(sample);
  last_edge_time = now;
  vk_wake_up(&buf.wait_poll, VK_TASK_INTERRUPTIBLE, 1, nullptr);
  return VK_IRQ_HANDLED;
}

}  // namespace recv
