#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Cross-builds the target's programs against musl, checks that each is a
# static 32-bit little-endian MIPS program within its size budget, and runs
# their end-to-end tests on them under qemu-mipsel-static. The tests
# themselves are the host build's (build/plain).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh host cross
dir=$(VORIT_WERROR=1 scripts/build-cross.sh)

# Stripped bytes each program may take in a router's flash.
declare -A budget=([rtsmon]=40960 [vorit-ir]=98304)
for prog in rtsmon vorit-ir; do
  bin=$dir/$prog/$prog
  scripts/check-target-program.sh "$bin"
  size=$(stat -c %s "$bin")
  echo "== $prog: $size bytes stripped (budget ${budget[$prog]})"
  if ((size > budget[$prog])); then
    echo "test-cross.sh: $bin: $size bytes, over its budget of ${budget[$prog]}" >&2
    exit 1
  fi
done

scripts/build-host.sh plain >/dev/null
echo "== end-to-end tests of the musl programs (mipsel, qemu-mipsel-static)"
RTSMON_RUNNER=qemu-mipsel-static RTSMON_PROGRAM="$dir/rtsmon/rtsmon" \
VORIT_IR_RUNNER=qemu-mipsel-static VORIT_IR_PROGRAM="$dir/vorit-ir/vorit-ir" \
  ctest --test-dir build/plain -R '^(rtsmon|vorit_ir)_e2e\.' \
  --output-on-failure -j "$(scripts/jobs.sh)"
