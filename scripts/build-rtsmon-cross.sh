#!/usr/bin/env bash
# Cross-builds rtsmon for the target (static, 32-bit little-endian MIPS) and
# prints the path of the binary: build/mipsel/rtsmon/rtsmon. Build messages go
# to standard error, so that bin=$(scripts/build-rtsmon-cross.sh) works.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/mipsel/rtsmon
cmake -S rtsmon -B "$build" -DCMAKE_BUILD_TYPE=MinSizeRel -DVORIT_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mipsel-linux-gnu.cmake" >/dev/null
cmake --build "$build" -j "$(nproc)" >&2
echo "$build/rtsmon"
