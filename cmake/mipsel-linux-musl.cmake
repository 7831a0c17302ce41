# SPDX-License-Identifier: GPL-2.0-only
# The shipped target programs: 32-bit little-endian MIPS, soft-float (the
# RT305x has no FPU, and router kernels commonly no FPU emulator), linked
# statically against musl, the C library of router firmware, and stripped.
# Debian's mipsel cross compiler is driven through the gcc driver file of the
# soft-float musl and compiler helpers that scripts/musl-sysroot.sh builds;
# give its path as VORIT_MUSL_DRIVER. C++ there has no library of its own:
# -nostdinc++, and the programs link through the C driver.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(CMAKE_C_COMPILER mipsel-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mipsel-linux-gnu-g++)
# try_compile reads this file again in a project of its own. It only
# compiles: there is no C++ library to link a C++ test program against.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VORIT_MUSL_DRIVER)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
if(NOT VORIT_MUSL_DRIVER)
  message(FATAL_ERROR "VORIT_MUSL_DRIVER: the output of scripts/musl-sysroot.sh")
endif()

# The flags the library was built with (scripts/musl-sysroot.sh): soft-float,
# and non-PIC, as a static program needs no GOT.
set(musl_flags "-specs=${VORIT_MUSL_DRIVER} -msoft-float -mno-abicalls -fno-pic")
string(APPEND musl_flags " -ffunction-sections -fdata-sections")
set(CMAKE_C_FLAGS_INIT "${musl_flags}")
set(CMAKE_CXX_FLAGS_INIT "${musl_flags} -nostdinc++")
# Links take the compile flags, the driver file with them. No executable stack:
# the kernel warns about one, and nothing here needs it.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-static -no-pie -s -Wl,--gc-sections -Wl,-z,noexecstack")
set(CMAKE_CXX_IMPLICIT_LINK_LIBRARIES "")
# Our own builds stop on any linker warning, above all the one for an object
# of another float ABI ("uses -mhard-float"), whose code would die on the
# router or take its arguments from the wrong registers.
if(VORIT_WERROR)
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,--fatal-warnings")
endif()
