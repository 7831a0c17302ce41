#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# The on-target stage: our modules, built against each guest kernel with
# their metadata checked, and rtsmon, on the emulated MIPS device.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh host cross target
echo "== on-target tests"
tests/target/run.sh test
