# SPDX-License-Identifier: GPL-2.0-only
# Target kernel modules, built by Kbuild from the same sources as the host
# tests (the host build itself is CMake), and the target programs, built by
# CMake. `make help` lists the targets and variables.
#
# This file is also the Kbuild file, so the usual
#   make -C $KDIR M=$PWD ARCH=mips CROSS_COMPILE=mipsel-linux-gnu- modules
# works too, with Kbuild's output next to the sources.

ifneq ($(KERNELRELEASE),)
include $(src)/kernel/linux/modules.mk
else

# A toolchain given by the caller (command line or environment) builds the
# programs too; our own cross compiler and musl are the default.
toolchain-given := $(filter-out undefined default file,\
	$(origin CROSS_COMPILE) $(origin CC) $(origin CXX))
toolchain-from := from $(foreach v,CROSS_COMPILE CC CXX,\
	$(if $(filter-out undefined default file,$(origin $(v))),$(v) ($(origin $(v)))))
prefix-given := $(filter-out undefined,$(origin PREFIX))
ARCH ?= mips
CROSS_COMPILE ?= mipsel-linux-gnu-
OUT ?= build/modules
out := $(abspath $(OUT))
# Kbuild writes next to the sources it builds: give it a tree of links to
# ours, so that the shared working tree stays free of its output. $(MAKE)
# stands in each recipe itself, so that make shares its jobs (-jN) with
# Kbuild.
kbuild-args = -C '$(KDIR)' M='$(out)' ARCH=$(ARCH) \
	CROSS_COMPILE=$(CROSS_COMPILE) VORIT_SRC='$(CURDIR)'

.PHONY: help modules clean check-modinfo modules-tree out-path kbuild kdir
help:
	@echo 'Kernel modules (Kbuild):'
	@echo '  modules          build/modules/vorit_{recv,send}.ko, or into OUT'
	@echo '  modules_install  stage them under INSTALL_MOD_PATH (Kbuild'"'"'s own'
	@echo '                   modules_install: INSTALL_MOD_DIR, INSTALL_MOD_STRIP)'
	@echo '  check-modinfo    build them and check their metadata'
	@echo '  kbuild DIR=...   build the module folder DIR (a Kbuild file) the same way'
	@echo 'Programs (CMake): rtsmon, vorit-ir, the manual pages, include/vorit_ir.h'
	@echo '  install          build and stage them under DESTDIR (or PREFIX) stripped'
	@echo '  clean            remove what modules, kbuild and install built'
	@echo 'Variables:'
	@echo '  KDIR             the configured and prepared build tree of the kernel'
	@echo '                   (KDIR=$$(tests/target/kernel.sh) builds the emulated'
	@echo '                   device'"'"'s); needed by the module targets'
	@echo '  ARCH             the kernel'"'"'s architecture (mips)'
	@echo '  CROSS_COMPILE    the toolchain'"'"'s prefix (mipsel-linux-gnu-); given, it'
	@echo '                   builds the programs too, as CC and CXX or'
	@echo '                   CMAKE_TOOLCHAIN_FILE do; else our musl build does'
	@echo '  OUT              the modules'"'"' build folder (build/modules)'
	@echo '  DESTDIR, PREFIX  staging tree and prefix of install (PREFIX=/usr)'
	@echo '  VORIT_WERROR=1   stop on any warning (our scripts and CI)'

kdir:
ifeq ($(KDIR),)
	@echo 'make: no KDIR: give the build tree of the kernel the modules are for,' >&2
	@echo '  make modules KDIR=/path/to/linux/build' >&2
	@echo 'or build the emulated device'"'"'s kernel (installs Debian packages, then' >&2
	@echo 'about two minutes of building, cached in /var/cache/vorit):' >&2
	@echo '  make modules KDIR=$$(tests/target/kernel.sh)' >&2
	@exit 2
endif
	@ARCH='$(ARCH)' CROSS_COMPILE='$(CROSS_COMPILE)' kernel/linux/check-kdir.sh '$(KDIR)'

modules: kdir modules-tree
	$(MAKE) $(kbuild-args) modules

# Kbuild takes M= as a list of words: a folder with a space in its path
# reads as several external modules.
out-path:
ifneq ($(words $(out)),1)
	@echo 'make: the modules'"'"' build folder "$(out)" has a space in its path,' >&2
	@echo '  which Kbuild cannot take (it reads "building multiple external modules").' >&2
	@echo 'Give OUT= a folder whose path has none; the modules built there are the same,' >&2
	@echo 'byte for byte:' >&2
	@echo '  make modules OUT=/tmp/vorit-modules KDIR=...' >&2
	@exit 2
endif

modules-tree: out-path
	@mkdir -p '$(out)'
	@find '$(out)' -xtype l -delete
	@find Makefile CMakeLists.txt kernel common include receiver transmitter -type f \
	  \( -name Makefile -o -name '*.mk' -o -name '*.c' -o -name '*.cpp' -o -name '*.h' \
	  -o -name '*.txt' -o -name '*.sh' -o -name '*.sed' \) |\
	while read -r f; do \
	  mkdir -p "$$(dirname "$(out)/$$f")" && ln -sfn "$(CURDIR)/$$f" "$(out)/$$f"; \
	done

kbuild: kdir out-path
	@test -f '$(DIR)/Kbuild' || { echo "no Kbuild file in DIR='$(DIR)'" >&2; exit 1; }
	@mkdir -p '$(out)'
	@find '$(out)' -xtype l -delete
	@for f in '$(abspath $(DIR))'/*; do ln -sfn "$$f" '$(out)'/; done
	$(MAKE) $(kbuild-args) modules

check-modinfo: modules
	kernel/linux/check-modinfo.sh $(out)/vorit_recv.ko $(out)/vorit_send.ko

# ---- Installing into a firmware image's staging tree ----
# Relative staging paths are taken from here, not from the folders that
# Kbuild and CMake run in.
abs-path = $(if $(1),$(abspath $(1)))

.PHONY: modules_install install programs
# Kbuild installs external modules under lib/modules/<release>/ and runs
# depmod there; INSTALL_MOD_DIR and INSTALL_MOD_STRIP reach it from the
# command line as they would from its own. Without INSTALL_MOD_PATH that
# is this machine's /lib/modules: only right for the kernel it runs.
ifneq ($(filter modules_install,$(MAKECMDGOALS)),)
kdir-release := $(if $(KDIR),$(shell cat '$(KDIR)/include/config/kernel.release' 2>/dev/null))
endif
ifeq ($(INSTALL_MOD_PATH)$(filter $(shell uname -r),$(kdir-release)),)
modules_install:
	@echo 'make modules_install: give INSTALL_MOD_PATH, the staging tree of the firmware' >&2
	@echo 'image; without it Kbuild installs into this machine'"'"'s /lib/modules and runs' >&2
	@echo 'depmod there, for a kernel ($(or $(kdir-release),of KDIR)) that it does not run:' >&2
	@echo '  make modules_install KDIR=... INSTALL_MOD_PATH=/path/to/staging' >&2
	@echo 'INSTALL_MOD_PATH=/ installs into this machine'"'"'s /lib/modules all the same.' >&2
	@exit 2
else
modules_install: modules
	$(MAKE) $(kbuild-args) \
	  INSTALL_MOD_PATH='$(call abs-path,$(INSTALL_MOD_PATH))' modules_install
endif

# The programs for the target, never quietly into this machine's /usr.
ifeq ($(DESTDIR)$(prefix-given),)
install:
	@echo 'make install: give DESTDIR, the staging tree of the firmware image,' >&2
	@echo '  make install DESTDIR=/path/to/staging        (PREFIX=/usr inside it)' >&2
	@echo 'or a PREFIX of your choice to install into it directly:' >&2
	@echo '  make install PREFIX=/opt/vorit' >&2
	@exit 2
else
install: programs
	DESTDIR='$(call abs-path,$(DESTDIR))' cmake --install '$(programs)' \
	  --prefix '$(PREFIX)' --strip
endif
PREFIX ?= /usr

# With a toolchain given, its compilers or its CMake toolchain file build
# the programs, and nothing is fetched; else scripts/build-cross.sh, with
# Debian's cross compiler and musl.
programs-cmake = cmake -S . -B '$(programs)' -G 'Unix Makefiles' \
	-DCMAKE_BUILD_TYPE=MinSizeRel -DBUILD_TESTING=OFF
ifneq ($(CMAKE_TOOLCHAIN_FILE),)
programs := $(CURDIR)/build/programs
programs:
	@echo 'make install: the programs are built by CMAKE_TOOLCHAIN_FILE=$(CMAKE_TOOLCHAIN_FILE)' >&2
	$(programs-cmake) -DCMAKE_TOOLCHAIN_FILE='$(abspath $(CMAKE_TOOLCHAIN_FILE))'
	$(MAKE) -C '$(programs)' rtsmon vorit-ir vorit-ir-cgi
else ifneq ($(toolchain-given),)
programs := $(CURDIR)/build/programs
CC := $(if $(filter-out default,$(origin CC)),$(CC),$(CROSS_COMPILE)gcc)
CXX := $(if $(filter-out default,$(origin CXX)),$(CXX),$(CROSS_COMPILE)g++)
programs:
	@scripts/check-toolchain.sh '$(strip $(toolchain-from))' '$(CC)' '$(CXX)'
	$(programs-cmake) -DCMAKE_SYSTEM_NAME=Linux \
	  -DCMAKE_C_COMPILER='$(CC)' -DCMAKE_CXX_COMPILER='$(CXX)'
	$(MAKE) -C '$(programs)' rtsmon vorit-ir vorit-ir-cgi
else
programs := $(CURDIR)/build/mipsel-musl
programs:
	@echo 'make install: the programs are built by scripts/build-cross.sh' \
	  '(mipsel-linux-gnu- with our soft-float musl)' >&2
	scripts/build-cross.sh >/dev/null
endif

clean:
	rm -rf '$(out)' build/programs build/mipsel-musl

endif
