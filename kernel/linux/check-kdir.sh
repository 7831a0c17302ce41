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
