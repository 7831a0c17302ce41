// SPDX-License-Identifier: GPL-2.0-only
// The host simulation of the kernel services of vorit_kernel.h, one file a
// subject, each with its own state, test controls, reset and vk_ side:
//
//   processor.cpp  local interrupts, context checks, virtual time, timers,
//                  sleeps and busy-waits, the record of events
//   gpio.cpp       GPIO lines, their interrupts and the interrupt chip
//   memory.cpp     allocations, user memory and its copies, the byte FIFO
//   task.cpp       tasks and signals, wait queues, the scheduler, the mutex
//   user.cpp       misc devices, their files, the user-space view
//   loader.cpp     modules: load, unload, parameters
//   log.cpp        the kernel log
//   violation.cpp  the record of faults found in module code
//
// Lock order of the whole simulation, outermost first; a thread takes a
// later lock while holding an earlier one, never the reverse:
//
//   loader (g_mod_mu)          held across a module's init and cleanup
//   processor (g_cpu)          held while interrupts are off or a handler runs
//   GPIO (g_gpio_mu)           | mutex (g_mx)   | wait queues (g_wq_mu)
//   one task (Task::m), a poll waiter, devices (g_dev_mu), files (g_fd_mu)
//   leaves: memory (g_alloc_mu), the record of events, the sleep hook
//           (g_hook_mu), the log, the list of tasks (g_tasks_mu), the
//           timers (g_timer_mu, with the clocks' g_clock_mu under it)
//   the violation record
//
// Locks on one line are never held together.
#include "sim_internal.h"

namespace vsim {

void reset() {
  internal::reset_gpio();
  internal::reset_processor();
  internal::reset_memory();
  clear_log();
  internal::reset_violations();
  // Reported after the record is cleared, so that the next test sees what
  // this one left behind.
  internal::reset_devices();
  internal::reset_modules();
}

}  // namespace vsim
