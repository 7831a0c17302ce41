// SPDX-License-Identifier: GPL-2.0-only
// The opt-in guard against an edge storm (storm_guard=1): a floating pin or
// a broken demodulator can raise the edge interrupt as fast as the handler
// returns, and the router then runs nothing else. Past a rate no remote
// produces the guard masks the line for a while, and says so once a storm.
#include "receiver.h"

namespace recv {

namespace {

// 64 edges within 4 ms: over 16 000 edges/s, where the densest stretch of
// any remote's frame stays below 6 000.
constexpr vk_u32 kStormEdges = 64;
constexpr vk_u32 kStormWindowUs = 4000;
constexpr unsigned kMaskMs = 100;

// The window of edges being counted, and the samples it dropped on a full
// buffer: the handler's, and open's before it arms.
vk_u32 window_edges;
vk_u32 window_us;
vk_u32 window_dropped;

// The storm being reported, from its first mask to a whole mask period
// without a storm: the timer's and the handler's, under interrupts off.
bool masked;  // the guard keeps the line masked now
bool storm;
vk_u32 storm_masks;
vk_u32 storm_edges;
vk_u32 storm_dropped;

vk_timer timer;

void report_end() {
  vk_printk(VK_KERN_WARNING VORIT_LOG_PREFIX
            "edge storm on GPIO pin %d over: masked %u times, %u edges "
            "taken, %u samples dropped\n",
            gpio_in_pin, storm_masks, storm_edges, storm_dropped);
  storm = false;
  storm_masks = storm_edges = storm_dropped = 0;
}

// After a mask period: the line again, and a whole period later, when no
// storm masked it since, the storm's end.
void timer_fired(vk_timer *) {
  unsigned long flags = vk_local_irq_save();
  if (masked) {
    masked = false;
    vk_irq_chip_unmask(gpio_input_irqchip, gpio_input_irqdata);
    vk_timer_start(&timer, kMaskMs);
  } else if (storm) {
    report_end();
  }
  vk_local_irq_restore(flags);
}

}  // namespace

void guard_init() { vk_timer_setup(&timer, timer_fired); }

void guard_arm() {
  window_edges = 0;
  window_us = 0;
  window_dropped = 0;
}

void guard_disarm() { masked = false; }

void guard_stop() {
  vk_timer_cancel(&timer);
  if (storm) report_end();
}

void guard_edge(vk_u32 duration) {
  if (storm) storm_edges++;
  // No overflow: a duration has 24 bits.
  window_us += duration;
  if (window_us > kStormWindowUs) {
    guard_arm();  // slower than a storm: count afresh
    return;
  }
  if (++window_edges < kStormEdges) return;
  vk_u32 dropped = window_dropped;
  guard_arm();
  vk_irq_chip_mask(gpio_input_irqchip, gpio_input_irqdata);
  masked = true;
  storm_masks++;
  if (!storm) {
    // The storm began with the window that showed it.
    storm = true;
    storm_edges = kStormEdges;
    storm_dropped = dropped;
    vk_printk(VK_KERN_WARNING VORIT_LOG_PREFIX
              "edge storm on GPIO pin %d: over %u edges/s, masking it for "
              "%u ms at a time\n",
              gpio_in_pin, kStormEdges * 1000000 / kStormWindowUs, kMaskMs);
  }
  vk_timer_start(&timer, kMaskMs);
}

bool overrun_told;

bool guard_overrun() {
  if (storm)
    storm_dropped++;
  else
    window_dropped++;
  bool tell = !overrun_told;
  overrun_told = true;
  return tell;
}

}  // namespace recv
