# SPDX-License-Identifier: GPL-2.0-only
# shellcheck shell=bash disable=SC2034,SC2154 # the stage sets and reads them
# What every stage of guests shares, sourced by run.sh and router.sh (a new
# stage: tests/target/README.md): the stage's lock, the guests' kernels, the
# initramfs's first lines, QEMU with the kernel's command line and the
# watchdog of a silent console, the judging of a console, every guest at
# once. Before use a stage sets:
#   out     its output folder; a guest's own is $out/GUEST
#   guests  the names of its guests
#   stage   the word its lines start with ("target: GUEST: ...")
# and calls stage_begin first.
launcher_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$launcher_dir/../.." && pwd)

# Starts the stage's clock and takes its lock: one run at a time per clone,
# as runs share $out.
stage_begin() {
  stage_start=$(date +%s)
  mkdir -p "$out"
  exec 8>"$out/.lock"
  flock 8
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

# guest_kernel GUEST VERSION KIND: the guest's kernel (kernel.sh: cached; a
# cold build of several shares the machine); guest_kdir GUEST prints its
# build tree.
guest_kernel() {
  mkdir -p "$out/$1"
  "$launcher_dir/kernel.sh" "$2" "$3" >"$out/$1/kdir"
}
guest_kdir() {
  cat "$out/$1/kdir"
}

# guest_initramfs GUEST COMMAND...: $out/GUEST/initramfs.cpio, of the lines
# every guest needs (the kernel's file systems' mount points, the console,
# /modules) and those COMMAND prints (gen_init_cpio's list format).
guest_initramfs() {
  local g=$1 dir=$out/$1
  shift
  {
    echo "dir /dev 0755 0 0"
    echo "nod /dev/console 0600 0 0 c 5 1"
    echo "dir /proc 0755 0 0"
    echo "dir /sys 0755 0 0"
    echo "dir /modules 0755 0 0"
    "$@"
  } >"$dir/initramfs.list"
  "$(guest_kdir "$g")/usr/gen_init_cpio" "$dir/initramfs.list" >"$dir/initramfs.cpio"
}

# boot_guests COMMAND: boots every guest at once, COMMAND GUEST each (which
# calls boot_guest), and times them for stage_end.
boot_guests() {
  boot_start=$(date +%s)
  for_each_guest "$@"
  boot_end=$(date +%s)
}

# boot_guest GUEST MEGABYTES SHIFT [KERNEL-ARGUMENT...]: $out/GUEST's
# initramfs on its kernel, until the guest ends; its console in
# console.log there (shown live when the stage has one guest), the seconds
# it ran in seconds.
#
# -icount: guest time follows executed instructions, so the pins' timing and
# the modules' busy-waits measure the same on every run whatever the host
# load; shift=1 is 2 ns per instruction, shift=2 4 ns, the nearer model of
# the routers' 384 MHz single-issue core. (sleep=off, which would skip idle
# time, hangs malta's boot.) The delay loop takes 2 instructions a turn, so
# at HZ 250 lpj is exactly 1000000 at shift=1 and 500000 at shift=2; the
# boot's own calibration lands 1 % off, and so would every busy-wait.
# QEMU's malta counter ticks every 6 ns of guest time: given its rate, the
# kernel skips measuring it against the RTC (malta-hpt-frequency.patch),
# which took most of a boot. No NIC, no VGA: their option ROMs are not
# installed.
boot_guest() {
  local g=$1 megabytes=$2 icount_shift=$3 dir=$out/$1 kdir started watcher
  shift 3
  kdir=$(guest_kdir "$g")
  local cmdline="console=ttyS0 panic=-1 printk.devkmsg=on lpj=$((2000000 >> icount_shift))"
  cmdline+=" malta_hpt_frequency=166666667${*:+ $*}"
  rm -f "$dir/qemu.pid" "$dir/stopped"
  started=$(date +%s)
  watch_console "$dir" &
  watcher=$!
  # A guest that ignores SIGTERM must not hold the clone's lock forever.
  timeout -k 10 600 qemu-system-mipsel -M malta -cpu 24Kc -m "$megabytes" \
    -nographic -no-reboot -nic none -vga none -icount shift="$icount_shift" \
    -rtc clock=vm -kernel "$kdir/vmlinux" -initrd "$dir/initramfs.cpio" \
    -append "$cmdline" -pidfile "$dir/qemu.pid" \
    </dev/null 2>&1 | stdbuf -o0 tr -d '\r' | console "$dir/console.log" || true
  # A guest quicker than the watchdog's first look at the pid file would
  # leave it waiting for one.
  kill "$watcher" 2>/dev/null || true
  wait "$watcher" || true
  echo "$(($(date +%s) - started))" >"$dir/seconds"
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
# judge_console GUEST: shows the guest's INFO lines; fails on a guest that
# stopped, a kernel's report of a problem (kernel-faults.txt, one pattern a
# line) or a failed case.
judge_console() {
  local g=$1 log=$out/$1/console.log status=0
  grep -a '^INFO ' "$log" | sed "s/^/$stage: $g: /" || true
  if [[ -e $out/$g/stopped ]]; then
    echo "$stage: $g: FAIL: $(cat "$out/$g/stopped") ($log)"
    status=1
  fi
  if grep -anF -f "$launcher_dir/kernel-faults.txt" "$log"; then
    echo "$stage: $g: FAIL: kernel reported a problem (above, $log)"
    status=1
  fi
  if grep -an '^FAIL ' "$log"; then
    echo "$stage: $g: FAIL: failed cases (above, $log)"
    status=1
  fi
  return $status
}
# judge_summary GUEST [NOTE]: shows the cases' summary line (NOTE after
# it); fails unless it is there and counts no failure.
judge_summary() {
  local g=$1 log=$out/$1/console.log summary
  summary=$(grep -aE '^[0-9]+ passed, [0-9]+ failed$' "$log" | tail -1 || true)
  echo "$stage: $g: ${summary:-FAIL: no summary line ($log)}${2:+ $2}"
  [[ -n $summary && $summary == *" 0 failed" ]]
}

# The stage's own timing line.
stage_end() {
  echo "$stage: ${#guests[@]} guest(s) booted in $((boot_end - boot_start)) s;" \
    "stage took $(($(date +%s) - stage_start)) s"
}
