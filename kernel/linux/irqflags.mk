# SPDX-License-Identifier: GPL-2.0-only
# VK_INLINE_IRQFLAGS: the seam's interrupt save and restore inline, on a
# kernel whose own are the plain MIPS32r2 di/ei (no irq-flag tracing or
# checks, which only the kernel's calls carry out). Loongson's save reads
# Status first and then uses a plain di: those keep the kernel's calls.
# Read by modules.mk and by the benchmark's baselines
# (tests/target/bench/Kbuild), so that both sides save and restore alike.
vk-kernel-irqflags := $(strip $(CONFIG_TRACE_IRQFLAGS) $(CONFIG_DEBUG_IRQFLAGS) \
	$(CONFIG_CPU_LOONGSON32) $(CONFIG_CPU_LOONGSON64))
vk-inline-irqflags := $(if $(and $(CONFIG_CPU_MIPSR2),$(CONFIG_CPU_HAS_DIEI),\
	$(CONFIG_IRQ_MIPS_CPU)),$(if $(vk-kernel-irqflags),,-DVK_INLINE_IRQFLAGS))
