# Target kernel modules, built by Kbuild from the same sources as the host
# tests (the host build itself is CMake):
#   make modules [KDIR=<kernel build tree>]  build/modules/vorit_{recv,send}.ko
#   make check-modinfo                       their metadata, checked
#   make modules-clean
# KDIR defaults to the emulated device's kernel (tests/target/kernel.sh
# builds and caches it). This file is also the Kbuild file, so the usual
#   make -C $KDIR M=$PWD ARCH=mips CROSS_COMPILE=mipsel-linux-gnu- modules
# works too, with Kbuild's output next to the sources.

ifneq ($(KERNELRELEASE),)
include $(src)/kernel/linux/modules.mk
else

ARCH ?= mips
CROSS_COMPILE ?= mipsel-linux-gnu-
# Asked for once, and only when a target needs it.
ifeq ($(origin KDIR),undefined)
KDIR = $(eval KDIR := $(shell tests/target/kernel.sh))$(KDIR)
endif
# Kbuild writes next to the sources it builds: give it a tree of links to
# ours, so that the shared working tree stays free of its output.
out := $(CURDIR)/build/modules
kbuild = $(MAKE) -C '$(KDIR)' M='$(out)' ARCH=$(ARCH) \
	CROSS_COMPILE=$(CROSS_COMPILE)

.PHONY: modules modules-clean check-modinfo modules-tree
modules: modules-tree
	@test -f '$(KDIR)/Makefile' || { echo "no kernel build tree: KDIR='$(KDIR)'" >&2; exit 1; }
	$(kbuild) modules

modules-tree:
	@mkdir -p '$(out)'
	@find '$(out)' -xtype l -delete
	@find Makefile kernel common include receiver transmitter -type f \( -name Makefile \
	  -o -name '*.mk' -o -name '*.c' -o -name '*.cpp' -o -name '*.h' \) |\
	while read -r f; do \
	  mkdir -p "$$(dirname "$(out)/$$f")" && ln -sfn "$(CURDIR)/$$f" "$(out)/$$f"; \
	done

modules-clean:
	rm -rf '$(out)'

check-modinfo: modules
	kernel/linux/check-modinfo.sh $(out)/vorit_recv.ko $(out)/vorit_send.ko

endif
