/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * Identity and parameters of vorit_recv, expanded by each backend's module
 * registration. P(name, kind, permissions), in declaration order; kinds:
 * bool (held as one byte), int (signed 32-bit), tristate (declared bool,
 * held as a signed 32-bit that stays -1 until given).
 */
#define VK_MODULE_NAME "vorit_recv"
#define VK_MODULE_LICENSE "GPL"
#define VK_MODULE_PARAMS(P) \
  P(debug, bool, 0644)      \
  P(sense, tristate, 0444)  \
  P(gpio_in_pin, int, 0444)
