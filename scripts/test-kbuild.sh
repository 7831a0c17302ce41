#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# The top-level Makefile as an engineer meets it: every wrong KDIR or
# toolchain stops the build before anything compiles, with a message that
# says what to do; make -jN shares its jobs with Kbuild; a source path with
# a space builds through OUT= to the same modules; help, clean and an
# install without a destination, or with the host's compilers, behave.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh host cross target kheaders
work=$PWD/build/kbuild-test
rm -rf "$work"
mkdir -p "$work"
status=0
fail() { echo "test-kbuild.sh: FAIL: $*" >&2; status=1; }
kdir=$(tests/target/kernel.sh)
# The build machine's own kernel headers, Debian's, whose Makefile forces
# ARCH=x86.
x86_headers=$(find /usr/src -maxdepth 1 -name 'linux-headers-*-amd64' | sort | tail -n 1)

# A kernel tree like the one given but for its configuration as Kbuild
# reads it (include/config/auto.conf), edited by the sed script given.
variant() {  # name tree sed-script
  local t=$work/$1 base=$2 e
  mkdir -p "$t/include/config"
  for e in "$base"/* "$base"/.config "$base"/include/* "$base"/include/config/*; do
    [[ -e $t/${e#"$base"/} ]] || ln -s "$e" "$t/${e#"$base"/}"
  done
  rm "$t/include/config/auto.conf"
  sed "$3" "$base/include/config/auto.conf" >"$t/include/config/auto.conf"
  echo "$t"
}
smp=$(variant smp "$kdir" '$a CONFIG_SMP=y')
big_endian=$(variant big-endian "$kdir" 's/^CONFIG_CPU_LITTLE_ENDIAN=y/CONFIG_CPU_BIG_ENDIAN=y/')
mips64=$(variant mips64 "$kdir" 's/^CONFIG_32BIT=y/CONFIG_64BIT=y/')
# A source tree built with O= into a folder beside it.
mkdir -p "$work/src-built-elsewhere" "$work/src-built-elsewhere-obj"
touch "$work/src-built-elsewhere/Makefile" "$work/src-built-elsewhere/Kconfig"
echo "include $work/src-built-elsewhere/Makefile" >"$work/src-built-elsewhere-obj/Makefile"

# Trees that are no prepared kernel build tree.
mkdir -p "$work/bare" "$work/unconfigured" "$work/unprepared"
touch "$work/unconfigured/Makefile" "$work/unprepared/Makefile" \
  "$work/unprepared/.config"
# Toolchains: none at all, one without g++, one whose g++ predates C++20,
# one whose g++ is broken.
mkdir -p "$work/no-cxx" "$work/old-cxx" "$work/broken-cxx"
ln -s "$(command -v mipsel-linux-gnu-gcc)" "$work/broken-cxx/mipsel-linux-gnu-gcc"
cat >"$work/broken-cxx/mipsel-linux-gnu-g++" <<'SH'
#!/bin/sh
echo "mipsel-linux-gnu-g++: fatal error: cannot execute 'cc1plus': No such file or directory" >&2
exit 1
SH
chmod +x "$work/broken-cxx/mipsel-linux-gnu-g++"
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
  "KDIR=$x86_headers|KDIR is a kernel of X86 64-bit (CONFIG_MIPS, CONFIG_32BIT and CONFIG_CPU_LITTLE_ENDIAN are not all set)"
  "KDIR=$big_endian|KDIR is a kernel of MIPS 32-bit big-endian"
  "KDIR=$mips64|KDIR is a kernel of MIPS 64-bit"
  "KDIR=$smp|KDIR is a multi-processor kernel (CONFIG_SMP=y)"
  "KDIR=$work/src-built-elsewhere|built elsewhere, with O=."$'\n'"  Give its build folder as KDIR:"$'\n'"    KDIR=$work/src-built-elsewhere-obj"
  "KDIR=$kdir CROSS_COMPILE=$work/none/mipsel-linux-gnu-|no C compiler '$work/none/mipsel-linux-gnu-gcc' and no C++ compiler '$work/none/mipsel-linux-gnu-g++'"
  "KDIR=$kdir CROSS_COMPILE=$work/no-cxx/mipsel-linux-gnu-|no C++ compiler '$work/no-cxx/mipsel-linux-gnu-g++' for"
  "KDIR=$kdir CROSS_COMPILE=$work/old-cxx/mipsel-linux-gnu-|does not compile C++20 (-std=c++20), which the modules' code is:"$'\n'"  g++: error: unrecognized command-line option '-std=c++20'"
  "KDIR=$kdir CROSS_COMPILE=$work/broken-cxx/mipsel-linux-gnu-|fatal error: cannot execute 'cc1plus'"
)
echo "== wrong trees and toolchains"
for c in "${cases[@]}"; do
  args=${c%%|*} want=${c#*|}
  out=$work/out
  rm -rf "$out"
  # shellcheck disable=SC2086  # the case's arguments, split
  if said=$(make --no-print-directory modules $args OUT="$out" 2>&1); then
    fail "make modules $args succeeded"
    continue
  fi
  [[ $said == *"$want"* ]] || fail "make modules $args said:"$'\n'"$said"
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

echo "== a source path with a space"
spaced="$work/with space/vorit"
mkdir -p "$spaced"
git ls-files -z | tar -c --null -T - | tar -x -C "$spaced"
if said=$(make --no-print-directory -C "$spaced" modules KDIR="$kdir" 2>&1); then
  fail "make modules from a path with a space succeeded"
fi
[[ $said == *"has a space in its path"*"make modules OUT="* ]] ||
  fail "make modules from a path with a space said:"$'\n'"$said"
[[ -z $(find "$spaced/build" -name '*.o' 2>/dev/null) ]] ||
  fail "make modules from a path with a space compiled first"
said=$(make --no-print-directory -C "$spaced" -j4 modules KDIR="$kdir" OUT="$work/spaced-out" \
  VORIT_WERROR=1 2>&1) || fail "make modules OUT= from a path with a space failed:"$'\n'"$said"
for m in vorit_recv vorit_send; do
  cmp -s "$work/out/$m.ko" "$work/spaced-out/$m.ko" ||
    fail "$m.ko built through OUT= from a path with a space differs"
done

make --no-print-directory -s clean OUT="$work/out"
[[ ! -e $work/out ]] || fail "make clean left $work/out"

# The kernel's own save and restore stay on a Loongson kernel, whose save
# is no plain di.
echo "== the inline interrupt mask"
timing=$(tests/target/kernel.sh 6.1 timing)
loongson=$(variant loongson "$timing" '$a CONFIG_CPU_LOONGSON32=y')
for t in "$timing|-DVK_INLINE_IRQFLAGS" "$loongson|"; do
  tree=${t%%|*} want=${t#*|} o=$work/inline-$(basename "$tree")
  make --no-print-directory -s -j4 modules KDIR="$tree" OUT="$o" VORIT_WERROR=1 ||
    { fail "make modules KDIR=$tree failed"; continue; }
  got=$(grep -o -- -DVK_INLINE_IRQFLAGS "$o/receiver/.edge_capture.o.cmd" | sort -u || true)
  [[ $got == "$want" ]] || fail "KDIR=$tree: the edge handler built with '$got', not '$want'"
done

echo "== make modules_install without INSTALL_MOD_PATH"
release=$(cat "$kdir/include/config/kernel.release")
if [[ $release != "$(uname -r)" ]]; then
  # Should the refusal fail, Kbuild's own folder and depmod are redirected
  # here, away from this machine's /lib/modules.
  trap_dir=$work/trap/lib/modules/$release
  if said=$(env -u INSTALL_MOD_PATH make --no-print-directory modules_install \
    KDIR="$kdir" OUT="$work/out" MODLIB="$trap_dir" DEPMOD=true 2>&1); then
    fail "make modules_install without INSTALL_MOD_PATH succeeded"
  fi
  [[ $said == *"give INSTALL_MOD_PATH"*"($release)"*"INSTALL_MOD_PATH=/ installs"* ]] ||
    fail "make modules_install without INSTALL_MOD_PATH said:"$'\n'"$said"
  [[ ! -e $work/out && ! -e $trap_dir ]] ||
    fail "make modules_install without INSTALL_MOD_PATH built or installed first"
fi

help=$(make --no-print-directory help) || fail "make help failed"
for t in modules modules_install install clean KDIR CROSS_COMPILE DESTDIR; do
  grep -qw -- "$t" <<<"$help" || fail "make help does not name $t"
done

echo "== make install without a destination"
if said=$(env -u DESTDIR -u PREFIX make --no-print-directory install 2>&1); then
  fail "make install without DESTDIR or PREFIX succeeded"
fi
grep -qF "give DESTDIR" <<<"$said" || fail "make install said: $said"

echo "== make install with the build machine's compilers"
# environment | what the refusal must say
cases_cc=(
  "CC=cc|CC='cc' (from CC (environment)) builds for $(cc -dumpmachine), not for"
  "CC=gcc CXX=g++|CC='gcc' (from CC (environment) CXX (environment)) builds for"
  "CROSS_COMPILE=mipsel-linux-gnu- CXX=g++|CXX='g++' (from CROSS_COMPILE (environment) CXX (environment)) builds for"
)
for c in "${cases_cc[@]}"; do
  vars=${c%%|*} want=${c#*|}
  rm -rf build/programs
  # shellcheck disable=SC2086  # the case's variables, split
  if said=$(env $vars make --no-print-directory install DESTDIR="$work/stage" 2>&1); then
    fail "make install with $vars succeeded"
  fi
  [[ $said == *"$want"* ]] || fail "make install with $vars said:"$'\n'"$said"
  [[ ! -e build/programs/CMakeCache.txt ]] || fail "make install with $vars configured CMake first"
done
said=$(scripts/check-toolchain.sh "from CROSS_COMPILE (environment)" mipsel-linux-gnu-gcc \
  mipsel-linux-gnu-g++ 2>&1) || fail "check-toolchain.sh refused the cross compilers: $said"
[[ $said == *"CC='mipsel-linux-gnu-gcc' (mipsel-linux-gnu) and CXX='mipsel-linux-gnu-g++'"* ]] ||
  fail "check-toolchain.sh said: $said"

[[ $status -eq 0 ]] && echo "test-kbuild: ok (${#cases[@]} refused trees and toolchains)"
exit $status
