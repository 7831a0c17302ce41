#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# The benchmark (not a test: scripts/test.sh does not run it). Boots the
# timing guest of each kernel version (lean kernel, -icount shift=2, about
# the router's speed) and prints, ours against a baseline written straight
# against the kernel API (tests/target/bench/): guest instructions per
# received edge, counted in the GPIO block's dispatch of the edge interrupt
# (the kernel's own dispatch inside), then the handler alone (the null
# handler's dispatch taken off), with the floor of a minimal handler and the
# dispatch itself; instructions per pin write, the busy-wait not counted;
# the edges per second each path serves back to back, ours against the
# minimal handler, on a latching chip (no floor) and on the paced one (50 us
# between steps); the interrupt save and restore each side's edge path was
# built with (read from the modules: calls of the kernel's
# arch_local_irq_save, or none and inline di/ei);
# the carrier frequency and the length of a 560 us and a 9000 us burst as
# the emulated pin records them, with and without clocked_carrier; and how
# long a 500000 us train keeps interrupts off, for both settings. Then, on
# the oracle guest (the timing kernel with the kernel's own infrared
# decoders and rc-loopback), vorit-ir's decoder per frame against the
# kernel's decoders of the same protocol families, fed the same nominal
# frames (tests/target/bench/decoder_cost.cpp).
# Usage: scripts/bench-target.sh [VERSION ...]
#   (default: every version of tests/target/kernel-versions.txt)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/deps.sh host cross target
versions=("$@")
[[ ${#versions[@]} -gt 0 ]] || mapfile -t versions <tests/target/kernel-versions.txt

# Which interrupt save and restore a module's code uses.
irqflags() {
  # grep -c reads to the end: no early exit to fail the pipe.
  if [[ $(mipsel-linux-gnu-nm "$1" | grep -c 'arch_local_irq_\(save\|restore\)') != 0 ]]; then
    echo "calls arch_local_irq_save/restore"
  elif [[ $(mipsel-linux-gnu-objdump -d "$1" | grep -cP '\tdi(\t|$)') != 0 ]]; then
    echo "inline di/ei"
  else
    echo "none found"
  fi
}

status=0
for v in "${versions[@]}"; do
  kdir=$(tests/target/kernel.sh "$v" timing)
  mods=$root/build/bench/$v
  make -s kbuild DIR=tests/target/bench KDIR="$kdir" OUT="$mods" VORIT_WERROR=1
  # run.sh builds the program with the guest's own.
  files="/bin/bench=$root/build/target/guest/bench"
  for ko in "$mods"/bench_{recv,send}.ko; do
    files+=" /modules/$(basename "$ko")=$ko"
  done
  echo "== Linux $v, timing guest"
  if ! VORIT_GUEST_FILES=$files VORIT_GUEST_RUN=/bin/bench \
    tests/target/run.sh run "$v" timing >"$mods/run.log" 2>&1; then
    tail -n 30 "$mods/run.log"
    echo "bench-target: $v: FAIL (whole output: $mods/run.log)"
    status=1
    continue
  fi
  sed -n 's/^bench: //p' "build/target/$v-timing/console.log"
  echo "interrupt save and restore: vorit_recv $(irqflags "build/target/$v-timing/modules/vorit_recv.ko"), baseline $(irqflags "$mods/bench_recv.ko")"

  echo "== Linux $v, oracle guest"
  log=$mods/decoder-cost.log
  if ! VORIT_GUEST_FILES="/bin/decoder_cost=$root/build/target/guest/decoder_cost" \
    VORIT_GUEST_RUN=/bin/decoder_cost tests/target/run.sh run "$v" oracle >"$log" 2>&1; then
    tail -n 30 "$log"
    echo "bench-target: $v: decoder costs: FAIL (whole output: $log)"
    status=1
    continue
  fi
  sed -n 's/^bench: //p' "build/target/$v-oracle/console.log"
done
exit $status
