# SPDX-License-Identifier: GPL-2.0-only
# The target: 32-bit little-endian MIPS, Debian's cross toolchain, programs
# linked statically.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(CMAKE_C_COMPILER mipsel-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mipsel-linux-gnu-g++)
# No executable stack: the kernel warns about one, and nothing here needs it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,-z,noexecstack")
