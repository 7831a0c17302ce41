/* SPDX-License-Identifier: GPL-2.0-only */
// Module-wide state and operations of the infrared transmitter.
//
// Who writes each item of module-wide state, in which context, and what
// keeps it consistent. Everything runs in process context (the loader's
// task or a file's caller); the module has no interrupt handler.
//
//   item              written by                    protection
//   debug             load; sysfs at any time       none: one byte, read
//                                                   afresh at each use
//   invert,           load                          none: fixed after load
//   gpio_out_pin,
//   softcarrier,
//   clocked_carrier
//   a file's carrier  its open (the defaults),      the file's private
//   setting           then the carrier ioctls;      word, loaded and stored
//                     each write of the file        whole; an ioctl changes
//                     reads it once, before its     it with local interrupts
//                     train                         off
//   the pin's level   load (the off level), then    local interrupts off for
//                     each write's train            the whole train
#pragma once

#define VORIT_LOG_PREFIX "vorit-sender: "

#include "vk_params.h"
#include "vorit_common.h"
#include "vorit_ir.h"
#include "vorit_kernel.h"
#include "vorit_send_def.h"

// Module parameters, with C linkage for the backends' registration.
extern "C" {
VK_MODULE_PARAMS(VK_PARAM_DECLARE)
}

namespace send {

// ---- Pulse train ----
vk_ssize_t vorit_send_write(vk_file *file, vk_user_ptr ubuf, vk_size_t count,
                            vk_loff_t *pos);

// ---- Device ----
extern vk_miscdevice vorit_send_miscdev;
// The carrier timing that a write of the file plays with: the file's
// setting, computed.
carrier_timing file_timing(const vk_file *file);

}  // namespace send
