#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Runs the randomized model test of both modules (tests/model/) under
# AddressSanitizer and UndefinedBehaviorSanitizer.
# Usage: scripts/fuzz.sh [SECONDS] [SEED] [COUNT]
#   SECONDS  how long to keep starting sequences (default 30)
#   SEED     the first sequence's seed (default: from the clock); sequence i
#            runs with SEED + i, so the seed a failure prints replays it first
#   COUNT    at most this many sequences: a fixed set, as scripts/test.sh runs
# On a failure it prints the seed and the shortest failing sequence found,
# and exits with status 1.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
seed=${2:-$(date +%s)}
scripts/deps.sh host
build_log=$(mktemp)
trap 'rm -f "$build_log"' EXIT
if ! scripts/build-host.sh sanitize >"$build_log" 2>&1; then
  cat "$build_log"
  exit 1
fi
echo "fuzz: from seed $seed for up to $seconds s${3:+, at most $3 sequences}"
build/sanitize/tests/model/vorit_fuzz "$seconds" "$seed" ${3:+"$3"}
