#!/usr/bin/env bash
# The on-target stage: our modules' metadata, then our modules and rtsmon on
# the emulated MIPS device.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh host cross target
echo "== module metadata"
make --no-print-directory check-modinfo
echo "== on-target tests"
tests/target/run.sh test
