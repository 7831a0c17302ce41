#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# The top-level Makefile as an engineer meets it: every wrong KDIR or
# toolchain stops the build before anything compiles, with a message that
# says what to do; make -jN shares its jobs with Kbuild; help, clean and an
# install without a destination behave.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh host cross target
work=$PWD/build/kbuild-test
rm -rf "$work"
mkdir -p "$work"
status=0
fail() { echo "test-kbuild.sh: FAIL: $*" >&2; status=1; }
kdir=$(tests/target/kernel.sh 6.1)

# Trees that are no prepared kernel build tree.
mkdir -p "$work/bare" "$work/unconfigured" "$work/unprepared"
touch "$work/unconfigured/Makefile" "$work/unprepared/Makefile" \
  "$work/unprepared/.config"
# Toolchains: one without g++, one whose g++ predates C++20.
mkdir -p "$work/no-cxx" "$work/old-cxx"
ln -s "$(command -v mipsel-linux-gnu-gcc)" "$work/no-cxx/mipsel-linux-gnu-gcc"
ln -s "$(command -v mipsel-linux-gnu-gcc)" "$work/old-cxx/mipsel-linux-gnu-gcc"
cat >"$work/old-cxx/mipsel-linux-gnu-g++" <<'SH'
#!/bin/sh
for a; do
  [ "$a" = -std=c++20 ] && { echo "g++: error: unrecognized command-line option '-std=c++20'" >&2; exit 1; }
done
exec mipsel-linux-gnu-g++ "$@"
SH
chmod +x "$work/old-cxx/mipsel-linux-gnu-g++"

# arguments | what the message must say
cases=(
  "KDIR=$work/bare|is no kernel build tree (it has no Makefile)"
  "KDIR=$work/unconfigured|is not configured (it has no .config)"
  "KDIR=$work/unprepared|is configured but not prepared for modules"
  "KDIR=$kdir ARCH=arm|KDIR is a kernel of MIPS (CONFIG_ARM is not set), not of ARCH=arm"
  "KDIR=$kdir ARCH=x86_64|KDIR is a kernel of MIPS (CONFIG_X86 is not set), not of ARCH=x86_64"
  "KDIR=$kdir CROSS_COMPILE=$work/no-cxx/mipsel-linux-gnu-|no C++ compiler '$work/no-cxx/mipsel-linux-gnu-g++'"
  "KDIR=$kdir CROSS_COMPILE=$work/old-cxx/mipsel-linux-gnu-|does not compile C++20"
)
echo "== wrong trees and toolchains"
for c in "${cases[@]}"; do
  IFS='|' read -r args want <<<"$c"
  out=$work/out
  rm -rf "$out"
  # shellcheck disable=SC2086  # the case's arguments, split
  if said=$(make --no-print-directory modules $args OUT="$out" 2>&1); then
    fail "make modules $args succeeded"
    continue
  fi
  grep -qF -- "$want" <<<"$said" || fail "make modules $args said:"$'\n'"$said"
  # Said before anything compiled.
  objects=$(find "$out" -name '*.o' 2>/dev/null | head -n 3 || true)
  [[ -z $objects ]] || fail "make modules $args compiled first: $objects"
done

echo "== make -j4 modules"
said=$(make --no-print-directory -j4 modules KDIR="$kdir" OUT="$work/out" \
  VORIT_WERROR=1 2>&1) || fail "make -j4 modules failed:"$'\n'"$said"
! grep -i jobserver <<<"$said" || fail "Kbuild ran without make's jobs"
for m in vorit_recv vorit_send; do
  [[ -f $work/out/$m.ko ]] || fail "make -j4 modules built no $m.ko"
done
make --no-print-directory -s clean OUT="$work/out"
[[ ! -e $work/out ]] || fail "make clean left $work/out"

help=$(make --no-print-directory help) || fail "make help failed"
for t in modules modules_install install clean KDIR CROSS_COMPILE DESTDIR; do
  grep -qw -- "$t" <<<"$help" || fail "make help does not name $t"
done

echo "== make install without a destination"
if said=$(env -u DESTDIR -u PREFIX make --no-print-directory install 2>&1); then
  fail "make install without DESTDIR or PREFIX succeeded"
fi
grep -qF "give DESTDIR" <<<"$said" || fail "make install said: $said"

[[ $status -eq 0 ]] && echo "test-kbuild: ok (${#cases[@]} refused trees and toolchains)"
exit $status
