#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Configures and builds one host variant, with warnings as errors: plain
# (default; Release, as a user builds it, so that the optimiser's warnings
# count too), sanitize, or clang (clang with the sanitizers).
set -euo pipefail
cd "$(dirname "$0")/.."
variant=${1:-plain}
flags=(-DVORIT_WERROR=ON)
case "$variant" in
  plain) flags+=(-DCMAKE_BUILD_TYPE=Release) ;;
  sanitize) flags+=(-DCMAKE_BUILD_TYPE=Debug -DVORIT_SANITIZE=ON) ;;
  clang) flags+=(-DCMAKE_BUILD_TYPE=Debug -DVORIT_SANITIZE=ON
                 -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "build-host.sh: unknown variant $variant" >&2; exit 2 ;;
esac
cmake -S . -B "build/$variant" "${flags[@]}" >/dev/null
cmake --build "build/$variant" -j "$(scripts/jobs.sh)"
