// SPDX-License-Identifier: GPL-2.0-only
// The simulated processor and its time: local interrupts, the context
// checks, the virtual time of day, sleeps and busy-waits, and the record of
// what happened when.
//
// Timers run when a test moves the clock past their time, in interrupt
// context with local interrupts on, as the kernel's timer softirq does.
//
// One processor: a thread that turns local interrupts off holds the
// processor lock, and an interrupt is delivered only while the processor
// lock can be taken. Time is virtual, and moves only when a test, a sleep,
// a busy-wait, a clock reading or a pin write that costs time moves it.
// There are two clocks, as in the kernel: the time of day, which a test may
// set or step anywhere (past 2038, before 1970, backwards), and the
// monotonic clock, which only ever moves forward with the time that passes.
//
// Lock order: g_cpu is the outermost lock after the loader's; a thread
// holds it for as long as its interrupts are off or a handler runs, and may
// take any other lock under it. g_timer_mu comes before g_clock_mu, and no
// callback runs under it. g_clock_mu, g_hook_mu and the record of events'
// lock are leaves; the sleep hook runs after g_hook_mu is dropped.
#include <mutex>

#include "sim_internal.h"

namespace vsim {
namespace {

constexpr int64_t kBootTimeUs = 1766000000LL * 1000000;
constexpr int64_t kClockReadNs = 100;

// The processor: held while a thread has local interrupts off.
std::mutex g_cpu;
thread_local bool tl_irqs_off = false;
thread_local bool tl_in_irq = false;
thread_local bool tl_in_timer = false;

// The clocks. The time of day keeps whole microseconds and the
// nanoseconds that have passed beyond them; the monotonic clock counts
// nanoseconds and wraps as an unsigned count would, so that no step a test
// makes can overflow it.
std::mutex g_clock_mu;
int64_t g_time_of_day_us = kBootTimeUs;
int64_t g_time_of_day_frac_ns = 0;  // 0 to 999
uint64_t g_monotonic_ns = 0;
std::atomic<int64_t> g_pin_write_cost_ns{0};

// Time passes: both clocks move forward by ns (0 or more).
void pass_ns(int64_t ns) {
  std::lock_guard lk(g_clock_mu);
  g_monotonic_ns += static_cast<uint64_t>(ns);
  int64_t frac = g_time_of_day_frac_ns + ns;
  g_time_of_day_us += frac / 1000;
  g_time_of_day_frac_ns = frac % 1000;
}

int64_t time_of_day_us() {
  std::lock_guard lk(g_clock_mu);
  return g_time_of_day_us;
}

int64_t monotonic_ns() {
  std::lock_guard lk(g_clock_mu);
  return static_cast<int64_t>(g_monotonic_ns);
}

std::mutex g_hook_mu;
std::function<void(unsigned)> g_sleep_hook;

internal::Record<Event> g_events;

// A timer's state, inside the module's vk_timer.
struct SimTimer {
  vk_timer_fn fn;
  bool pending;
  uint64_t due_ns;  // on the monotonic clock
};
static_assert(sizeof(SimTimer) <= sizeof(vk_timer));
SimTimer *sim_timer(vk_timer *t) { return reinterpret_cast<SimTimer *>(t); }

// The pending timers. A leaf lock, dropped while a callback runs.
std::mutex g_timer_mu;
std::vector<vk_timer *> g_timers;

// Runs every timer due by now, earliest first; those a callback starts
// again run too when they are due.
void run_due_timers() {
  for (;;) {
    vk_timer *next = nullptr;
    {
      std::lock_guard lk(g_timer_mu);
      uint64_t now = static_cast<uint64_t>(monotonic_ns());
      for (vk_timer *t : g_timers)
        if (sim_timer(t)->due_ns <= now &&
            (next == nullptr || sim_timer(t)->due_ns < sim_timer(next)->due_ns))
          next = t;
      if (next == nullptr) return;
      std::erase(g_timers, next);
      sim_timer(next)->pending = false;
    }
    tl_in_timer = true;
    sim_timer(next)->fn(next);
    tl_in_timer = false;
  }
}

}  // namespace

// ---- Internal side ----

std::mutex &internal::processor() { return g_cpu; }

int internal::run_handler(vk_irq_handler_t handler, unsigned irq,
                          void *dev_id) {
  tl_irqs_off = tl_in_irq = true;
  int ret = handler(static_cast<int>(irq), dev_id);
  tl_irqs_off = tl_in_irq = false;
  return ret;
}

void internal::report_if_atomic(const char *what) {
  if (tl_in_irq || tl_in_timer)
    violation(std::string(what) + " in interrupt context");
  else if (tl_irqs_off)
    violation(std::string(what) + " with interrupts off");
}

void internal::might_sleep(const char *what) {
  report_if_atomic(what);
  report_if_not_running(what);
}

void internal::require_irqs_off(const char *what) {
  if (!tl_irqs_off) violation(std::string(what) + " with interrupts on");
}

void internal::record(Event::Kind kind, unsigned line, long value, long arg) {
  g_events.add(
      {kind, time_of_day_us(), line, value, arg, tl_irqs_off, monotonic_ns()});
}

void internal::pin_write_costs_time() { pass_ns(g_pin_write_cost_ns); }

void internal::check_no_timer_pending() {
  std::lock_guard lk(g_timer_mu);
  if (!g_timers.empty()) violation("a timer still pending at unload");
}

void internal::reset_processor() {
  {
    std::lock_guard lk(g_clock_mu);
    g_time_of_day_us = kBootTimeUs;
    g_time_of_day_frac_ns = 0;
    g_monotonic_ns = 0;
  }
  g_pin_write_cost_ns = 0;
  {
    std::lock_guard lk(g_timer_mu);
    g_timers.clear();
  }
  set_sleep_hook(nullptr);
  clear_events();
}

// ---- Test controls ----

bool local_irqs_off() { return tl_irqs_off; }

void clock_set(int64_t sec, int64_t usec) {
  std::lock_guard lk(g_clock_mu);
  g_time_of_day_us = sec * 1000000 + usec;
}
void clock_advance_us(int64_t usec) {
  if (usec >= 0) {
    pass_ns(usec * 1000);
    run_due_timers();
    return;
  }
  // A step back is the time of day's alone: the monotonic clock never
  // runs backwards.
  std::lock_guard lk(g_clock_mu);
  g_time_of_day_us += usec;
}
void set_pin_write_cost_ns(int64_t ns) { g_pin_write_cost_ns = ns; }

void set_sleep_hook(std::function<void(unsigned)> hook) {
  std::lock_guard lk(g_hook_mu);
  g_sleep_hook = std::move(hook);
}

std::vector<Event> events() { return g_events.items(); }
void clear_events() { g_events.clear(); }

}  // namespace vsim

using namespace vsim;

// ---- Kernel side ----

extern "C" unsigned long vk_local_irq_save(void) {
  if (tl_irqs_off) return 1;
  g_cpu.lock();
  tl_irqs_off = true;
  return 0;
}

extern "C" void vk_local_irq_restore(unsigned long flags) {
  if (flags != 0) return;  // they were off before the matching save
  if (!tl_irqs_off || tl_in_irq) {
    internal::violation("local_irq_restore without a matching save");
    return;
  }
  tl_irqs_off = false;
  g_cpu.unlock();
}

extern "C" void vk_ktime_get_real_ts64(vk_timespec64 *ts) {
  int64_t now_us, frac_ns;
  {
    std::lock_guard lk(g_clock_mu);
    now_us = g_time_of_day_us;
    frac_ns = g_time_of_day_frac_ns;
  }
  // As the kernel's: nanoseconds 0 to 999999999, also before 1970.
  int64_t sec = now_us / 1000000 - (now_us % 1000000 < 0 ? 1 : 0);
  ts->tv_sec = sec;
  ts->tv_nsec = static_cast<long>((now_us - sec * 1000000) * 1000 + frac_ns);
}

extern "C" void vk_timer_setup(vk_timer *timer, vk_timer_fn fn) {
  *sim_timer(timer) = {fn, false, 0};
}

extern "C" void vk_timer_start(vk_timer *timer, unsigned int msecs) {
  std::lock_guard lk(g_timer_mu);
  SimTimer *t = sim_timer(timer);
  if (t->fn == nullptr) internal::violation("timer started before its setup");
  t->due_ns = static_cast<uint64_t>(monotonic_ns()) + msecs * 1000000ull;
  if (!t->pending) g_timers.push_back(timer);
  t->pending = true;
}

extern "C" void vk_timer_cancel(vk_timer *timer) {
  internal::might_sleep("timer cancel");
  std::lock_guard lk(g_timer_mu);
  sim_timer(timer)->pending = false;
  std::erase(g_timers, timer);
}

extern "C" void vk_msleep(unsigned int msecs) {
  internal::might_sleep("msleep");
  internal::record(Event::Msleep, 0, msecs);
  pass_ns(static_cast<int64_t>(msecs) * 1000000);
  std::function<void(unsigned)> hook;
  {
    std::lock_guard lk(g_hook_mu);
    hook = g_sleep_hook;
  }
  if (hook) hook(msecs);
}

extern "C" void vk_udelay(unsigned long usecs) {
  if (usecs > 5000) internal::violation("busy-wait of more than 5000 us");
  internal::record(Event::Udelay, 0, static_cast<long>(usecs));
  pass_ns(static_cast<int64_t>(usecs) * 1000);
}

extern "C" vk_s64 vk_ktime_get(void) {
  internal::require_irqs_off("ktime_get");
  // Each reading takes a little time, as a real clock read does, so that a
  // loop that waits on the clock always ends.
  pass_ns(kClockReadNs);
  return monotonic_ns();
}
