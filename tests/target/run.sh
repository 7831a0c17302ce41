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
# shellcheck source-path=SCRIPTDIR source=launcher.sh
. "$here/launcher.sh"
out=$root/build/target
stage=target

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

build_kernel() {
  guest_kernel "$1" "${1%-*}" "${1#*-}"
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

# The initramfs's own lines: the guest's init, the programs, the modules
# built for it and VORIT_GUEST_FILES (split at blanks only, never expanded).
initramfs_list() {
  local dir=$1 ko f extra=()
  echo "dir /bin 0755 0 0"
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
  kdir=$(guest_kdir "$g")
  make -s -C "$root" modules KDIR="$kdir" OUT="$dir/modules" VORIT_WERROR=1
  make -s -C "$root" kbuild DIR="$here/vgpio" KDIR="$kdir" OUT="$dir/vgpio" VORIT_WERROR=1
  "$root/kernel/linux/check-modinfo.sh" "$dir"/modules/vorit_{recv,send}.ko >"$dir/modinfo.log"
  guest_initramfs "$g" initramfs_list "$dir"
}

# Checks guests run at -icount shift=1 (2 ns per instruction), timing and
# oracle guests at shift=2 (4 ns), about the routers' speed (launcher.sh
# says why).
boot() {
  local g=$1 icount_shift=1 args
  [[ ${g#*-} == checks ]] || icount_shift=2
  args=("vorit.mode=$mode" "vorit.kind=${g#*-}")
  [[ $mode != run ]] || args+=("vorit.run=$VORIT_GUEST_RUN")
  boot_guest "$g" 128 "$icount_shift" "${args[@]}"
}

# The console's verdict (launcher.sh), and what the mode asks for.
judge() {
  local g=$1 log=$out/$1/console.log status=0
  judge_console "$g" || status=1
  case $mode in
    test) judge_summary "$g" || status=1 ;;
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
  local g status=0
  parse_args "$@"
  stage_begin
  # Installed once here: the parallel builds below would race for apt's lock.
  "$root/scripts/deps.sh" target
  for_each_guest build_kernel
  build_shared
  for_each_guest build_guest
  for g in "${guests[@]}"; do
    echo "target: $g: $(tr '\n' ' ' <"$out/$g/modinfo.log")"
  done
  boot_guests boot
  for g in "${guests[@]}"; do judge "$g" || status=1; done
  stage_end
  return $status
}

main "$@"
