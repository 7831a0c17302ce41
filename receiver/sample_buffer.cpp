// SPDX-License-Identifier: GPL-2.0-only
// The receiver's queue of sample words: one producer (the edge interrupt)
// and one consumer at a time (a reader holding irctl_lock). Its per-sample
// operations are inline, in receiver.h.
#include "receiver.h"

namespace recv {

sample_buffer buf;

int buf_init(sample_buffer *b, vk_u32 chunk_size, vk_u32 size) {
  static vk_lock_class_key wait_poll_key;
  vk_init_waitqueue_head(&b->wait_poll, "&buf->wait_poll", &wait_poll_key);
  b->chunk_size = chunk_size;
  b->size = size;
  int ret = vk_kfifo_alloc(&b->fifo, size * chunk_size, 1, VK_GFP_KERNEL);
  if (ret == 0) b->fifo_initialized = 1;
  return ret;
}

vk_u32 buf_read(sample_buffer *b, void *dest) {
  if (buf_length(b) < b->chunk_size) return 0;
  unsigned long flags = vk_local_irq_save();
  vk_kfifo_out(&b->fifo, dest, b->chunk_size);
  overrun_told = false;  // the room a run of overruns waited for
  vk_local_irq_restore(flags);
  return b->chunk_size;
}

void buf_free(sample_buffer *b) {
  if (b->fifo_initialized) vk_kfifo_free(&b->fifo);
}

}  // namespace recv
