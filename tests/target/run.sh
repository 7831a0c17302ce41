#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Builds the guests (harness modules, their init, our two modules and
# rtsmon) and boots them in QEMU, in parallel; fails unless every on-target
# case passed and no kernel reported a problem (kernel-faults.txt: a
# warning, BUG, oops, lockdep, atomic-sleep, stall or leak).
# Usage: tests/target/run.sh [test|demo|run] [VERSION [KIND]]
#   test: every case, on each guest given (default: 6.1 and 6.12, each as
#         "checks", "timing" and "oracle"); functional cases run on checks
#         guests, timing cases on timing guests, the comparisons with the
#         kernel's own infrared decoders and encoders on oracle guests
#   demo: the live demonstration, on the timing guest (default 6.1)
#   run:  $VORIT_GUEST_RUN instead of the cases (default guest: 6.1 timing)
# More files for the initramfs: VORIT_GUEST_FILES='guest/path=host/path ...'
# (modules built against the guest's kernel: KDIR=$(tests/target/kernel.sh
# VERSION KIND)). Each guest's output is build/target/VERSION-KIND/, its
# console in console.log there.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$root/build/target

# Sets mode and guests (VERSION-KIND) from the arguments.
parse_args() {
  mode=${1:-test}
  local versions kinds v k
  case $mode in
    test) mapfile -t versions <"$here/kernel-versions.txt"; kinds=(checks timing oracle) ;;
    demo | run) versions=("$(head -n 1 "$here/kernel-versions.txt")") kinds=(timing) ;;
    *) echo "run.sh: unknown mode $mode (test, demo or run)" >&2; exit 2 ;;
  esac
  [[ $# -lt 2 ]] || versions=("$2")
  [[ $# -lt 3 ]] || kinds=("$3")
  if [[ $mode == run && -z ${VORIT_GUEST_RUN-} ]]; then
    echo "run.sh: run mode needs VORIT_GUEST_RUN=<program in the guest>" >&2
    exit 2
  fi
  guests=()
  for v in "${versions[@]}"; do
    for k in "${kinds[@]}"; do guests+=("$v-$k"); done
  done
}

# Runs the command once per guest, in parallel (the guest as its last
# argument); fails when one did.
for_each_guest() {
  local pids=() failed=0 g pid
  for g in "${guests[@]}"; do
    "$@" "$g" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  return $failed
}

# The guest's kernel (cached; a cold build of several shares the machine).
build_kernel() {
  "$here/kernel.sh" "${1%-*}" "${1#*-}" >"$out/kdir-$1"
}

# What every guest shares: its init, built through the glibc toolchain file,
# and the target's programs as they ship (static against musl); sets cross.
build_shared() {
  local toolchain=$root/cmake/mipsel-linux-gnu.cmake
  # -O2: at -O3 GCC 12 sees a false overlap in std::string (-Wrestrict).
  cmake -S "$here/guest" -B "$out/guest" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O2 \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVORIT_WERROR=ON >/dev/null
  cmake --build "$out/guest" -j "$("$root/scripts/jobs.sh")" >&2
  cross=$(VORIT_WERROR=1 "$root/scripts/build-cross.sh")
}

# The initramfs's list: the guest's init, the programs, the modules built
# for it and VORIT_GUEST_FILES (split at blanks only, never expanded).
initramfs_list() {
  local dir=$1 ko f extra=()
  echo "dir /dev 0755 0 0"
  echo "nod /dev/console 0600 0 0 c 5 1"
  echo "dir /proc 0755 0 0"
  echo "dir /sys 0755 0 0"
  echo "dir /bin 0755 0 0"
  echo "dir /modules 0755 0 0"
  echo "file /init $out/guest/init 0755 0 0"
  echo "file /bin/rtsmon $cross/rtsmon/rtsmon 0755 0 0"
  echo "file /bin/vorit-ir $cross/vorit-ir/vorit-ir 0755 0 0"
  for ko in "$dir"/vgpio/*.ko "$dir"/modules/vorit_{recv,send}.ko; do
    echo "file /modules/$(basename "$ko") $ko 0644 0 0"
  done
  read -r -a extra <<<"${VORIT_GUEST_FILES-}"
  for f in "${extra[@]}"; do
    echo "file ${f%%=*} ${f#*=} 0755 0 0"
  done
}

# Per guest: the deliverables as they ship and the emulated GPIO block, both
# by the one Kbuild route, built against that guest's kernel.
build_guest() {
  local g=$1 dir=$out/$1 kdir
  kdir=$(cat "$out/kdir-$g")
  mkdir -p "$dir"
  make -s -C "$root" modules KDIR="$kdir" OUT="$dir/modules" VORIT_WERROR=1
  make -s -C "$root" kbuild DIR="$here/vgpio" KDIR="$kdir" OUT="$dir/vgpio" VORIT_WERROR=1
  "$root/kernel/linux/check-modinfo.sh" "$dir"/modules/vorit_{recv,send}.ko >"$dir/modinfo.log"
  initramfs_list "$dir" >"$dir/initramfs.list"
  "$kdir/usr/gen_init_cpio" "$dir/initramfs.list" >"$dir/initramfs.cpio"
}

# -icount: guest time follows executed instructions, so the pins' timing and
# the modules' busy-waits measure the same on every run whatever the host
# load. Checks guests run at shift=1 (2 ns per instruction), timing guests
# at shift=2 (4 ns): the nearer model of the routers' 384 MHz single-issue
# core. (sleep=off, which would skip idle time, hangs malta's boot.) The
# delay loop takes 2 instructions a turn, so at HZ 250 lpj is exactly
# 1000000 at shift=1 and 500000 at shift=2; the boot's own calibration lands
# 1 % off, and so would every busy-wait. QEMU's malta counter ticks every
# 6 ns of guest time: given its rate, the kernel skips measuring it against
# the RTC (malta-hpt-frequency.patch), which took most of a boot. No NIC, no
# VGA: their option ROMs are not installed.
boot_guest() {
  local g=$1 dir=$out/$1 kdir icount_shift lpj
  kdir=$(cat "$out/kdir-$g")
  case ${g#*-} in
    checks) icount_shift=1 lpj=1000000 ;;
    timing | oracle) icount_shift=2 lpj=500000 ;;
  esac
  local cmdline="console=ttyS0 panic=-1 printk.devkmsg=on lpj=$lpj"
  cmdline+=" malta_hpt_frequency=166666667 vorit.mode=$mode vorit.kind=${g#*-}"
  [[ $mode != run ]] || cmdline+=" vorit.run=$VORIT_GUEST_RUN"
  rm -f "$dir/qemu.pid" "$dir/stopped"
  watch_console "$dir" &
  # A guest that ignores SIGTERM must not hold the clone's lock forever.
  timeout -k 10 600 qemu-system-mipsel -M malta -cpu 24Kc -m 128 -nographic \
    -no-reboot -nic none -vga none -icount shift=$icount_shift -rtc clock=vm \
    -kernel "$kdir/vmlinux" -initrd "$dir/initramfs.cpio" -append "$cmdline" \
    -pidfile "$dir/qemu.pid" \
    </dev/null 2>&1 | stdbuf -o0 tr -d '\r' | console "$dir/console.log" || true
  wait
}
# A guest whose console stays silent for a minute has stopped (every case
# prints well within that): it is ended at once, with a line saying so,
# instead of at the timeout. A stopped QEMU ignores SIGTERM.
watch_console() {
  local dir=$1 pid size last=-1 quiet=0 tries=0
  while [[ ! -s $dir/qemu.pid ]]; do
    ((++tries <= 30)) || return 0 # QEMU did not start
    sleep 1
  done
  pid=$(cat "$dir/qemu.pid")
  while kill -0 "$pid" 2>/dev/null; do
    sleep 5
    size=$(stat -c %s "$dir/console.log" 2>/dev/null || echo 0)
    if [[ $size == "$last" ]]; then quiet=$((quiet + 5)); else quiet=0; fi
    last=$size
    if ((quiet >= 60)); then
      echo "$quiet s without output: the guest stopped" >"$dir/stopped"
      kill -9 "$pid" 2>/dev/null || true
      return
    fi
  done
}
# A single guest's console is shown live, as it runs.
console() {
  if [[ ${#guests[@]} -eq 1 ]]; then tee "$1"; else cat >"$1"; fi
}

# Judged by the console alone: a panic ends QEMU as cleanly as a reboot.
judge() {
  local g=$1 log=$out/$1/console.log status=0 summary
  if [[ -e $out/$1/stopped ]]; then
    echo "target: $g: FAIL: $(cat "$out/$1/stopped") ($log)"
    status=1
  fi
  # What a kernel prints when it found a problem, one pattern a line.
  if grep -anF -f "$here/kernel-faults.txt" "$log"; then
    echo "target: $g: FAIL: kernel reported a problem (above, $log)"
    status=1
  fi
  if grep -an '^FAIL ' "$log"; then
    echo "target: $g: FAIL: failed cases (above, $log)"
    status=1
  fi
  case $mode in
    test)
      summary=$(grep -aE '^[0-9]+ passed, [0-9]+ failed$' "$log" | tail -1 || true)
      if [[ -z $summary || $summary != *" 0 failed" ]]; then
        status=1
      fi
      echo "target: $g: ${summary:-FAIL: no summary line ($log)}"
      ;;
    demo)
      grep -aqx 'demo done' "$log" || {
        echo "target: $g: FAIL: the demonstration did not finish ($log)"
        status=1
      }
      ;;
    run)
      grep -aqx "run: exit status 0" "$log" || {
        echo "target: $g: FAIL: $VORIT_GUEST_RUN did not end with status 0 ($log)"
        status=1
      }
      ;;
  esac
  return $status
}

main() {
  local start boot_start boot_end g status=0
  start=$(date +%s)
  parse_args "$@"
  mkdir -p "$out"
  # One run at a time per clone: runs share build/target.
  exec 8>"$out/.lock"
  flock 8
  # Installed once here: the parallel builds below would race for apt's lock.
  "$root/scripts/deps.sh" target
  for_each_guest build_kernel
  build_shared
  for_each_guest build_guest
  for g in "${guests[@]}"; do
    echo "target: $g: $(tr '\n' ' ' <"$out/$g/modinfo.log")"
  done
  boot_start=$(date +%s)
  for_each_guest boot_guest
  boot_end=$(date +%s)
  for g in "${guests[@]}"; do
    grep -a '^INFO ' "$out/$g/console.log" | sed "s/^/target: $g: /" || true
    judge "$g" || status=1
  done
  echo "target: ${#guests[@]} guest(s) booted in $((boot_end - boot_start)) s;" \
    "stage took $(($(date +%s) - start)) s"
  return $status
}

main "$@"
