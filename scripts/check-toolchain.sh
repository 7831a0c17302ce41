#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Fails unless each compiler given builds for 32-bit little-endian MIPS, as
# the programs staged into a router's image must be: a stray CC=cc or
# CC=gcc would otherwise give a mixed build, or x86 programs in a MIPS
# image. On success, says which toolchain builds them.
# Usage: scripts/check-toolchain.sh 'WHERE FROM' CC CXX
set -euo pipefail
from=$1
names=(CC CXX)
said=()
shift
for i in 0 1; do
  cc=${*:i+1:1} name=${names[i]}
  # shellcheck disable=SC2086  # a compiler may come with options (CC='gcc -m32')
  if ! macros=$(LC_ALL=C $cc -dM -E -x c /dev/null 2>&1); then
    echo "make install: $name='$cc' ($from) does not run:" >&2
    head -n 3 <<<"$macros" | sed 's/^/  /' >&2
    exit 2
  fi
  # shellcheck disable=SC2086
  machine=$($cc -dumpmachine 2>/dev/null || echo unknown)
  if ! grep -qx '#define __mips__ 1' <<<"$macros" ||
    ! grep -qx '#define __MIPSEL__ 1' <<<"$macros" ||
    ! grep -qx '#define __SIZEOF_POINTER__ 4' <<<"$macros"; then
    echo "make install: $name='$cc' ($from) builds for $machine, not for" >&2
    echo "  32-bit little-endian MIPS: give CROSS_COMPILE= the prefix of the firmware's" >&2
    echo "  toolchain (CC and CXX then follow it), or unset CC and CXX for our own." >&2
    exit 2
  fi
  said+=("$name='$cc' ($machine)")
done
echo "make install: the programs are built by ${said[0]} and ${said[1]}, $from" >&2
