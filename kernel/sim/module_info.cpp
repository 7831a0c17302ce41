// Built into each module's shared object: tells the simulated loader the
// module's name, licence and parameters, from its definition header.
#include "sim_internal.h"
#include VK_MODULE_DEF

#define VK_DECLARE_bool(name) extern "C" bool name;
#define VK_DECLARE_int(name) extern "C" int name;
#define VK_DECLARE_tristate(name) extern "C" int name;
#define VK_DECLARE(name, kind, perm) VK_DECLARE_##kind(name)
VK_MODULE_PARAMS(VK_DECLARE)

#define VK_ENTRY(name, kind, perm) {#name, #kind, perm, &name},
static const vk_sim_param kParams[] = {VK_MODULE_PARAMS(VK_ENTRY)};

extern "C" const vk_sim_module_info vk_sim_module = {
    VK_MODULE_NAME, VK_MODULE_LICENSE, kParams,
    sizeof kParams / sizeof kParams[0]};
