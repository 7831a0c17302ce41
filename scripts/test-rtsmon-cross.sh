#!/usr/bin/env bash
# Cross-builds rtsmon, checks that it is a static 32-bit little-endian MIPS
# program, and runs the end-to-end tests on it under qemu-mipsel-static. The
# tests themselves are the host build's (build/plain).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh host cross
bin=$(scripts/build-rtsmon-cross.sh)

header=$(readelf -h "$bin")
for want in 'Class: *ELF32' 'Data: *.*little endian' 'Machine: *MIPS'; do
  grep -Eq "$want" <<<"$header" || {
    echo "test-rtsmon-cross.sh: $bin: no '$want' in its ELF header" >&2
    exit 1
  }
done
if readelf -lW "$bin" | grep -Eq 'INTERP|DYNAMIC'; then
  echo "test-rtsmon-cross.sh: $bin is not statically linked" >&2
  exit 1
fi

scripts/build-host.sh plain >/dev/null
echo "== rtsmon end-to-end tests (mipsel, qemu-mipsel-static)"
RTSMON_RUNNER=qemu-mipsel-static RTSMON_PROGRAM="$PWD/$bin" \
  ctest --test-dir build/plain -R '^rtsmon_e2e\.' --output-on-failure \
  -j "$(nproc)"
