#!/usr/bin/env bash
# Runs every test: formatting, host tests plain and under the sanitizers,
# the randomized model test, the cross-built rtsmon and the emulated device.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh host cross
scripts/check-format.sh
for variant in plain sanitize; do
  scripts/build-host.sh "$variant"
  echo "== host tests ($variant)"
  ctest --test-dir "build/$variant" --output-on-failure -j "$(nproc)"
done
echo "== model test (a fixed set of seeded sequences)"
scripts/fuzz.sh 600 1 1700
scripts/test-rtsmon-cross.sh
scripts/test-target.sh
