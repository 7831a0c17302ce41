/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * Identity and parameters of vorit_send, expanded by each backend's module
 * registration; see receiver/vorit_recv_def.h for the rows and kinds.
 */
#define VK_MODULE_NAME "vorit_send"
#define VK_MODULE_LICENSE "GPL"
#define VK_MODULE_PARAMS(P)        \
  P(debug, bool, 0644, true)       \
  P(invert, bool, 0444, false)     \
  P(gpio_out_pin, int, 0444, -1)   \
  P(softcarrier, bool, 0444, true) \
  P(clocked_carrier, bool, 0444, false)
