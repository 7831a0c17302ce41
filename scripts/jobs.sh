#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Prints the number of parallel jobs our scripts build and test with:
# VORIT_JOBS when set, else every processor of the machine.
set -euo pipefail
jobs=${VORIT_JOBS:-$(nproc)}
[[ $jobs =~ ^[1-9][0-9]*$ ]] || {
  echo "jobs.sh: VORIT_JOBS='$jobs' is not a positive number" >&2
  exit 2
}
echo "$jobs"
