// SPDX-License-Identifier: GPL-2.0-only
// /dev/vorit-sender: open computes the carrier timing, write plays a train,
// the carrier ioctls set the file's frequency and duty cycle, read is
// refused, poll is always ready.
#include "transmitter.h"

namespace send {

namespace {

// A file's carrier setting, in the file's private word: the frequency in
// Hz above the duty cycle in percent. One word, so that a write that runs
// beside an ioctl on the same file reads a whole setting, old or new.
constexpr vk_u32 kDutyBits = 8;

vk_u32 carrier_word(const carrier_timing &t) {
  return t.carrier_freq << kDutyBits | t.duty_cycle;
}

carrier_timing setting_of(const vk_file *file) {
  vk_u32 word = vk_file_private_word(file);
  carrier_timing t = kCarrierDefaults;
  t.carrier_freq = word >> kDutyBits;
  t.duty_cycle = word & ((1u << kDutyBits) - 1);
  return t;
}

int vorit_send_open(vk_inode *, vk_file *file) {
  vk_printk("open vorit-send device\n");
  carrier_timing t = kCarrierDefaults;
  init_timing_params(&t);
  vk_file_set_private_word(file, carrier_word(t));
  return 0;
}

// Sets the file's frequency or duty cycle for its later writes; a value
// out of range changes nothing. Interrupts are off around the change of
// the word, the seam's exclusion, so that two requests on one file cannot
// lose one of them.
long vorit_send_ioctl(vk_file *file, unsigned int cmd, vk_user_ptr arg) {
  bool carrier = cmd == VORIT_SET_SEND_CARRIER;
  if (!carrier && cmd != VORIT_SET_SEND_DUTY_CYCLE) return -VK_ENOTTY;
  vk_u32 value;
  if (vk_copy_from_user(&value, arg, sizeof value)) return -VK_EFAULT;
  vk_u32 lowest = carrier ? VORIT_SEND_CARRIER_MIN : VORIT_SEND_DUTY_CYCLE_MIN;
  vk_u32 highest = carrier ? VORIT_SEND_CARRIER_MAX : VORIT_SEND_DUTY_CYCLE_MAX;
  if (value < lowest || value > highest) return -VK_EINVAL;
  unsigned long flags = vk_local_irq_save();
  carrier_timing t = setting_of(file);
  if (carrier)
    t.carrier_freq = value;
  else
    t.duty_cycle = value;
  // Within the ranges both halves are long enough: it always stores.
  compute_timing(&t);
  vk_file_set_private_word(file, carrier_word(t));
  vk_local_irq_restore(flags);
  log_timing(&t);
  return 0;
}

vk_ssize_t vorit_send_read(vk_file *, vk_user_ptr, vk_size_t, vk_loff_t *) {
  return -VK_EPERM;
}

unsigned int vorit_send_poll(vk_file *, vk_poll_table *) { return ~0u; }

int vorit_send_close(vk_inode *, vk_file *) { return 0; }

constexpr vk_file_operations vorit_send_fops = {
    vorit_send_read,  vorit_send_write, vorit_send_poll,
    vorit_send_ioctl, vorit_send_open,  vorit_send_close,
};

}  // namespace

carrier_timing file_timing(const vk_file *file) {
  carrier_timing t = setting_of(file);
  // Open and the ioctls store only settings in range: it always stores.
  compute_timing(&t);
  return t;
}

vk_miscdevice vorit_send_miscdev = {VK_MISC_DYNAMIC_MINOR, VORIT_SENDER_NAME,
                                    &vorit_send_fops};

}  // namespace send
