#!/usr/bin/env bash
# Runs every test: formatting, host tests plain, under the sanitizers and
# built by clang (with them too), rtsmon cross-built, and the emulated device.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh host clang cross
scripts/check-format.sh
for variant in plain sanitize clang; do
  scripts/build-host.sh "$variant"
  echo "== host tests ($variant)"
  ctest --test-dir "build/$variant" --output-on-failure -j "$(nproc)"
done
scripts/test-rtsmon-cross.sh
scripts/test-target.sh
