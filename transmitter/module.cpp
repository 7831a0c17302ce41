// SPDX-License-Identifier: GPL-2.0-only
// Load and unload of vorit_send, and /dev/vorit-sender: open computes the
// carrier timing, write plays a train, read is refused, poll is always
// ready.
#include "transmitter.h"

extern "C" {
bool debug = true;
bool invert = false;
int gpio_out_pin = -1;
bool softcarrier = true;
}

namespace send {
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

// Claims the pin as an output at the off level; 0 or -1.
int setup_pin() {
  unsigned pin = static_cast<unsigned>(gpio_out_pin);
  if (vk_gpio_request(pin, "gpio_remoteIRQ")) {
    vk_printk(VK_KERN_ALERT "can not claim out pin %d\n", gpio_out_pin);
    return -1;
  }
  if (vk_gpiod_direction_output_raw(vk_gpio_to_desc(pin), invert)) {
    vk_printk("gpio_remote module: failed to set GPIO to ouput\n");
    vk_gpio_free(pin);
    return -1;
  }
  return 0;
}

}  // namespace

vk_miscdevice vorit_send_miscdev = {VK_MISC_DYNAMIC_MINOR, VORIT_SENDER_NAME,
                                    &vorit_send_fops};

}  // namespace send

using namespace send;

extern "C" int init_module(void) {
  if (pin_is_valid(gpio_out_pin) && setup_pin() != 0) {
    vk_printk(VK_KERN_INFO "vorit send init gpio failed\n");
    return -1;
  }
  if (vk_misc_register(&vorit_send_miscdev))
    vk_printk(VK_KERN_INFO "register device error\n");
  return 0;
}

extern "C" void cleanup_module(void) {
  vk_misc_deregister(&vorit_send_miscdev);
  if (pin_is_valid(gpio_out_pin))
    vk_gpio_free(static_cast<unsigned>(gpio_out_pin));
  log_debug(VK_KERN_INFO VORIT_LOG_PREFIX "cleaned up module\n");
}
