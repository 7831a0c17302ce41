# Target kernel modules, built by Kbuild from the same sources as the host
# tests (the host build itself is CMake):
#   make modules KDIR=<kernel build tree>    build/modules/vorit_{recv,send}.ko
#   make check-modinfo KDIR=...              their metadata, checked
#   make modules-clean
# KDIR=$(tests/target/kernel.sh) builds and caches the emulated device's
# kernel and gives its tree. OUT=<folder> puts the modules there instead;
# VORIT_WERROR=1 (our CI) stops on any warning. This file is also the Kbuild
# file, so the usual
#   make -C $KDIR M=$PWD ARCH=mips CROSS_COMPILE=mipsel-linux-gnu- modules
# works too, with Kbuild's output next to the sources.
#   make kbuild DIR=<folder of a Kbuild file> KDIR=... OUT=<folder>
# builds another module folder (the emulated device's own) the same way.

ifneq ($(KERNELRELEASE),)
include $(src)/kernel/linux/modules.mk
else

ARCH ?= mips
CROSS_COMPILE ?= mipsel-linux-gnu-
OUT ?= build/modules
# Kbuild writes next to the sources it builds: give it a tree of links to
# ours, so that the shared working tree stays free of its output.
out := $(abspath $(OUT))
kbuild = $(MAKE) -C '$(KDIR)' M='$(out)' ARCH=$(ARCH) \
	CROSS_COMPILE=$(CROSS_COMPILE)

.PHONY: modules modules-clean check-modinfo modules-tree kbuild kdir
kdir:
ifeq ($(KDIR),)
	@echo 'make: no KDIR: give the build tree of the kernel the modules are for,' >&2
	@echo '  make modules KDIR=/path/to/linux/build' >&2
	@echo 'or build the emulated device'"'"'s kernel (installs Debian packages, then' >&2
	@echo 'about two minutes of building, cached in /var/cache/vorit):' >&2
	@echo '  make modules KDIR=$$(tests/target/kernel.sh)' >&2
	@exit 2
endif
	@test -f '$(KDIR)/Makefile' || { echo "no kernel build tree: KDIR='$(KDIR)'" >&2; exit 1; }

modules: kdir modules-tree
	$(kbuild) modules

modules-tree:
	@mkdir -p '$(out)'
	@find '$(out)' -xtype l -delete
	@find Makefile kernel common include receiver transmitter -type f \( -name Makefile \
	  -o -name '*.mk' -o -name '*.c' -o -name '*.cpp' -o -name '*.h' \
	  -o -name '*.txt' -o -name '*.sh' \) |\
	while read -r f; do \
	  mkdir -p "$$(dirname "$(out)/$$f")" && ln -sfn "$(CURDIR)/$$f" "$(out)/$$f"; \
	done

kbuild: kdir
	@test -f '$(DIR)/Kbuild' || { echo "no Kbuild file in DIR='$(DIR)'" >&2; exit 1; }
	@mkdir -p '$(out)'
	@find '$(out)' -xtype l -delete
	@for f in '$(abspath $(DIR))'/*; do ln -sfn "$$f" '$(out)'/; done
	$(kbuild) modules

modules-clean:
	rm -rf '$(out)'

check-modinfo: modules
	kernel/linux/check-modinfo.sh $(out)/vorit_recv.ko $(out)/vorit_send.ko

endif
