/* SPDX-License-Identifier: GPL-2.0-only */
// State shared by the parts of the host simulation.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "vorit_kernel.h"
#include "vsim.h"

// What a module's shared object tells the loader about itself.
struct vk_sim_param {
  const char *name;
  const char *kind;  // "bool", "int" or "tristate"
  unsigned perm;
  void *value;
};
struct vk_sim_module_info {
  const char *name;
  const char *license;
  const vk_sim_param *params;
  unsigned nparams;
};

struct vk_poll_table {
  void (*qproc)(vk_file *file, vk_wait_queue_head *wq, vk_poll_table *pt);
};

// A file of a misc device, as the module sees it.
struct vk_file {
  bool nonblock;
  const vk_miscdevice *misc;
  vsim::Module *owner;
  // The module's word; until its open sets it, reading it is a fault.
  std::atomic<vk_u32> private_word;
  std::atomic<bool> private_set;
};

namespace vsim::internal {

// A list that module code adds to and tests read and clear: the log, the
// record of events, the violation record. Its lock is a leaf.
template <typename T>
class Record {
 public:
  void add(T item) {
    std::lock_guard lk(mu_);
    items_.push_back(std::move(item));
  }
  std::vector<T> items() const {
    std::lock_guard lk(mu_);
    return items_;
  }
  void clear() {
    std::lock_guard lk(mu_);
    items_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<T> items_;
};

// An error a test set up for the next call: handed out once, then cleared.
inline int take_injected(int &error) { return std::exchange(error, 0); }

// ---- Violation record (violation.cpp) ----
// Records a problem found in module code.
void violation(const std::string &what);
void reset_violations();

// ---- Processor and time (processor.cpp) ----
// Held while a thread has local interrupts off, and while a handler runs.
std::mutex &processor();
// Runs an interrupt handler in interrupt context; the caller holds the
// processor. Returns the handler's result.
int run_handler(vk_irq_handler_t handler, unsigned irq, void *dev_id);
// Reports the caller when it may not sleep now: local interrupts are off,
// or it runs in interrupt context.
void report_if_atomic(const char *what);
// The check of a call that may sleep: report_if_atomic, and
// report_if_not_running.
void might_sleep(const char *what);
// Reports the caller when local interrupts are on.
void require_irqs_off(const char *what);
// Adds to the record of events, at the current virtual time.
void record(Event::Kind kind, unsigned line, long value, long arg = 0);
// Moves the clock by the cost of one pin write (set_pin_write_cost_ns).
void pin_write_costs_time();
// Reports a timer still pending when a module is unloaded.
void check_no_timer_pending();
void reset_processor();

// ---- GPIO and interrupts (gpio.cpp) ----
void reset_gpio();

// ---- Memory, user copies and the FIFO (memory.cpp) ----
void reset_memory();

// ---- Tasks, signals, wait queues and the mutex (task.cpp) ----
// Reports a sleeping call in a task state other than running, unless the
// task declared it with vk_sched_annotate_sleep.
void report_if_not_running(const char *what);
// Marks the current task as blocked, for task_sleeping.
void set_sleeping(bool sleeping);
// Signals delivered at the end of a system call that returned -512.
void deliver_signal();
// Wait queue entries woken by a function of their own (poll).
struct WaitEntry {
  WaitEntry *next;
  WaitEntry *prev;
  void (*func)(WaitEntry *entry);
  Task *task;
};
void wait_add(vk_wait_queue_head *wq, WaitEntry *entry);
void wait_remove(vk_wait_queue_head *wq, WaitEntry *entry);

// ---- Misc devices and files (user.cpp) ----
struct Device {
  const vk_miscdevice *misc;
  Module *owner;
};
// Misc device lookup for the user-space view.
bool find_device(const std::string &name, Device *out);
void reset_devices();

// ---- Module loader (loader.cpp) ----
// The module whose init or cleanup runs now; owner of registered devices.
void set_loading(Module *module);
Module *loading_module();
// Module reference counts, taken by open files.
void module_get(Module *module);
void module_put(Module *module);
void reset_modules();

}  // namespace vsim::internal
