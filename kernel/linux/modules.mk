# SPDX-License-Identifier: GPL-2.0-only
# Kbuild part of the top-level Makefile: vorit_recv.ko and vorit_send.ko from
# the same C++ sources as the host tests (each module's sources.txt, which
# CMake reads too), plus the C glue of kernel/linux/.

# The glue is compiled once into each module (its own THIS_MODULE, lock
# class and parameters), so each module gets objects of its own.
vk-glue := vk_linux vk_module
vk-cpp-objs = $(patsubst %.cpp,$(1)/%.o,$(shell cat $(src)/$(1)/sources.txt))
vorit_recv-y := $(call vk-cpp-objs,receiver) \
	$(patsubst %,kernel/linux/%_recv.o,$(vk-glue))
vorit_send-y := $(call vk-cpp-objs,transmitter) \
	$(patsubst %,kernel/linux/%_send.o,$(vk-glue))

obj-m := vorit_recv.o vorit_send.o

# A tree configured for another architecture than ARCH would hand the
# compiler foreign flags, and fail only once objects compile. (Kbuild's
# clean reads no configuration: CONFIG_MODULES is then unset.)
vk-arch-config = $(or $(subst POWERPC,PPC,$(subst UM,UML,$(1))),NONE)
vk-karch := $(call vk-arch-config,$(shell echo '$(SRCARCH)' | tr a-z A-Z))
ifeq ($(CONFIG_MODULES),y)
ifneq ($(CONFIG_$(vk-karch)),y)
vk-tree-arch := $(foreach a,X86 ARM64 ARM MIPS RISCV PPC LOONGARCH S390 SPARC,\
	$(if $(filter y,$(CONFIG_$(a))),$(a)))
$(error KDIR is a kernel of $(or $(strip $(vk-tree-arch)),another architecture) \
	(CONFIG_$(vk-karch) is not set), not of ARCH=$(ARCH): give the ARCH the \
	kernel was configured for, or the KDIR of a kernel for ARCH=$(ARCH))
endif
endif

include $(src)/kernel/linux/werror.mk
# VK_LINUX: the seam's header is read for the real kernel. Paths into the
# source tree are kept relative to it, so that the same sources give the
# same modules wherever they lie.
vk-prefix-map := -ffile-prefix-map=$(abspath $(src))/=
include $(src)/kernel/linux/irqflags.mk
vk-defines := -DVK_LINUX $(vk-inline-irqflags) $(vk-prefix-map)
ccflags-y += $(vk-defines)
CFLAGS_kernel/linux/vk_module_recv.o := -I$(src) \
	-DVK_MODULE_DEF='"receiver/vorit_recv_def.h"'
CFLAGS_kernel/linux/vk_module_send.o := -I$(src) \
	-DVK_MODULE_DEF='"transmitter/vorit_send_def.h"'

$(obj)/kernel/linux/%_recv.o: $(src)/kernel/linux/%.c FORCE
	$(call if_changed_rule,cc_o_c)
$(obj)/kernel/linux/%_send.o: $(src)/kernel/linux/%.c FORCE
	$(call if_changed_rule,cc_o_c)

# C++: those of the kernel's target flags that g++ takes (they carry the ABI
# and -mlong-calls), then the module code's freestanding set, shared with
# the host build, with no runtime support.
vk-cxx := $(CROSS_COMPILE)g++
vk-kernel-cxxflags := $(shell $(src)/kernel/linux/cxx-flags.sh \
	$(obj)/.vk-cxxflags $(vk-cxx) $(KBUILD_CFLAGS) $(KBUILD_CFLAGS_MODULE) \
	|| echo FAILED)
ifneq ($(filter FAILED,$(vk-kernel-cxxflags)),)
$(error C++ flags for this kernel: see kernel/linux/cxx-flags.sh above)
endif
vk-cxxflags := $(vk-kernel-cxxflags) \
	$(shell cat $(src)/kernel/module-flags.txt) \
	-isystem $(shell $(vk-cxx) -print-file-name=include) \
	-I$(src)/kernel -I$(src)/common -I$(src)/include $(vk-werror) $(vk-defines)

quiet_cmd_cxx_o_cpp = CXX [M]  $@
      cmd_cxx_o_cpp = $(vk-cxx) -Wp,-MMD,$(depfile) $(vk-cxxflags) -c -o $@ $< && \
	{ READELF=$(READELF) $(src)/kernel/check-sections.sh $@ || \
	  { rm -f $@; false; }; }

$(obj)/%.o: $(src)/%.cpp FORCE
	$(call if_changed_dep,cxx_o_cpp)
