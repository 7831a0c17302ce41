// SPDX-License-Identifier: GPL-2.0-only
// Load and unload of vorit_recv: the buffer, the input pin, its interrupt
// records and the receiver's polarity, then the device.
#include "receiver.h"

extern "C" {
VK_MODULE_PARAMS(VK_PARAM_DEFINE)
}

namespace recv {

vk_irq_data *gpio_input_irqdata;
vk_irq_chip *gpio_input_irqchip;

namespace {

// The demodulator idles at its space level: sample the quiet line. The
// first 500 ms let the demodulator's output settle after the pin is
// claimed, and a frame already on the air end (one lasts well under
// 200 ms). Then nine readings, an odd count so that the vote cannot tie,
// 40 ms apart, longer than any pulse: a button pressed meanwhile turns few
// of them, as even a frame holds the idle level most of its time.
void detect_polarity(vk_gpio_desc *desc) {
  vk_msleep(500);
  int low = 0, high = 0;
  for (int i = 0; i < 9; i++) {
    if (vk_gpiod_get_raw_value(desc) == 0)
      low++;
    else
      high++;
    vk_msleep(40);
  }
  sense = high >= low ? 1 : 0;
  log_debug_prefixed("", "auto-detected active %s receiver on GPIO pin %d\n",
                     sense ? "low" : "high", gpio_in_pin);
}

// Claims the pin as an input and finds its interrupt records; 0 or -1.
int setup_pin() {
  unsigned pin = static_cast<unsigned>(gpio_in_pin);
  vk_gpio_desc *desc;
  int irq;
  // The label, odd as it reads, stays: docs/modules.md lists it, and what
  // reads /sys/kernel/debug/gpio matches it.
  if (vk_gpio_request(pin, "gpio_localIRQ")) {
    vk_printk(VK_KERN_ALERT "can not claim input pin %d\n", gpio_in_pin);
    return -1;
  }
  desc = vk_gpio_to_desc(pin);
  if (vk_gpiod_direction_input(desc)) {
    vk_printk("gpio_remote module: failed to set GPIO to input\n");
    goto free_pin;
  }
  irq = vk_gpiod_to_irq(desc);
  log_debug("to irq %d\n", irq);
  gpio_input_irqdata = vk_irq_get_irq_data(static_cast<unsigned>(irq));
  if (gpio_input_irqdata == nullptr ||
      vk_irq_data_chip(gpio_input_irqdata) == nullptr)
    goto free_pin;
  gpio_input_irqchip = vk_irq_data_chip(gpio_input_irqdata);

  if (sense == -1)
    detect_polarity(desc);
  else
    log_debug_prefixed("", "manually using active %s receiver on GPIO pin %d\n",
                       sense == 0 ? "high" : "low", gpio_in_pin);
  return 0;

free_pin:
  vk_gpio_free(pin);
  return -1;
}

}  // namespace
}  // namespace recv

using namespace recv;

extern "C" int init_module(void) {
  vk_mutex_init(&irctl_lock);
  guard_init();
  if (buf_init(&buf, VORIT_SAMPLE_BYTES, VORIT_RECEIVER_CAPACITY) < 0)
    return -VK_ENOMEM;
  warn_if_no_pin(gpio_in_pin);
  if (pin_is_valid(gpio_in_pin) && setup_pin() != 0) {
    vk_printk(VK_KERN_INFO "vorit recv init gpio failed\n");
    buf_free(&buf);
    return -VK_EPERM;
  }
  if (vk_misc_register(&vorit_recv_miscdev))
    vk_printk(VK_KERN_INFO "register device error\n");
  return 0;
}

extern "C" void cleanup_module(void) {
  vk_misc_deregister(&vorit_recv_miscdev);
  if (pin_is_valid(gpio_in_pin))
    vk_gpio_free(static_cast<unsigned>(gpio_in_pin));
  buf_free(&buf);
  log_debug_prefixed(VK_KERN_INFO, "cleaned up module\n");
}
