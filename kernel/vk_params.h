/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * The variables behind a module's parameter rows (P(name, kind, permissions,
 * default) in its definition header), in C for the Linux registration and
 * C++ for the module code and the simulated loader: the kind's type, and
 * declarations and definitions to expand the rows with.
 */
#ifndef VK_PARAMS_H
#define VK_PARAMS_H

#define VK_PARAM_TYPE_bool     bool
#define VK_PARAM_TYPE_int      int
#define VK_PARAM_TYPE_tristate int
#define VK_PARAM_TYPE(kind)    VK_PARAM_TYPE_##kind

#define VK_PARAM_DECLARE(name, kind, perm, value)                              \
	extern VK_PARAM_TYPE(kind) name;
#define VK_PARAM_DEFINE(name, kind, perm, value)                               \
	VK_PARAM_TYPE(kind) name = value;

#endif
