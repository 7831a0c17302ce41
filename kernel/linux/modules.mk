# Kbuild part of the top-level Makefile: vorit_recv.ko and vorit_send.ko from
# the same C++ sources as the host tests, plus the C glue of kernel/linux/.

# The glue is compiled once into each module (its own THIS_MODULE, lock
# class and parameters), so each module gets objects of its own.
vk-glue := vk_linux vk_module
vk-cpp-objs = $(patsubst $(src)/%.cpp,%.o,$(wildcard $(src)/$(1)/*.cpp))
vorit_recv-y := $(call vk-cpp-objs,receiver) \
	$(patsubst %,kernel/linux/%_recv.o,$(vk-glue))
vorit_send-y := $(call vk-cpp-objs,transmitter) \
	$(patsubst %,kernel/linux/%_send.o,$(vk-glue))

obj-m := vorit_recv.o vorit_send.o

ccflags-y := -Werror
CFLAGS_kernel/linux/vk_module_recv.o := -I$(src) \
	-DVK_MODULE_DEF='"receiver/vorit_recv_def.h"'
CFLAGS_kernel/linux/vk_module_send.o := -I$(src) \
	-DVK_MODULE_DEF='"transmitter/vorit_send_def.h"'

$(obj)/kernel/linux/%_recv.o: $(src)/kernel/linux/%.c FORCE
	$(call if_changed_rule,cc_o_c)
$(obj)/kernel/linux/%_send.o: $(src)/kernel/linux/%.c FORCE
	$(call if_changed_rule,cc_o_c)

# C++: the kernel's own target flags (they carry the ABI and -mlong-calls)
# without the C-only options, freestanding, with no runtime support.
vk-cxx := $(CROSS_COMPILE)g++
vk-c-only := -std=% -Wstrict-prototypes -Werror=strict-prototypes \
	-Wdeclaration-after-statement -Wmissing-prototypes \
	-Wold-style-definition -Werror=implicit-% \
	-Werror=incompatible-pointer-types -Werror=designated-init \
	-Wno-pointer-sign
vk-cxxflags = $(filter-out $(vk-c-only),$(KBUILD_CFLAGS) $(KBUILD_CFLAGS_MODULE)) \
	-std=c++20 -fno-exceptions -fno-rtti -fno-threadsafe-statics \
	-fno-use-cxa-atexit -fno-asynchronous-unwind-tables -fno-gnu-unique \
	-nostdinc -nostdinc++ -isystem $(shell $(vk-cxx) -print-file-name=include) \
	-I$(src)/kernel -I$(src)/common -I$(src)/include -Werror

# The module loader runs no constructors and unwinds nothing: an object
# that needs either must not build.
vk-bad-sections := init_array|ctors|eh_frame
quiet_cmd_cxx_o_cpp = CXX [M]  $@
      cmd_cxx_o_cpp = $(vk-cxx) -Wp,-MMD,$(depfile) $(vk-cxxflags) -c -o $@ $< && \
	if $(READELF) -SW $@ | grep -E '\] \.($(vk-bad-sections))\b'; then \
		echo "$@: constructors or unwind tables, which a module cannot have" >&2; \
		rm -f $@; false; \
	fi

$(obj)/%.o: $(src)/%.cpp FORCE
	$(call if_changed_dep,cxx_o_cpp)
