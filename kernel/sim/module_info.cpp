// SPDX-License-Identifier: GPL-2.0-only
// Built into each module's shared object: tells the simulated loader the
// module's name, licence and parameters, from its definition header.
#include "sim_internal.h"
#include "vk_params.h"
#include VK_MODULE_DEF

extern "C" {
VK_MODULE_PARAMS(VK_PARAM_DECLARE)
}

#define VK_ENTRY(name, kind, perm, value) {#name, #kind, perm, &name},
static const vk_sim_param kParams[] = {VK_MODULE_PARAMS(VK_ENTRY)};

extern "C" const vk_sim_module_info vk_sim_module = {
    VK_MODULE_NAME, VK_MODULE_LICENSE, kParams,
    sizeof kParams / sizeof kParams[0]};
