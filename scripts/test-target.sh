#!/usr/bin/env bash
# The on-target stage: our modules and rtsmon on the emulated MIPS device.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh host cross target
echo "== on-target tests"
tests/target/run.sh test
echo "== module metadata"
kernel/linux/check-modinfo.sh build/modules/vorit_recv.ko build/modules/vorit_send.ko
