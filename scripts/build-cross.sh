#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Cross-builds the target's programs, rtsmon, vorit-ir and the web remote's
# CGI program vorit-ir.cgi: static, stripped,
# against musl, for 32-bit little-endian MIPS. Prints the absolute path of
# the build folder, build/mipsel-musl of this tree, which holds
# rtsmon/rtsmon and vorit-ir/vorit-ir. Build messages go to standard error,
# so that dir=$(scripts/build-cross.sh) works.
# VORIT_WERROR=1 (our own scripts) makes any warning stop the build.
set -euo pipefail
cd "$(dirname "$0")/.."
driver=$(scripts/musl-sysroot.sh)
build=$PWD/build/mipsel-musl
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=MinSizeRel -DBUILD_TESTING=OFF \
  -DVORIT_WERROR="$([[ ${VORIT_WERROR:-0} == 1 ]] && echo ON || echo OFF)" \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mipsel-linux-musl.cmake" \
  -DVORIT_MUSL_DRIVER="$driver" >&2
cmake --build "$build" -j "$(scripts/jobs.sh)" --target rtsmon vorit-ir vorit-ir-cgi >&2
echo "$build"
