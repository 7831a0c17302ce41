#!/usr/bin/env bash
# Cross-builds rtsmon, checks that it is a static 32-bit little-endian MIPS
# program, and runs the end-to-end tests on it under qemu-mipsel-static. The
# tests themselves are the host build's (build/plain).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh host cross
bin=$(scripts/build-rtsmon-cross.sh)

scripts/check-target-program.sh "$bin"

scripts/build-host.sh plain >/dev/null
echo "== rtsmon end-to-end tests (mipsel, qemu-mipsel-static)"
RTSMON_RUNNER=qemu-mipsel-static RTSMON_PROGRAM="$PWD/$bin" \
  ctest --test-dir build/plain -R '^rtsmon_e2e\.' --output-on-failure \
  -j "$(nproc)"
