// SPDX-License-Identifier: GPL-2.0-only
/*
 * Module metadata and parameters of one module, from its definition header
 * (VK_MODULE_DEF, given by Kbuild), and the project's version
 * (VK_MODULE_VERSION). The parameter variables themselves are
 * defined, with C linkage, in the module's C++ source.
 *
 * The module's C++ defines init_module and cleanup_module itself: the
 * .mod.c that modpost writes names those two directly, so there is no
 * module_init/module_exit here.
 */
#include <linux/module.h>
#include <linux/moduleparam.h>

#include "vk_compat.h"
#include "../vk_params.h"

#include VK_MODULE_DEF

/*
 * A tristate parameter: declared bool, held as an int that stays -1 until
 * it is given. It takes the kernel's bool syntax (a bare name means true;
 * kernels before 4.2 allow that to their own bool parameters only) and
 * stores exactly 1 or 0.
 */
static int vk_param_set_tristate(const char *val, const struct kernel_param *kp)
{
	struct kernel_param as_bool = *kp;
	bool value;
	int err;

	as_bool.arg = &value;
	err = param_set_bool(val, &as_bool);
	if (err)
		return err;
	*(int *)kp->arg = value;
	return 0;
}

static const struct kernel_param_ops vk_param_ops_tristate =
	VK_PARAM_OPS_NOARG(vk_param_set_tristate, param_get_int);

#define VK_PARAM_bool(name, perm) module_param(name, bool, perm);
#define VK_PARAM_int(name, perm)  module_param(name, int, perm);
#define VK_PARAM_tristate(name, perm)                                          \
	module_param_cb(name, &vk_param_ops_tristate, &name, perm);            \
	__MODULE_PARM_TYPE(name, "bool");
#define VK_PARAM(name, kind, perm, value)                                      \
	VK_PARAM_DECLARE(name, kind, perm, value)                              \
	VK_PARAM_##kind(name, perm)

VK_MODULE_PARAMS(VK_PARAM)

MODULE_LICENSE(VK_MODULE_LICENSE);
MODULE_VERSION(VK_MODULE_VERSION);
