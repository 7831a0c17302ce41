#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Runs every test: formatting and licence lines, host tests plain, under the
# sanitizers and built by clang (with them too), the randomized model test,
# rtsmon cross-built, the emulated device, the router guest, the web remote
# in a browser and the broker pipelines, the Makefile's checks of trees and
# toolchains, and the staged install with the firmware recipe.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh host clang cross
scripts/check-format.sh
scripts/check-spdx.sh
for variant in plain sanitize clang; do
  scripts/build-host.sh "$variant"
  echo "== host tests ($variant)"
  ctest --test-dir "build/$variant" --output-on-failure -j "$(scripts/jobs.sh)"
done
echo "== model test (a fixed set of seeded sequences)"
scripts/fuzz.sh 600 1 1500
scripts/test-cross.sh
scripts/test-target.sh
scripts/test-router.sh
scripts/test-web.sh
scripts/test-broker.sh
scripts/test-kbuild.sh
scripts/test-install.sh
