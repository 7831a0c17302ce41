# SPDX-License-Identifier: GPL-2.0-only
# Warnings stop our own CI's builds only (VORIT_WERROR=1): a user's kernel
# and compiler may well warn where ours do not. Every Kbuild file of ours
# includes this.
vk-werror := $(if $(filter 1,$(VORIT_WERROR)),-Werror)
ccflags-y += $(vk-werror)
