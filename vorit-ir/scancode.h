/* SPDX-License-Identifier: GPL-2.0-only */
// Scancodes as users give them (send, --codes lines, map files), against
// the kernel's layouts that the codec follows.
#pragma once

#include <stdint.h>

#include "protocol.h"

namespace vir {

// Whether a scancode that the protocol refuses would fit but for bit 15:
// the toggle of rc-mm-32 codes that have one and of rc-6-mce, which the
// kernel reports apart from the scancode.
bool toggle_in_scancode(ir::Protocol p, uint32_t scancode);

}  // namespace vir
