#!/usr/bin/env bash
# The main job: builds every deliverable.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh host cross
scripts/build-host.sh plain
