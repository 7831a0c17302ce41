#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# The router guest stage: what ships, staged as a firmware build stages it,
# on the kernels without the FPU emulator (tests/target/router.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh host cross target
echo "== router guest"
tests/target/router.sh
