#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Fails unless every program given is a static 32-bit little-endian MIPS
# executable, as the target runs them, stripped, as its flash wants them,
# and soft-float without a single FPU instruction: the RT305x has no FPU,
# and a router kernel without the FPU emulator kills a program at the first.
# Usage: scripts/check-target-program.sh PROGRAM...
set -euo pipefail
# FPU instructions as objdump names them: loads, stores and moves of
# coprocessor 1, its branches, the conditional moves on its condition codes,
# and every operation on a floating-point format (add.s, c.lt.d, cvt.d.w).
fpu='^(lwc1|swc1|ldc1|sdc1|mtc1|mfc1|cfc1|ctc1|mthc1|mfhc1|lwxc1|swxc1|ldxc1|sdxc1|luxc1|suxc1|movf|movt|bc1.*|cop1.*|cvt\..*|.*\.(s|d|ps))$'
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
  abi=$(readelf -A "$bin" | grep -E '^ *FP ABI:' || true)
  if ! grep -Eq 'FP ABI: *Soft float' <<<"$abi"; then
    echo "check-target-program.sh: $bin is not soft-float (${abi:-no FP ABI}):" \
      "the router has no FPU" >&2
    exit 1
  fi
  found=$(mipsel-linux-gnu-objdump -d "$bin" |
    fpu=$fpu awk -F'\t' 'BEGIN { re = ENVIRON["fpu"] } $3 ~ re' || true)
  if [[ -n $found ]]; then
    echo "check-target-program.sh: $bin has $(wc -l <<<"$found") FPU instructions:" >&2
    head -5 <<<"$found" >&2
    exit 1
  fi
done
