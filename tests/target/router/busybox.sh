#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Builds (once, cached) the router guest's shell: a static, soft-float
# BusyBox from Debian's source package, on our musl, with only what
# busybox.config names, and prints its path. It stands for the firmware's
# own BusyBox, which runs the init script there: it goes into the guest's
# initramfs, never into the staged tree. Messages go to standard error.
#
# Cache: the source package, once (scripts/debian-source.sh); busybox-sf-KEY,
# the build, keyed on that source, the musl driver (which names its build),
# the configuration and this script.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
cache=${VORIT_CACHE:-/var/cache/vorit}
jobs=$("$root/scripts/jobs.sh")
"$root/scripts/deps.sh" target cross >&2
driver=$("$root/scripts/musl-sysroot.sh")
src=$("$root/scripts/debian-source.sh" busybox)
dsc=$(ls "$src"/busybox_*.dsc)

key=$( (cat "$dsc" "$here/busybox.config" "$0"; echo "$driver") |
  sha256sum | cut -c1-16)
dest=$cache/busybox-sf-$key
exec 9>"$dest.lock"
flock 9
if [[ -f $dest/.done ]]; then
  echo "$dest/busybox"
  exit 0
fi
start=$(date +%s)
rm -rf "$dest"
work=$dest/work
mkdir -p "$work"
echo "busybox.sh: building $(basename "$dsc" .dsc) into $dest" >&2
tar -xjf "$(ls "$src"/busybox_*.orig.tar.bz2)" -C "$work" --strip-components=1
# The compile flags of the shipped programs (cmake/mipsel-linux-musl.cmake).
# BusyBox's own warnings are not ours to mend: its output goes to a log,
# shown when it fails.
cc="mipsel-linux-gnu-gcc -specs=$driver -msoft-float -mno-abicalls -fno-pic"
make_bb=(make -C "$work" -j"$jobs" CROSS_COMPILE=mipsel-linux-gnu- CC="$cc"
         SKIP_STRIP=n)
{
  "${make_bb[@]}" allnoconfig &&
    # The fragment's options in place of allnoconfig's "is not set" lines,
    # and whatever else they bring in at its default.
    grep -vFf <(sed -n 's/^\(CONFIG_[A-Z0-9_]*\)=.*/\1 /p' "$here/busybox.config") \
      "$work/.config" >"$work/.config.new" &&
    grep '^CONFIG_' "$here/busybox.config" >>"$work/.config.new" &&
    mv "$work/.config.new" "$work/.config" &&
    { yes '' || :; } | "${make_bb[@]}" oldconfig &&
    # Every line of the fragment took: one that names an option this
    # version lacks, or one its dependencies refuse, would not.
    missing=$(grep '^CONFIG_' "$here/busybox.config" |
      grep -vxFf "$work/.config" || :) &&
    if [[ -n $missing ]]; then
      echo "busybox.sh: not in the configuration: $missing"
      false
    fi &&
    "${make_bb[@]}" busybox
} >"$dest.log" 2>&1 || {
  tail -40 "$dest.log" >&2
  echo "busybox.sh: the BusyBox build failed ($dest.log)" >&2
  exit 1
}
mipsel-linux-gnu-strip -o "$dest/busybox" "$work/busybox"
"$root/scripts/check-target-program.sh" "$dest/busybox"
rm -rf "$work"
touch "$dest/.done"
echo "busybox.sh: built in $(($(date +%s) - start)) s, $(stat -c %s "$dest/busybox") bytes" >&2
echo "$dest/busybox"
