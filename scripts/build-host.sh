#!/usr/bin/env bash
# Configures and builds one host variant: plain (default) or sanitize.
set -euo pipefail
cd "$(dirname "$0")/.."
variant=${1:-plain}
case "$variant" in
  plain) flags=(-DCMAKE_BUILD_TYPE=Debug) ;;
  sanitize) flags=(-DCMAKE_BUILD_TYPE=Debug -DVORIT_SANITIZE=ON) ;;
  *) echo "build-host.sh: unknown variant $variant" >&2; exit 2 ;;
esac
cmake -S . -B "build/$variant" "${flags[@]}" >/dev/null
cmake --build "build/$variant" -j "$(nproc)"
