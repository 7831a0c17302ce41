# Target kernel modules, built by Kbuild from the same sources as the host
# tests (the host build itself is CMake):
#   make modules [KDIR=<kernel build tree>]     vorit_recv.ko, vorit_send.ko
#   make check-modinfo                          their metadata, checked
#   make modules-clean
# KDIR defaults to the emulated device's kernel (tests/target/kernel.sh
# builds and caches it). Equivalent to
#   make -C $KDIR M=$PWD ARCH=mips CROSS_COMPILE=mipsel-linux-gnu- modules

ifneq ($(KERNELRELEASE),)
include $(src)/kernel/linux/modules.mk
else

ARCH ?= mips
CROSS_COMPILE ?= mipsel-linux-gnu-
# Asked for once, and only when a target needs it.
ifeq ($(origin KDIR),undefined)
KDIR = $(eval KDIR := $(shell tests/target/kernel.sh))$(KDIR)
endif
kbuild = $(MAKE) -C '$(KDIR)' M='$(CURDIR)' ARCH=$(ARCH) \
	CROSS_COMPILE=$(CROSS_COMPILE)

.PHONY: modules modules-clean check-modinfo
modules:
	@test -f '$(KDIR)/Makefile' || { echo "no kernel build tree: KDIR='$(KDIR)'" >&2; exit 1; }
	$(kbuild) modules

modules-clean:
	$(kbuild) clean

check-modinfo: modules
	kernel/linux/check-modinfo.sh vorit_recv.ko vorit_send.ko

endif
