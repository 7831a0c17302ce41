#!/usr/bin/env bash
# Runs every test: formatting, host tests plain and under the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh host cross
scripts/check-format.sh
for variant in plain sanitize; do
  scripts/build-host.sh "$variant"
  echo "== host tests ($variant)"
  ctest --test-dir "build/$variant" --output-on-failure -j "$(nproc)"
done
scripts/test-cross.sh
scripts/test-target.sh
