/* SPDX-License-Identifier: GPL-2.0-only */
// Module-wide state and operations of the infrared receiver.
//
// Who writes each item of module-wide state, in which context, and what
// keeps it consistent. The edge handler runs in interrupt context, the rest
// in process context (the loader's task or a file's caller); on the one
// processor, turning local interrupts off is the only exclusion from the
// handler.
//
//   item              written by                    protection
//   debug             load; sysfs at any time       none: one byte, read
//                                                   afresh at each use
//   gpio_in_pin       load                          none: fixed after load
//   sense             load (given or detected);     load ends before the
//                     the handler, at a long gap    device exists; then the
//                     at the idle level             handler alone writes it
//   gpio_input_irq*   load                          none: fixed after load
//   irctl_lock        load (initialised)            its own
//   buf, its FIFO     the handler puts samples,     local interrupts off
//                     a reader takes them           around every access;
//                                                   irctl_lock among readers
//   buf, the rest     load and unload               no device registered
//   buf.wait_poll     readers and pollers queue,    its own lock
//                     the handler wakes
//   last_edge_time    an open while no file holds   local interrupts off in
//                     the interrupt; the handler    open
//   irq_held          the open that arms, the       local interrupts off
//                     release that disarms
//   filter state      the handler                   the handler alone
//   guard state       the handler; its timer;       local interrupts off
//                     open and release              (the timer's too);
//                                                   release stops the timer
//   timing            every open                    none: every open stores
//                                                   the same values
#pragma once

#define VORIT_LOG_PREFIX "vorit-receiver: "

#include "vk_params.h"
#include "vorit_common.h"
#include "vorit_ir.h"
#include "vorit_kernel.h"
#include "vorit_recv_def.h"

// Module parameters, with C linkage for the backends' registration. sense
// is -1 while undetermined, else the idle (space) level.
extern "C" {
VK_MODULE_PARAMS(VK_PARAM_DECLARE)
}

namespace recv {

// ---- Sample buffer ----
struct sample_buffer {
  vk_wait_queue_head wait_poll;
  vk_u32 chunk_size;
  vk_u32 size;  // in chunks
  vk_kfifo fifo;
  vk_u8 fifo_initialized;
};
extern sample_buffer buf;

int buf_init(sample_buffer *b, vk_u32 chunk_size, vk_u32 size);
vk_u32 buf_read(sample_buffer *b, void *dest);
void buf_free(sample_buffer *b);

// Inline: the edge handler runs them for every sample it stores. On the
// single processor, turning local interrupts off around every FIFO access
// is all the locking the buffer needs.
inline vk_u32 buf_length(sample_buffer *b) {
  unsigned long flags = vk_local_irq_save();
  vk_u32 len = vk_kfifo_len(&b->fifo);
  vk_local_irq_restore(flags);
  return len;
}

inline bool buf_is_empty(sample_buffer *b) { return buf_length(b) == 0; }

inline bool buf_is_full(sample_buffer *b) {
  return buf_length(b) == b->size * b->chunk_size;
}

inline void buf_write(sample_buffer *b, const void *chunk) {
  unsigned long flags = vk_local_irq_save();
  vk_kfifo_in(&b->fifo, chunk, b->chunk_size);
  vk_local_irq_restore(flags);
}

// ---- Edge capture and noise filter ----
constexpr vk_u32 SAMPLE_DURATION_MASK = VORIT_SAMPLE_DURATION_MASK;
constexpr vk_u32 SAMPLE_PULSE_FLAG = VORIT_SAMPLE_PULSE_FLAG;

extern vk_timeval last_edge_time;
int edge_irq_handler(int irq, void *dev_id);

// The time of day as do_gettimeofday gave it: 32-bit seconds (they wrap in
// 2038) and the microseconds.
inline vk_timeval time_of_day() {
  vk_timespec64 ts;
  vk_ktime_get_real_ts64(&ts);
  return {static_cast<vk_s32>(ts.tv_sec),
          static_cast<vk_s32>(static_cast<vk_u32>(ts.tv_nsec) / 1000)};
}

// ---- Storm guard (storm_guard=1) ----
// At load.
void guard_init();
// With interrupts off: open's arming, release's disarming.
void guard_arm();
void guard_disarm();
// Release, once the interrupt is freed: stops the timer, ends the report.
void guard_stop();
// The handler: an edge recorded, with the interval it ended.
void guard_edge(vk_u32 duration);
// The handler: a sample dropped on a full buffer; true when that run of
// overruns has not been told yet. A read ends the run (buf_read clears
// overrun_told, with interrupts off).
bool guard_overrun();
extern bool overrun_told;

// ---- Device ----
extern vk_irq_data *gpio_input_irqdata;
extern vk_irq_chip *gpio_input_irqchip;
extern vk_mutex irctl_lock;
extern vk_miscdevice vorit_recv_miscdev;

}  // namespace recv
