#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# The router guest: what ships, staged as a firmware build stages it
# (`make modules_install`, `make install`), run byte for byte from the staged
# tree on the lean kernel of each version without the FPU emulator
# (tests/target/kernel.sh VERSION router), with a small router's memory
# (-m 32), at about the router's speed (-icount shift=2). Its /init is
# router/runner.c, built like the shipped programs; its /bin/sh, which runs
# the staged init script, a BusyBox of its own (router/busybox.sh), as the
# firmware has one. Fails unless every case
# passed and the kernel reported no problem (kernel-faults.txt).
# Usage: tests/target/router.sh [VERSION...]   (default: kernel-versions.txt)
# Output: build/router/stage (the staged tree, the modules of every kernel),
# and per guest build/router/VERSION/ (its initramfs and console.log).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=launcher.sh
. "$here/launcher.sh"
out=$root/build/router
stage=router
staged=$out/stage

# Sets guests, one per version, from the arguments.
parse_args() {
  guests=("$@")
  [[ ${#guests[@]} -gt 0 ]] || mapfile -t guests <"$here/kernel-versions.txt"
}

build_kernel() {
  guest_kernel "$1" "$1" router
}

# The runner, the guest's /init, built as the shipped programs are.
build_runner() {
  local driver
  driver=$("$root/scripts/musl-sysroot.sh")
  cmake -S "$here/router" -B "$out/runner" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mipsel-linux-musl.cmake" \
    -DVORIT_MUSL_DRIVER="$driver" -DVORIT_WERROR=ON >/dev/null
  cmake --build "$out/runner" -j "$("$root/scripts/jobs.sh")" >&2
}

# One staged tree, as test-install.sh stages it: each kernel's modules
# under its own release, one kernel after the other as they share the tree.
# The emulated GPIO block is the harness's, not part of what ships.
stage_tree() {
  local v kdir p
  rm -rf "$staged"
  for v in "${guests[@]}"; do
    kdir=$(guest_kdir "$v")
    make --no-print-directory -s -C "$root" modules_install KDIR="$kdir" \
      OUT="$out/$v/modules" INSTALL_MOD_PATH="$staged" INSTALL_MOD_STRIP=1
    make --no-print-directory -s -C "$root" kbuild DIR="$here/vgpio" \
      KDIR="$kdir" OUT="$out/$v/vgpio"
  done
  make --no-print-directory -s -C "$root" install DESTDIR="$staged"
  for p in "$staged"/usr/bin/*; do
    echo "router: staged $(basename "$p"): $(stat -c %s "$p") bytes"
  done
}

# The initramfs's own lines: the staged tree as it is (another kernel's
# modules left out), the harness's GPIO block, the runner as /init and the
# firmware's shell.
initramfs_list() {
  local release=$1 vgpio=$2 type mode path
  echo "file /modules/vgpio.ko $vgpio 0644 0 0"
  echo "file /init $out/runner/init 0755 0 0"
  echo "dir /bin 0755 0 0"
  echo "file /bin/sh $busybox 0755 0 0"
  (cd "$staged" && find . -mindepth 1 \( -path "./lib/modules/*" -a \
    ! -path "./lib/modules/$release" -a ! -path "./lib/modules/$release/*" \
    \) -prune -o -printf '%y %m %P\n') | sort -k3 |
    while read -r type mode path; do
      case $type in
        d) echo "dir /$path $mode 0 0" ;;
        f) echo "file /$path $staged/$path $mode 0 0" ;;
        *) echo "router.sh: $staged/$path: neither file nor folder" >&2; return 1 ;;
      esac
    done
}

build_guest() {
  local v=$1
  guest_initramfs "$v" initramfs_list \
    "$(cat "$(guest_kdir "$v")/include/config/kernel.release")" \
    "$out/$v/vgpio/vgpio.ko"
}

# As the timing guests: 4 ns per instruction, about the router's speed.
boot() {
  boot_guest "$1" 32 2
}

judge() {
  local v=$1 status=0
  judge_console "$v" || status=1
  judge_summary "$v" "(guest ran $(cat "$out/$v/seconds") s)" || status=1
  return $status
}

main() {
  local v status=0
  parse_args "$@"
  stage_begin
  "$root/scripts/deps.sh" target cross
  for_each_guest build_kernel
  build_runner
  busybox=$("$here/router/busybox.sh")
  VORIT_WERROR=1 stage_tree
  for_each_guest build_guest
  boot_guests boot
  for v in "${guests[@]}"; do judge "$v" || status=1; done
  stage_end
  return $status
}

main "$@"
