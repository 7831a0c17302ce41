#!/usr/bin/env bash
# Builds the guest (harness modules, its init, our two modules and rtsmon) and
# boots it in QEMU; fails unless every on-target case passed and the kernel
# reported no warning, BUG, oops, lockdep, atomic-sleep, stall or leak.
# Usage: tests/target/run.sh [test|demo]   (demo: the live demonstration)
set -euo pipefail
mode=${1:-test}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$root/build/target
start=$(date +%s)
mkdir -p "$out"
# One guest at a time per clone: runs share build/target.
exec 8>"$out/.lock"
flock 8

KDIR=$("$here/kernel.sh")
kmake=(make -s -C "$KDIR" ARCH=mips CROSS_COMPILE=mipsel-linux-gnu-)

# Kbuild writes next to the sources: build a copy, out of the clone's tree.
mkdir -p "$out/vgpio"
cp "$here"/vgpio/{Kbuild,*.c,*.h} "$out/vgpio/"
"${kmake[@]}" M="$out/vgpio" modules

# The deliverables, as they ship.
make -s -C "$root" modules KDIR="$KDIR"
rtsmon=$root/$("$root/scripts/build-rtsmon-cross.sh")

mipsel-linux-gnu-g++ -static -O2 -std=c++20 -D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64 -Wall -Wextra -Werror \
  -Wl,-z,noexecstack -o "$out/init" "$here"/guest/*.cpp

{
  echo "dir /dev 0755 0 0"
  echo "nod /dev/console 0600 0 0 c 5 1"
  echo "dir /proc 0755 0 0"
  echo "dir /sys 0755 0 0"
  echo "dir /bin 0755 0 0"
  echo "dir /modules 0755 0 0"
  echo "file /init $out/init 0755 0 0"
  echo "file /bin/rtsmon $rtsmon 0755 0 0"
  for ko in "$out"/vgpio/*.ko "$root"/build/modules/vorit_{recv,send}.ko; do
    echo "file /modules/$(basename "$ko") $ko 0644 0 0"
  done
} >"$out/initramfs.list"
"$KDIR/usr/gen_init_cpio" "$out/initramfs.list" >"$out/initramfs.cpio"

# -icount: guest time follows executed instructions (2 ns each: about the
# speed of the routers' 384 MHz core), so the pins' timing and the modules'
# busy-waits measure the same on every run whatever the host load.
# (sleep=off, which would skip idle time, hangs malta's boot.) The delay
# loop takes 2 instructions a turn, so at HZ 250 lpj is exactly 1000000; the
# boot's own calibration lands 1 % off, and so would every busy-wait.
# The price: malta times its CPU against the RTC at boot, 1-2 guest seconds
# of polling, which take about 40 s here. No NIC, no VGA: their option ROMs
# are not installed.
timeout 600 qemu-system-mipsel -M malta -cpu 24Kc -m 128 -nographic \
  -no-reboot -nic none -vga none -icount shift=1 -rtc clock=vm \
  -kernel "$KDIR/vmlinux" -initrd "$out/initramfs.cpio" \
  -append "console=ttyS0 panic=-1 printk.devkmsg=on lpj=1000000 vorit.mode=$mode" \
  </dev/null 2>&1 | stdbuf -o0 tr -d '\r' | tee "$out/console.log" || true
echo "target: stage took $(( $(date +%s) - start )) s"

log=$out/console.log
status=0
if grep -anE \
  'WARNING:|BUG:|cut here|Oops|Kernel bug detected|Unable to handle kernel|Kernel panic|Call Trace|lockdep|possible recursive locking|circular locking|inconsistent lock state|sleeping function called from invalid context|scheduling while atomic|detected stall|suspected memory leak' "$log"; then
  echo "target: FAIL: kernel reported a problem (above)"
  status=1
fi
if grep -an '^FAIL ' "$log"; then
  echo "target: FAIL: failed cases (above)"
  status=1
fi
if [[ $mode == test ]]; then
  summary=$(grep -aE '^[0-9]+ passed, [0-9]+ failed$' "$log" | tail -1 || true)
  if [[ -z $summary || $summary != *" 0 failed" ]]; then
    status=1
  fi
  echo "target: ${summary:-FAIL: no summary line}"
elif ! grep -aqx 'demo done' "$log"; then
  echo "target: FAIL: the demonstration did not finish"
  status=1
fi
exit $status
