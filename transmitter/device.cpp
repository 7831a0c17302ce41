// SPDX-License-Identifier: GPL-2.0-only
// /dev/vorit-sender: open computes the carrier timing, write plays a train,
// read is refused, poll is always ready.
#include "transmitter.h"

namespace send {

carrier_timing timing = kCarrierDefaults;

namespace {

int vorit_send_open(vk_inode *, vk_file *) {
  vk_printk("open vorit-send device\n");
  init_timing_params(&timing);
  return 0;
}

vk_ssize_t vorit_send_read(vk_file *, vk_user_ptr, vk_size_t, vk_loff_t *) {
  return -VK_EPERM;
}

unsigned int vorit_send_poll(vk_file *, vk_poll_table *) { return ~0u; }

int vorit_send_close(vk_inode *, vk_file *) { return 0; }

constexpr vk_file_operations vorit_send_fops = {
    vorit_send_read, vorit_send_write, vorit_send_poll,
    vorit_send_open, vorit_send_close,
};

}  // namespace

vk_miscdevice vorit_send_miscdev = {VK_MISC_DYNAMIC_MINOR, VORIT_SENDER_NAME,
                                    &vorit_send_fops};

}  // namespace send
