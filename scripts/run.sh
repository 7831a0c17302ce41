#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# The main job: builds every deliverable (the modules against the emulated
# device's 6.1 kernel, into build/modules), then boots the emulated device
# with them for a short live demonstration that ends by itself.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh host cross
scripts/build-host.sh plain
scripts/deps.sh target
make -s modules KDIR="$(tests/target/kernel.sh 6.1 timing)"
tests/target/run.sh demo
