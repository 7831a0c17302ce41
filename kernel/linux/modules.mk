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
vk-tree-arch := $(foreach a,X86 ARM64 ARM MIPS RISCV PPC LOONGARCH S390 SPARC,\
	$(if $(filter y,$(CONFIG_$(a))),$(a)))
ifeq ($(CONFIG_MODULES),y)
ifneq ($(CONFIG_$(vk-karch)),y)
$(error KDIR is a kernel of $(or $(strip $(vk-tree-arch)),another architecture) \
	(CONFIG_$(vk-karch) is not set), not of ARCH=$(ARCH): give the ARCH the \
	kernel was configured for, or the KDIR of a kernel for ARCH=$(ARCH))
endif
# A tree whose Makefile forces its own ARCH (Debian's linux-headers packages
# set "override ARCH = x86") passes the check above: its configuration says
# what it is for.
ifneq ($(CONFIG_MIPS)/$(CONFIG_32BIT)/$(CONFIG_CPU_LITTLE_ENDIAN),y/y/y)
$(error KDIR is a kernel of $(or $(strip $(vk-tree-arch)),another architecture) \
	$(strip $(if $(CONFIG_64BIT),64-bit,32-bit) $(if $(CONFIG_CPU_BIG_ENDIAN),big-endian)) \
	(CONFIG_MIPS, CONFIG_32BIT and CONFIG_CPU_LITTLE_ENDIAN are not all set): \
	the modules are for 32-bit little-endian MIPS kernels; give the KDIR of \
	the firmware's kernel)
endif
# The seam excludes the edge handler by masking interrupts on the local
# processor only, which is no exclusion from a handler running on another.
ifeq ($(CONFIG_SMP),y)
$(error KDIR is a multi-processor kernel (CONFIG_SMP=y): the modules \
	support uniprocessor kernels only, as the RT305x routers run; build \
	them against a kernel configured without CONFIG_SMP)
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
# The modules carry the project's version, from its one place.
vk-version := $(shell sed -nf $(src)/kernel/linux/version.sed $(src)/CMakeLists.txt)
ifeq ($(CONFIG_MODULES)$(vk-version),y)
$(error no project version in $(src)/CMakeLists.txt (kernel/linux/version.sed))
endif
vk-module-c-flags = -I$(src) -DVK_MODULE_DEF='"$(1)"' \
	-DVK_MODULE_VERSION='"$(vk-version)"'
CFLAGS_kernel/linux/vk_module_recv.o := $(call vk-module-c-flags,receiver/vorit_recv_def.h)
CFLAGS_kernel/linux/vk_module_send.o := $(call vk-module-c-flags,transmitter/vorit_send_def.h)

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
