#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# The router guest: what ships, staged as a firmware build stages it
# (`make modules_install`, `make install`), run byte for byte from the staged
# tree on the lean kernel of each version without the FPU emulator
# (tests/target/kernel.sh VERSION router), with a small router's memory
# (-m 32), at about the router's speed (-icount shift=2). Its /init is
# router/runner.c, built like the shipped programs. Fails unless every case
# passed and the kernel reported no problem (kernel-faults.txt).
# Usage: tests/target/router.sh [VERSION...]   (default: 6.1 6.12)
# Output: build/router/stage (the staged tree, the modules of every kernel),
# and per guest build/router/VERSION/ (its initramfs and console.log).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$root/build/router
versions=("$@")
[[ ${#versions[@]} -gt 0 ]] || versions=(6.1 6.12)
jobs=${VORIT_JOBS:-$(nproc)}
start=$(date +%s)

mkdir -p "$out"
# One run at a time per clone: runs share build/router.
exec 8>"$out/.lock"
flock 8

"$root/scripts/deps.sh" target cross
pids=()
for v in "${versions[@]}"; do
  "$here/kernel.sh" "$v" router >"$out/kdir-$v" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done

driver=$("$root/scripts/musl-sysroot.sh")
cmake -S "$here/router" -B "$out/runner" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mipsel-linux-musl.cmake" \
  -DVORIT_MUSL_DRIVER="$driver" -DVORIT_WERROR=ON >/dev/null
cmake --build "$out/runner" -j "$jobs" >&2

# One staged tree, as test-install.sh stages it: each kernel's modules
# under its own release. The emulated GPIO block is the harness's, not part
# of what ships.
stage=$out/stage
rm -rf "$stage"
export VORIT_WERROR=1
for v in "${versions[@]}"; do
  kdir=$(cat "$out/kdir-$v")
  make --no-print-directory -s -C "$root" modules_install KDIR="$kdir" \
    OUT="$out/$v/modules" INSTALL_MOD_PATH="$stage" INSTALL_MOD_STRIP=1
  make --no-print-directory -s -C "$root" kbuild DIR="$here/vgpio" \
    KDIR="$kdir" OUT="$out/$v/vgpio"
done
make --no-print-directory -s -C "$root" install DESTDIR="$stage"
for p in "$stage"/usr/bin/*; do
  echo "router: staged $(basename "$p"): $(stat -c %s "$p") bytes"
done

# The initramfs: the staged tree as it is (another kernel's modules left
# out), the harness's GPIO block and the runner as /init.
initramfs() {
  local release=$1 vgpio=$2 path
  echo "dir /dev 0755 0 0"
  echo "nod /dev/console 0600 0 0 c 5 1"
  echo "dir /proc 0755 0 0"
  echo "dir /sys 0755 0 0"
  echo "dir /modules 0755 0 0"
  echo "file /modules/vgpio.ko $vgpio 0644 0 0"
  echo "file /init $out/runner/init 0755 0 0"
  (cd "$stage" && find . -mindepth 1 \( -path "./lib/modules/*" -a \
    ! -path "./lib/modules/$release" -a ! -path "./lib/modules/$release/*" \
    \) -prune -o -printf '%y %m %P\n') | sort -k3 |
    while read -r type mode path; do
      case $type in
        d) echo "dir /$path $mode 0 0" ;;
        f) echo "file /$path $stage/$path $mode 0 0" ;;
        *) echo "router.sh: $stage/$path: neither file nor folder" >&2; return 1 ;;
      esac
    done
}
for v in "${versions[@]}"; do
  kdir=$(cat "$out/kdir-$v")
  initramfs "$(cat "$kdir/include/config/kernel.release")" \
    "$out/$v/vgpio/vgpio.ko" >"$out/$v/initramfs.list"
  "$kdir/usr/gen_init_cpio" "$out/$v/initramfs.list" >"$out/$v/initramfs.cpio"
done

# As the timing guests: at shift=2 (4 ns per instruction) lpj is exactly
# 500000 and the counter's rate is given (run.sh says why).
boot() {
  local v=$1 kdir booted
  kdir=$(cat "$out/kdir-$v")
  booted=$(date +%s)
  timeout -k 10 300 qemu-system-mipsel -M malta -cpu 24Kc -m 32 -nographic \
    -no-reboot -nic none -vga none -icount shift=2 -rtc clock=vm \
    -kernel "$kdir/vmlinux" -initrd "$out/$v/initramfs.cpio" \
    -append "console=ttyS0 panic=-1 printk.devkmsg=on lpj=500000 malta_hpt_frequency=166666667" \
    </dev/null 2>&1 | tr -d '\r' >"$out/$v/console.log" || true
  echo "$(($(date +%s) - booted))" >"$out/$v/seconds"
}
boot_start=$(date +%s)
pids=()
for v in "${versions[@]}"; do
  boot "$v" &
  pids+=($!)
done
wait "${pids[@]}"
boot_end=$(date +%s)

# Judged by the console alone: a panic ends QEMU as cleanly as a reboot.
status=0
for v in "${versions[@]}"; do
  log=$out/$v/console.log
  grep -a '^INFO ' "$log" | sed "s/^/router: $v: /" || true
  if grep -anF -f "$here/kernel-faults.txt" "$log"; then
    echo "router: $v: FAIL: kernel reported a problem (above, $log)"
    status=1
  fi
  grep -a '^FAIL ' "$log" | sed "s/^/router: $v: /" && status=1
  summary=$(grep -aE '^[0-9]+ passed, [0-9]+ failed$' "$log" | tail -1 || true)
  [[ -n $summary && $summary == *" 0 failed" ]] || status=1
  echo "router: $v: ${summary:-FAIL: no summary line ($log)}" \
    "(guest ran $(cat "$out/$v/seconds") s)"
done
echo "router: ${#versions[@]} guest(s) booted in $((boot_end - boot_start)) s;" \
  "stage took $(($(date +%s) - start)) s"
exit $status
