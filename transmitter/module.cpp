// SPDX-License-Identifier: GPL-2.0-only
// Load and unload of vorit_send: the output pin and the device's
// registration.
#include "transmitter.h"

extern "C" {
VK_MODULE_PARAMS(VK_PARAM_DEFINE)
}

namespace {

// Claims the pin as an output at the off level; 0 or -EPERM.
int setup_pin() {
  unsigned pin = static_cast<unsigned>(gpio_out_pin);
  if (vk_gpio_request(pin, "gpio_remoteIRQ")) {
    vk_printk(VK_KERN_ALERT "can not claim out pin %d\n", gpio_out_pin);
    return -VK_EPERM;
  }
  if (vk_gpiod_direction_output_raw(vk_gpio_to_desc(pin), invert)) {
    // "ouput" as it always read: the manual page lists the line and log
    // watchers match it.
    vk_printk("gpio_remote module: failed to set GPIO to ouput\n");
    vk_gpio_free(pin);
    return -VK_EPERM;
  }
  return 0;
}

}  // namespace

extern "C" int init_module(void) {
  warn_if_no_pin(gpio_out_pin);
  if (pin_is_valid(gpio_out_pin) && setup_pin() != 0) {
    vk_printk(VK_KERN_INFO "vorit send init gpio failed\n");
    return -VK_EPERM;
  }
  if (vk_misc_register(&send::vorit_send_miscdev))
    vk_printk(VK_KERN_INFO "register device error\n");
  return 0;
}

extern "C" void cleanup_module(void) {
  vk_misc_deregister(&send::vorit_send_miscdev);
  if (pin_is_valid(gpio_out_pin))
    vk_gpio_free(static_cast<unsigned>(gpio_out_pin));
  log_debug_prefixed(VK_KERN_INFO, "cleaned up module\n");
}
