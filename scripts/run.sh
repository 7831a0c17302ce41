#!/usr/bin/env bash
# The main job: builds every deliverable, then boots the emulated device
# with them for a short live demonstration that ends by itself.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh host cross
scripts/build-host.sh plain
scripts/deps.sh target
tests/target/run.sh demo
