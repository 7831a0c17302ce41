// SPDX-License-Identifier: GPL-2.0-only
// Plays one infrared frame, an odd number of pulse and space durations in
// microseconds, on the output pin by busy-waiting with local interrupts
// off, so that nothing stretches the train's timing.
//
// Two ways of timing it. By default the busy-waits alone time the train,
// so every pin write and descriptor lookup adds to the carrier's period (on
// the emulated router a 38 kHz carrier comes out at about 34 kHz, and a
// 9000 us burst at about 10 ms). With clocked_carrier the same pin writes
// happen at deadlines counted on the monotonic clock from the train's
// start, so that their cost no longer adds up. Either way the carrier is
// the file's: the timing is computed once, before the train.
#include "transmitter.h"

namespace send {

namespace {

constexpr vk_u32 kMaxUdelay = 5000;  // us per busy-wait call
// Interrupts stay off for the whole train, so its length is bounded, as the
// kernel's own remote-control transmit path bounds it.
constexpr vk_size_t kMaxEntries = VORIT_SEND_MAX_ENTRIES;
constexpr vk_u32 kMaxTrainUs = VORIT_SEND_MAX_US;

int off_level() { return invert ? 1 : 0; }
int on_level() { return off_level() ^ 1; }

void set_level(int level) {
  vk_gpiod_set_raw_value(vk_gpio_to_desc(static_cast<unsigned>(gpio_out_pin)),
                         level);
}

void busy_wait(vk_u32 us) {
  while (us > kMaxUdelay) {
    vk_udelay(kMaxUdelay);
    us -= kMaxUdelay;
  }
  vk_udelay(us);
}

void play_plain_pulse(vk_u32 us) {
  set_level(on_level());
  busy_wait(us);
}

// Whole carrier periods, each off half first; the burst ends off.
void play_carrier_burst(const carrier_timing *t, vk_u32 us) {
  vk_u32 period = t->pulse_width + t->space_width;
  vk_u32 cycles = us * 1000 / period;
  vk_u32 off_us = t->space_width / 1000;
  vk_u32 on_us = t->pulse_width / 1000;
  // Worked out once: the carrier's halves are the hot loop of a write.
  int off = off_level(), on = on_level();
  for (vk_u32 i = 0; i < cycles; i++) {
    set_level(off);
    vk_udelay(off_us);
    set_level(on);
    vk_udelay(on_us);
  }
  set_level(off);
}

void play_pulse(const carrier_timing *t, vk_u32 us) {
  if (us == 0) return;
  if (softcarrier)
    play_carrier_burst(t, us);
  else
    play_plain_pulse(us);
}

void play_space(vk_s32 us) {
  set_level(off_level());
  if (us > 0) busy_wait(static_cast<vk_u32>(us));
}

void play_train(const carrier_timing *t, const vk_u32 *entries, vk_size_t n) {
  for (vk_size_t i = 0; i < n; i++) {
    if (i % 2 == 0)
      play_pulse(t, entries[i]);
    else
      play_space(static_cast<vk_s32>(entries[i]));
  }
  set_level(off_level());
}

// ---- Paced against the clock ----

// Nanoseconds since the train's first pin write, on a clock that goes on
// counting with interrupts off.
struct train_clock {
  vk_s64 start;
  vk_s64 due;  // where the entries played so far end, nominally
};

vk_s64 elapsed(const train_clock *c) { return vk_ktime_get() - c->start; }

// Spins until `at`; returns the moment it got there.
vk_s64 wait_until(const train_clock *c, vk_s64 at) {
  vk_s64 now;
  while ((now = elapsed(c)) < at) {
  }
  return now;
}

// The burst holds the whole periods nearest to its length (the unclocked
// burst drops the remainder, which leaves a pulse up to a period short),
// each half starting on its deadline on the grid from the burst's first
// write. That write comes at the burst's own deadline, or later when the
// entries before it had no time for their writes: a burst that rounded up
// past its nominal end and a space of 0 or less after it, which waits
// nothing. The burst then keeps its periods, and the next space that is
// longer takes up the delay. Pin writes that take longer than a half period
// cannot keep up: the carrier then runs as fast as the writes allow, and the
// burst stops at its deadline with the cycles it had no time for left out,
// so that the pulse and everything after it keep their lengths.
void clocked_carrier_burst(const train_clock *c, const carrier_timing *t,
                           vk_u32 us) {
  vk_u32 period = t->pulse_width + t->space_width;
  vk_u32 cycles = (us * 1000 + period / 2) / period;
  vk_s64 start = wait_until(c, c->due);
  vk_s64 end = start + static_cast<vk_s64>(cycles * period);
  vk_s64 on_after = t->space_width;
  int off = off_level(), on = on_level();
  for (vk_u32 i = 0; i < cycles; i++) {
    vk_s64 cycle = start + static_cast<vk_s64>(i * period);
    if (wait_until(c, cycle) >= end) break;
    set_level(off);
    if (wait_until(c, cycle + on_after) >= end) break;
    set_level(on);
  }
  wait_until(c, end);
  set_level(off);
}

// Each entry's first pin write waits for the end of the entry before it,
// so that every entry starts where the durations so far add up to.
void play_clocked_train(const carrier_timing *t, const vk_u32 *entries,
                        vk_size_t n) {
  train_clock c = {vk_ktime_get(), 0};
  for (vk_size_t i = 0; i < n; i++) {
    vk_u32 us = entries[i];
    if (i % 2 == 0) {
      if (us == 0) continue;
      if (softcarrier) {
        clocked_carrier_burst(&c, t, us);
      } else {
        wait_until(&c, c.due);
        set_level(on_level());
      }
    } else {
      wait_until(&c, c.due);
      set_level(off_level());
      if (static_cast<vk_s32>(us) <= 0) continue;
    }
    c.due += static_cast<vk_s64>(us) * 1000;
  }
  wait_until(&c, c.due);
  set_level(off_level());
}

// The pulses and positive spaces, when they stay within kMaxTrainUs.
bool train_fits(const vk_u32 *entries, vk_size_t n) {
  vk_u32 total = 0;
  for (vk_size_t i = 0; i < n; i++) {
    vk_u32 us = entries[i];
    if (i % 2 == 1 && static_cast<vk_s32>(us) <= 0) continue;
    if (us > kMaxTrainUs - total) return false;
    total += us;
  }
  return true;
}

}  // namespace

vk_ssize_t vorit_send_write(vk_file *file, vk_user_ptr ubuf, vk_size_t count,
                            vk_loff_t *) {
  // Only a claimed pin is driven: -1 and every other value outside 0 to
  // 127 mean no pin.
  if (!pin_is_valid(gpio_out_pin)) return -VK_EPERM;
  vk_size_t n = count >> 2;
  if (count % 4 != 0 || n % 2 == 0 || n > kMaxEntries) return -VK_EINVAL;

  void *copy = vk_memdup_user(ubuf, count);
  if (vk_is_err(copy)) return vk_ptr_err(copy);
  const auto *entries = static_cast<const vk_u32 *>(copy);
  if (!train_fits(entries, n)) {
    vk_kfree(copy);
    return -VK_EINVAL;
  }

  const carrier_timing t = file_timing(file);
  unsigned long flags = vk_local_irq_save();
  if (clocked_carrier)
    play_clocked_train(&t, entries, n);
  else
    play_train(&t, entries, n);
  vk_local_irq_restore(flags);
  vk_kfree(copy);
  return static_cast<vk_ssize_t>(count);
}

}  // namespace send
