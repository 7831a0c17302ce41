# SPDX-License-Identifier: GPL-2.0-only
# VK_INLINE_IRQFLAGS: the seam's interrupt save and restore inline, on a
# kernel whose own are the plain MIPS32r2 di/ei (no irq-flag tracing or
# checks, which only the kernel's calls carry out). Read by modules.mk and
# by the benchmark's baselines (tests/target/bench/Kbuild), so that both
# sides save and restore alike.
vk-inline-irqflags := $(if $(and $(CONFIG_CPU_MIPSR2),$(CONFIG_CPU_HAS_DIEI),\
	$(CONFIG_IRQ_MIPS_CPU)),$(if $(CONFIG_TRACE_IRQFLAGS)$(CONFIG_DEBUG_IRQFLAGS),,\
	-DVK_INLINE_IRQFLAGS))
