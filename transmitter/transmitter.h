/* SPDX-License-Identifier: GPL-2.0-only */
// Module-wide state and operations of the infrared transmitter.
#pragma once

#define VORIT_LOG_PREFIX "vorit-sender: "

#include "vorit_common.h"
#include "vorit_ir.h"
#include "vorit_kernel.h"

// Module parameters, with C linkage for the backends' registration.
extern "C" {
extern bool debug;
extern bool invert;
extern int gpio_out_pin;
extern bool softcarrier;
}

namespace send {

extern carrier_timing timing;

vk_ssize_t vorit_send_write(vk_file *file, vk_user_ptr ubuf, vk_size_t count,
                            vk_loff_t *pos);

extern vk_miscdevice vorit_send_miscdev;

}  // namespace send
