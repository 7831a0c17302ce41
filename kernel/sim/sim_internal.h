// State shared by the parts of the host simulation.
#pragma once

#include <atomic>
#include <string>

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
};

namespace vsim::internal {

// Records a problem found in module code.
void violation(const std::string &what);

// Reports the caller when it may not sleep now: local interrupts are off,
// or it runs in interrupt context.
void might_sleep(const char *what);

// The module whose init or cleanup runs now; owner of registered devices.
void set_loading(Module *module);
Module *loading_module();

// Misc device lookup for the user-space view.
struct Device {
  const vk_miscdevice *misc;
  Module *owner;
};
bool find_device(const std::string &name, Device *out);

// Module reference counts, taken by open files.
void module_get(Module *module);
void module_put(Module *module);

// Marks the current task as blocked, for task_sleeping.
void set_sleeping(bool sleeping);

// Signals delivered at the end of a system call that returned -512.
void deliver_signal();

// User memory that faults.
bool user_range_faults(const void *start, size_t len);

// Wait queue entries woken by a function of their own (poll).
struct WaitEntry {
  WaitEntry *next;
  WaitEntry *prev;
  void (*func)(WaitEntry *entry);
  Task *task;
};
void wait_add(vk_wait_queue_head *wq, WaitEntry *entry);
void wait_remove(vk_wait_queue_head *wq, WaitEntry *entry);

void reset_modules();
void reset_devices();

}  // namespace vsim::internal
