// The simulated processor and its time: local interrupts, the context
// checks, the virtual time of day, sleeps and busy-waits, and the record of
// what happened when.
//
// One processor: a thread that turns local interrupts off holds the
// processor lock, and an interrupt is delivered only while the processor
// lock can be taken. Time is virtual, counted in nanoseconds, and moves only
// when a test, a sleep, a busy-wait or a pin write that costs time moves
// it.
//
// Lock order: g_cpu is the outermost lock after the loader's; a thread
// holds it for as long as its interrupts are off or a handler runs, and may
// take any other lock under it. g_hook_mu and the record of events' lock are
// leaves; the sleep hook runs after g_hook_mu is dropped.
#include <mutex>

#include "sim_internal.h"

namespace vsim {
namespace {

constexpr int64_t kBootTimeNs = 1766000000LL * 1000000000;
constexpr int64_t kClockReadNs = 100;

// The processor: held while a thread has local interrupts off.
std::mutex g_cpu;
thread_local bool tl_irqs_off = false;
thread_local bool tl_in_irq = false;

std::atomic<int64_t> g_now_ns{kBootTimeNs};
std::atomic<int64_t> g_pin_write_cost_ns{0};

std::mutex g_hook_mu;
std::function<void(unsigned)> g_sleep_hook;

internal::Record<Event> g_events;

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
  if (tl_in_irq)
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
  int64_t now = g_now_ns.load();
  g_events.add({kind, now / 1000, line, value, arg, tl_irqs_off, now});
}

void internal::pin_write_costs_time() { g_now_ns += g_pin_write_cost_ns; }

void internal::reset_processor() {
  g_now_ns = kBootTimeNs;
  g_pin_write_cost_ns = 0;
  set_sleep_hook(nullptr);
  clear_events();
}

// ---- Test controls ----

bool local_irqs_off() { return tl_irqs_off; }

void clock_set(int64_t sec, int64_t usec) {
  g_now_ns = (sec * 1000000 + usec) * 1000;
}
void clock_advance_us(int64_t usec) { g_now_ns += usec * 1000; }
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

extern "C" void vk_do_gettimeofday(vk_timeval *tv) {
  int64_t ns = g_now_ns;
  int64_t now = ns / 1000 - (ns % 1000 < 0 ? 1 : 0);
  // As the kernel's: microseconds 0 to 999999, also before 1970.
  int64_t sec = now / 1000000 - (now % 1000000 < 0 ? 1 : 0);
  tv->tv_sec = static_cast<vk_s32>(sec);
  tv->tv_usec = static_cast<vk_s32>(now - sec * 1000000);
}

extern "C" void vk_msleep(unsigned int msecs) {
  internal::might_sleep("msleep");
  internal::record(Event::Msleep, 0, msecs);
  g_now_ns += static_cast<int64_t>(msecs) * 1000000;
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
  g_now_ns += static_cast<int64_t>(usecs) * 1000;
}

extern "C" vk_s64 vk_ktime_get(void) {
  internal::require_irqs_off("ktime_get");
  // Each reading takes a little time, as a real clock read does, so that a
  // loop that waits on the clock always ends.
  return g_now_ns += kClockReadNs;
}
