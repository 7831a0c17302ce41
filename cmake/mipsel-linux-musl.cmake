# SPDX-License-Identifier: GPL-2.0-only
# The shipped target programs: 32-bit little-endian MIPS, linked statically
# against musl, the C library of router firmware, and stripped. Debian's
# mipsel cross compiler is driven through musl's gcc driver file, which
# scripts/musl-sysroot.sh unpacks into the build tree; give its path as
# VORIT_MUSL_DRIVER. C++ there has no library of its own: -nostdinc++, and
# the programs link through the C driver.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(CMAKE_C_COMPILER mipsel-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mipsel-linux-gnu-g++)
# try_compile reads this file again in a project of its own.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VORIT_MUSL_DRIVER)
if(NOT VORIT_MUSL_DRIVER)
  message(FATAL_ERROR "VORIT_MUSL_DRIVER: the output of scripts/musl-sysroot.sh")
endif()

set(musl_flags "-specs=${VORIT_MUSL_DRIVER} -fno-pie -ffunction-sections -fdata-sections")
set(CMAKE_C_FLAGS_INIT "${musl_flags}")
set(CMAKE_CXX_FLAGS_INIT "${musl_flags} -nostdinc++")
# Links take the compile flags, the driver file with them. No executable stack:
# the kernel warns about one, and nothing here needs it.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-static -no-pie -s -Wl,--gc-sections -Wl,-z,noexecstack")
set(CMAKE_CXX_IMPLICIT_LINK_LIBRARIES "")
