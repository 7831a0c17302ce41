// Module-wide state and operations of the infrared receiver.
#pragma once

#define VORIT_LOG_PREFIX "vorit-receiver: "

#include "vorit_common.h"
#include "vorit_ir.h"
#include "vorit_kernel.h"

// Module parameters, with C linkage for the backends' registration.
extern "C" {
extern bool debug;
extern int sense;  // -1 undetermined, else the idle (space) level
extern int gpio_in_pin;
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
bool buf_is_empty(sample_buffer *b);
bool buf_is_full(sample_buffer *b);
void buf_write(sample_buffer *b, const void *chunk);
vk_u32 buf_read(sample_buffer *b, void *dest);
void buf_free(sample_buffer *b);

// ---- Edge capture and noise filter ----
constexpr vk_u32 SAMPLE_DURATION_MASK = VORIT_SAMPLE_DURATION_MASK;
constexpr vk_u32 SAMPLE_PULSE_FLAG = VORIT_SAMPLE_PULSE_FLAG;

extern vk_timeval last_edge_time;
int edge_irq_handler(int irq, void *dev_id);

// ---- Device ----
extern vk_irq_data *gpio_input_irqdata;
extern vk_irq_chip *gpio_input_irqchip;
extern vk_mutex irctl_lock;
extern vk_miscdevice vorit_recv_miscdev;

}  // namespace recv
