/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * Identity and parameters of vorit_recv, expanded by each backend's module
 * registration, the module's declarations and definitions of the variables
 * (kernel/vk_params.h) and the checks of its metadata and documentation.
 * P(name, kind, permissions, default), in declaration order; kinds: bool
 * (held as one byte), int (signed 32-bit), tristate (declared bool, held as
 * a signed 32-bit that stays -1 until given).
 */
#define VK_MODULE_NAME "vorit_recv"
#define VK_MODULE_LICENSE "GPL"
#define VK_MODULE_PARAMS(P)     \
  P(debug, bool, 0644, true)    \
  P(sense, tristate, 0444, -1)  \
  P(gpio_in_pin, int, 0444, -1) \
  P(storm_guard, bool, 0444, false)
