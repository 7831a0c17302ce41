#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Fails at once, saying what to do, unless KDIR is a kernel build tree that
# external modules can be built against: one with a Makefile, configured
# and prepared. Kbuild itself finds out much later, or says less.
# Usage: ARCH=... CROSS_COMPILE=... kernel/linux/check-kdir.sh KDIR
set -euo pipefail
kdir=$1
kmake="make -C '$kdir' ARCH=${ARCH:-mips} CROSS_COMPILE=${CROSS_COMPILE:-mipsel-linux-gnu-}"
fail() {  # first line, then what to do
  echo "make: $1" >&2
  shift
  printf '  %s\n' "$@" >&2
  exit 2
}
[[ -f $kdir/Makefile ]] ||
  fail "KDIR='$kdir' is no kernel build tree (it has no Makefile)." \
    "Give the folder the kernel was built in: its O= folder, or its source" \
    "folder when it was built there."
# A source tree built with O= stays clean: its configuration and objects
# are in the build folder, whose Makefile includes the source's. Nearby
# ones are named; configuring the source itself would dirty it, and
# Kbuild then refuses the O= build.
if [[ ! -f $kdir/.config && -f $kdir/Kconfig ]]; then
  src=$(cd "$kdir" && pwd -P)
  mapfile -t built < <(for m in "$src"/*/Makefile "$src"/../*/Makefile /lib/modules/*/build/Makefile; do
    [[ -f $m ]] && head -n 3 "$m" | grep -qxF "include $src/Makefile" &&
      (cd "$(dirname "$m")" && pwd -P)
  done 2>/dev/null | sort -u | head -n 3)
  if [[ ${#built[@]} -gt 0 ]]; then
    fail "KDIR='$kdir' is a kernel source tree that was built elsewhere, with O=." \
      "Give its build folder as KDIR:" "${built[@]/#/  KDIR=}"
  fi
  fail "KDIR='$kdir' is a kernel source tree without a configuration (no .config)." \
    "If the kernel was built with O=<folder>, give that folder as KDIR (its" \
    "Makefile includes $src/Makefile). Else put the firmware's kernel" \
    "configuration in a build folder of its own and prepare it there:" \
    "  $kmake O=/path/to/build olddefconfig modules_prepare"
fi
[[ -f $kdir/.config ]] ||
  fail "KDIR='$kdir' is not configured (it has no .config)." \
    "Put the firmware's kernel configuration there as .config and run" \
    "  $kmake olddefconfig modules_prepare" \
    "or build that kernel there first."
for f in include/generated/autoconf.h include/config/auto.conf \
  include/config/kernel.release scripts/mod/modpost; do
  [[ -e $kdir/$f ]] ||
    fail "KDIR='$kdir' is configured but not prepared for modules (it has no $f)." \
      "Prepare it:" "  $kmake modules_prepare" "or build the kernel there first."
done
