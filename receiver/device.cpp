// SPDX-License-Identifier: GPL-2.0-only
// /dev/vorit-receiver: open arms the edge interrupt, read hands out whole
// sample words, poll reports waiting samples, write is refused.
#include "receiver.h"

namespace recv {

vk_mutex irctl_lock;

namespace {

// Computed at every open; the receiver shows it only in its debug line.
carrier_timing timing = kCarrierDefaults;

// A file of this device holds the interrupt: an open then can only be
// refused, and must leave that file's timing alone.
bool irq_held;

constexpr unsigned kScratchFlags = VK_GFP_KERNEL | VK_GFP_ZERO;

unsigned input_irq() {
  return static_cast<unsigned>(vk_gpiod_to_irq(vk_gpio_to_desc(gpio_in_pin)));
}

int vorit_recv_open(vk_inode *, vk_file *) {
  vk_printk("open vorit-recv device\n");
  // Before the request: the kernel starts the line inside it, and may
  // deliver a pending edge before the arming below.
  unsigned long flags = vk_local_irq_save();
  if (!irq_held) last_edge_time = time_of_day();
  vk_local_irq_restore(flags);
  init_timing_params(&timing);
  if (!pin_is_valid(gpio_in_pin)) return 0;

  int ret = vk_request_threaded_irq(input_irq(), edge_irq_handler, nullptr, 0,
                                    VORIT_RECEIVER_NAME, nullptr);
  if (ret == -VK_EINVAL) {
    log_err("Bad irq number or handler\n");
    return ret;
  }
  if (ret == -VK_EBUSY) {
    log_err("IRQ %d is busy\n", input_irq());
    return ret;
  }
  if (ret != 0) {
    log_err("IRQ %d request failed (%d)\n", input_irq(), ret);
    return ret;
  }
  log_debug("Interrupt %d obtained\n", input_irq());

  flags = vk_local_irq_save();
  irq_held = true;
  guard_arm();
  vk_irq_chip_set_type(gpio_input_irqchip, gpio_input_irqdata,
                       VK_IRQ_TYPE_EDGE_BOTH);
  vk_irq_chip_unmask(gpio_input_irqchip, gpio_input_irqdata);
  vk_local_irq_restore(flags);
  return 0;
}

// The wait loop's sleeping state. The loop may still block before it
// sleeps, copying to user memory or retaking irctl_lock: such a block
// leaves the task running, and the schedule after it returns at once into
// another look, as the kernel's sleep check is told.
void prepare_to_sleep() {
  vk_set_current_state(VK_TASK_INTERRUPTIBLE);
  vk_sched_annotate_sleep();
}

vk_ssize_t vorit_recv_read(vk_file *file, vk_user_ptr ubuf, vk_size_t count,
                           vk_loff_t *) {
  // Only whole samples move; a count that cannot hold them is refused, as
  // the kernel's remote-control devices refuse it.
  if (count % buf.chunk_size != 0) return -VK_EINVAL;

  vk_size_t delivered = 0;
  vk_ssize_t result = 0;
  bool locked;
  vk_wait_queue_entry wait;
  void *chunk = vk_kmalloc(buf.chunk_size, kScratchFlags);
  if (chunk == nullptr) return -VK_ENOMEM;
  if (vk_mutex_lock_interruptible(&irctl_lock)) {
    result = -VK_ERESTARTSYS;
    goto free_chunk;
  }
  locked = true;

  // Queued before the first look, so that no wake-up is lost.
  vk_init_waitqueue_entry_current(&wait);
  vk_add_wait_queue(&buf.wait_poll, &wait);
  prepare_to_sleep();

  while (delivered < count && result == 0) {
    if (!buf_is_empty(&buf)) {
      buf_read(&buf, chunk);
      if (vk_copy_to_user(vk_user_ptr_add(ubuf, delivered), chunk,
                          buf.chunk_size) != 0)
        result = -VK_EFAULT;
      else
        delivered += buf.chunk_size;
      continue;
    }
    if (delivered > 0) break;
    if (vk_file_is_nonblocking(file)) {
      result = -VK_EAGAIN;
      break;
    }
    if (vk_signal_pending_current()) {
      result = -VK_ERESTARTSYS;
      break;
    }
    vk_mutex_unlock(&irctl_lock);
    vk_schedule();
    prepare_to_sleep();
    if (vk_mutex_lock_interruptible(&irctl_lock)) {
      locked = false;
      result = -VK_ERESTARTSYS;
    }
  }

  vk_remove_wait_queue(&buf.wait_poll, &wait);
  vk_set_current_state(VK_TASK_RUNNING);
  if (locked) vk_mutex_unlock(&irctl_lock);
free_chunk:
  vk_kfree(chunk);
  return result != 0 ? result : static_cast<vk_ssize_t>(delivered);
}

unsigned int vorit_recv_poll(vk_file *file, vk_poll_table *pt) {
  vk_poll_wait(file, &buf.wait_poll, pt);
  return buf_is_empty(&buf) ? 0 : VK_POLLIN | VK_POLLRDNORM;
}

vk_ssize_t vorit_recv_write(vk_file *, vk_user_ptr, vk_size_t, vk_loff_t *) {
  return -VK_EPERM;
}

int vorit_recv_close(vk_inode *, vk_file *) {
  if (!pin_is_valid(gpio_in_pin)) return 0;
  unsigned long flags = vk_local_irq_save();
  vk_irq_chip_set_type(gpio_input_irqchip, gpio_input_irqdata,
                       VK_IRQ_TYPE_NONE);
  vk_irq_chip_mask(gpio_input_irqchip, gpio_input_irqdata);
  irq_held = false;
  guard_disarm();
  vk_local_irq_restore(flags);
  vk_free_irq(input_irq(), nullptr);
  guard_stop();
  log_debug_prefixed("", "freed IRQ %d\n", input_irq());
  return 0;
}

constexpr vk_file_operations vorit_recv_fops = {
    vorit_recv_read, vorit_recv_write, vorit_recv_poll,
    nullptr,  // no ioctl: the kernel answers ENOTTY
    vorit_recv_open, vorit_recv_close,
};

}  // namespace

vk_miscdevice vorit_recv_miscdev = {VK_MISC_DYNAMIC_MINOR, VORIT_RECEIVER_NAME,
                                    &vorit_recv_fops};

}  // namespace recv
