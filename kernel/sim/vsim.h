/* SPDX-License-Identifier: GPL-2.0-only */
// Test-side control of the host kernel simulation.
//
// The simulation implements every vk_* service of kernel/vorit_kernel.h on
// the host: 128 GPIO lines with an interrupt each, one processor whose local
// interrupts a thread can hold off, a virtual time of day, wait queues and a
// mutex on real threads, a misc device registry with a user-space view, and
// a module loader that opens each module as a shared object of its own.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vsim {

constexpr unsigned kLines = 128;
constexpr unsigned kIrqBase = 40;  // interrupt number of line 0

// Clears every line, injection, log and record. Call with no module loaded.
void reset();

// ---- Problems the simulation detected in module code (violation.cpp) ----
// Sleeping or taking the mutex with interrupts off or in interrupt context,
// touching the FIFO with interrupts on, a busy-wait over 5000 us, freeing
// what was not allocated, and the like. Tests expect this list to be empty.
std::vector<std::string> violations();

// ---- GPIO lines (gpio.cpp) ----
void gpio_set_input(unsigned line, int level);  // an edge fires the interrupt
// Two edges too close to tell apart: the interrupt fires once and the
// handler finds the line at the level it had before.
void gpio_glitch(unsigned line);
int gpio_level(unsigned line);  // what the line carries now
bool gpio_requested(unsigned line);
std::string gpio_label(unsigned line);
bool gpio_is_output(unsigned line);
void gpio_hold(unsigned line, const char *other_driver);  // claimed elsewhere
void gpio_fail_direction(unsigned line, int error);       // next set fails
void gpio_remove_irq(unsigned line);                      // line has no irq
void gpio_remove_irq_chip(unsigned line);  // irq data record without a chip

// ---- Interrupts (gpio.cpp; local interrupts: processor.cpp) ----
bool local_irqs_off();  // of the calling thread
struct IrqState {
  bool requested;
  bool masked;
  unsigned type;
  std::string name;
  void *dev_id;
  unsigned handled;  // handler runs so far
};
IrqState irq_state(unsigned irq);
void inject_irq_request_error(int error);  // the next request returns it
// The next successful request of the line's interrupt starts the line with
// both edges armed, as a real interrupt chip may, and after_us of virtual
// time the line changes to level, before the request returns.
void edge_during_next_irq_request(unsigned line, int level, int64_t after_us);

// ---- Virtual time (processor.cpp) ----
// The time of day and the monotonic clock. Setting the time of day, or
// stepping it back, leaves the monotonic clock alone; time that passes
// (a step forward, a sleep, a busy-wait, a costly pin write) moves both.
// Each monotonic reading takes 100 ns. A step forward runs the timers
// that come due, in interrupt context.
void clock_set(int64_t sec, int64_t usec);
void clock_advance_us(int64_t usec);
// What each output pin write costs from now on (0 after reset), to show
// how a module's timing copes with slow writes.
void set_pin_write_cost_ns(int64_t ns);
// Runs after every msleep, with the milliseconds slept.
void set_sleep_hook(std::function<void(unsigned)> hook);

// ---- Record of pin writes, busy-waits, sleeps, chip operations ----
// (processor.cpp)
struct Event {
  enum Kind { PinWrite, Udelay, Msleep, ChipOp } kind;
  int64_t time_us;  // virtual time when it happened
  unsigned line;    // PinWrite, ChipOp
  long value;       // level, microseconds, milliseconds, or chip op code
  long arg;         // the trigger type of SetTypeOp
  bool irqs_off;    // local interrupts were off at that moment
  int64_t time_ns;  // the same moment on the monotonic clock, in ns
};
enum ChipOpCode { SetTypeOp = 1, MaskOp = 2, UnmaskOp = 3 };
std::vector<Event> events();
void clear_events();

// ---- Memory (memory.cpp) ----
void fail_allocation(unsigned nth);  // the nth allocation from now fails
size_t allocations_outstanding();
void user_fault(const void *start, size_t len);  // user range that faults

// ---- Misc devices (user.cpp) ----
void refuse_next_misc_register(int error);
bool device_exists(const std::string &path);

// ---- Kernel log: one record per printk, markers kept (log.cpp) ----
std::vector<std::string> log();
void clear_log();

// ---- Tasks and signals (task.cpp) ----
struct Task;
Task *current_task();
void send_signal(Task *task);
bool task_sleeping(Task *task);  // blocked in schedule or on the mutex

// ---- Modules (loader.cpp) ----
struct Module;
// Loads the shared object with "name=value ..." parameters, as insmod does.
// Returns the module, or nullptr with *result set to the load's error.
Module *load(const std::string &path, const std::string &params, int *result);
// Returns 0, or -11 while a file of the module's device is open.
int unload(Module *module);
std::vector<std::string> modinfo(Module *module);
std::string param_read(Module *module, const std::string &name);
int param_write(Module *module, const std::string &name,
                const std::string &value);

// ---- User-space view of the devices: errno-style results (user.cpp) ----
int dev_open(const std::string &path, int flags);  // flags: O_NONBLOCK or 0
ssize_t dev_read(int fd, void *buf, size_t count);
ssize_t dev_write(int fd, const void *buf, size_t count);
// ioctl(2): the request's result, or -1 and errno (ENOTTY for a device
// without the slot).
int dev_ioctl(int fd, unsigned long request, void *arg);
// Waits until an event in `events` is ready or timeout_ms of real time pass.
int dev_poll(int fd, short events, int timeout_ms);
int dev_close(int fd);

}  // namespace vsim
