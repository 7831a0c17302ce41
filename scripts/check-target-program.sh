#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Fails unless every program given is a static 32-bit little-endian MIPS
# executable, as the target runs them, stripped, as its flash wants them.
# Usage: scripts/check-target-program.sh PROGRAM...
set -euo pipefail
[[ $# -gt 0 ]] || { echo "usage: $0 PROGRAM..." >&2; exit 2; }
for bin in "$@"; do
  header=$(readelf -h "$bin")
  for want in 'Class: *ELF32' 'Data: *.*little endian' 'Machine: *MIPS'; do
    grep -Eq "$want" <<<"$header" || {
      echo "check-target-program.sh: $bin: no '$want' in its ELF header" >&2
      exit 1
    }
  done
  if readelf -lW "$bin" | grep -Eq 'INTERP|DYNAMIC'; then
    echo "check-target-program.sh: $bin is not statically linked" >&2
    exit 1
  fi
  if readelf -SW "$bin" | grep -Eq '\] \.(symtab|debug_)'; then
    echo "check-target-program.sh: $bin is not stripped" >&2
    exit 1
  fi
done
