#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Runs the firmware recipe's commands of docs/install.md, as written there,
# with a toolchain that is not our default one, given as a firmware's is: a
# prefix of compiler wrappers in a folder of its own (Debian's cross
# compiler driven by the musl driver file of scripts/musl-sysroot.sh), a
# CMake toolchain file of the firmware's, and a kernel tree. Our default
# cross tools and the package tools are stubs that fail meanwhile, so a
# build that fell back on them or fetched anything fails. Checks the staged
# trees, that the toolchain built the programs, and that the modules are
# byte for byte those of the default route from another source path.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh host cross target
root=$PWD
work=$root/build/recipe-test
rm -rf "$work"
mkdir -p "$work"
status=0
fail() { echo "test-recipe.sh: FAIL: $*" >&2; status=1; }
driver=$(scripts/musl-sysroot.sh)
version=$(sed -nE 's/^project\(vorit VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)

# The firmware's toolchain: every tool under its own prefix.
tc=$work/toolchain/bin
prefix=$tc/mipsel-fw-linux-musl-
mkdir -p "$tc"
log=$work/toolchain.log
# A firmware's compilers default to its float ABI and way of linking; these
# are given them: soft-float, non-PIC and static, as our musl is built.
# A firmware's g++ brings a C++ library built for its C library; this one
# has none (Debian's is glibc's, and hard-float), so none of its headers and
# an empty archive in its place: our programs take nothing from one, but
# g++ names it in every link, CMake's test of the compiler's included.
mkdir -p "$work/toolchain/lib"
mipsel-linux-gnu-ar rc "$work/toolchain/lib/libstdc++.a"
for t in gcc g++; do
  extra="-msoft-float -mno-abicalls -fno-pic -static"
  if [[ $t == g++ ]]; then extra+=" -nostdinc++ -L$work/toolchain/lib"; fi
  printf '#!/bin/sh\necho "%s $*" >>"%s"\nexec /usr/bin/mipsel-linux-gnu-%s -specs="%s" %s "$@"\n' \
    "$t" "$log" "$t" "$driver" "$extra" >"$prefix$t"
  chmod +x "$prefix$t"
done
for t in ar as ld nm objcopy objdump ranlib readelf strip; do
  ln -s "/usr/bin/mipsel-linux-gnu-$t" "$prefix$t"
done
cat >"$work/toolchain/toolchainfile.cmake" <<CMAKE
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(CMAKE_C_COMPILER ${prefix}gcc)
set(CMAKE_CXX_COMPILER ${prefix}g++)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
CMAKE

# Stubs in front of the path: our default cross tools and the package tools.
stubs=$work/stubs
stub_log=$work/stubs.log
mkdir -p "$stubs"
for t in mipsel-linux-gnu-gcc mipsel-linux-gnu-g++ mipsel-linux-gnu-ld \
  mipsel-linux-gnu-strip apt-get dpkg-deb; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\nexit 1\n' "$t" "$stub_log" >"$stubs/$t"
  chmod +x "$stubs/$t"
done

# A clean copy of the sources, as a firmware's download would be.
copy() {
  mkdir -p "$1"
  git ls-files -co --exclude-standard | tar -cf - -T - | tar -xf - -C "$1"
}
# The sh blocks of docs/install.md after the recipe's commands heading.
recipe_block() {
  awk -v n="$1" '/^### What the infrastructures run/ { on = 1 }
    on && /^```sh$/ { k++; inb = (k == n); next }
    inb && /^```$/ { exit } inb' docs/install.md
}
listing() { (cd "$1" && find . -type f -printf '%m %P\n' | sort); }
release_of() { cat "$1/include/config/kernel.release"; }
check_program() {  # a static 32-bit little-endian MIPS program
  local h
  h=$(readelf -h "$1" 2>/dev/null) || { fail "$1: no ELF file"; return; }
  grep -q 'Class: *ELF32' <<<"$h" && grep -q 'little endian' <<<"$h" &&
    grep -q 'Machine: *MIPS' <<<"$h" || fail "$1 is no 32-bit little-endian MIPS program"
  if readelf -l "$1" | grep -q INTERP; then fail "$1 is not static"; fi
}
expect_tree() {  # tree, release, strip: files it must hold, with modes
  local got want
  got=$(listing "$1" | grep -v ' lib/modules/[^/]*/modules\.')
  want=$( {
    for m in vorit_recv vorit_send; do
      echo "644 lib/modules/$2/$(cd "$1/lib/modules/$2" && find . -name "$m.ko" | sed 's|^\./||')"
    done
    echo "755 usr/bin/rtsmon"
    echo "755 usr/bin/vorit-ir"
    echo "644 usr/include/vorit_ir.h"
    echo "644 usr/lib/vorit-ir/www/index.html"
    echo "755 usr/lib/vorit-ir/www/cgi-bin/vorit-ir.cgi"
    for page in man/*.[1-9]; do echo "644 usr/share/man/man${page##*.}/${page#man/}"; done
    scripts/service-files.sh etc usr/
  } | sort)
  [[ $got == "$want" ]] || fail "$1 holds (- wanted, + found):"$'\n'"$(diff <(echo "$want") <(echo "$got"))"
  for page in "$1"/usr/share/man/man*/*; do
    head -n 20 "$page" | grep -q "^\.TH .* \"vorit $version\" " ||
      fail "$page: no header line with vorit $version"
  done
  cmp -s include/vorit_ir.h "$1/usr/include/vorit_ir.h" ||
    fail "$1/usr/include/vorit_ir.h is not include/vorit_ir.h"
}
same_modules() {  # module folder, the default route's
  for m in vorit_recv vorit_send; do
    local ko
    ko=$(find "$1" -name "$m.ko" | head -n 1)
    cmp -s "$ko" "$2/$m.ko" || fail "$ko differs from the default build $2/$m.ko"
  done
}

# The default route, from this tree, for comparison.
# Buildroot's recipe is run against the newest kernel, the Makefile's
# against the oldest.
mapfile -t versions <tests/target/kernel-versions.txt
oldest=${versions[0]} newest=${versions[-1]}
declare -A kdirs
for v in "$oldest" "$newest"; do
  kdirs[$v]=$(tests/target/kernel.sh "$v")
  make --no-print-directory -s modules KDIR="${kdirs[$v]}" OUT="$work/default-$v"
done

echo "== Buildroot's commands (Linux $newest)"
VORIT_DIR=$work/buildroot/build/vorit-$version
copy "$VORIT_DIR"
LINUX_DIR=${kdirs[$newest]} TARGET_CROSS=$prefix HOST_DIR=$work/buildroot/host \
  STAGING_DIR=$work/buildroot/staging TARGET_DIR=$work/buildroot/target
mkdir -p "$HOST_DIR/share/buildroot" "$STAGING_DIR" "$TARGET_DIR"
cp "$work/toolchain/toolchainfile.cmake" "$HOST_DIR/share/buildroot/"
commands=$(recipe_block 1)
[[ -n $commands ]] || fail "docs/install.md: no recipe commands"
(export PATH=$stubs:$PATH VORIT_DIR LINUX_DIR TARGET_CROSS HOST_DIR \
   STAGING_DIR TARGET_DIR
 cd "$work" && bash -euo pipefail -c "$commands") >"$work/buildroot.log" 2>&1 ||
  fail "the recipe's commands failed:"$'\n'"$(tail -n 20 "$work/buildroot.log")"
expect_tree "$TARGET_DIR" "$(release_of "$LINUX_DIR")"
[[ $(listing "$STAGING_DIR" | grep include/) == "644 usr/include/vorit_ir.h" ]] ||
  fail "$STAGING_DIR has no usr/include/vorit_ir.h"
for p in usr/bin/rtsmon usr/bin/vorit-ir usr/lib/vorit-ir/www/cgi-bin/vorit-ir.cgi; do
  check_program "$TARGET_DIR/$p"
done
# BUILD_TESTING=OFF asks for no GoogleTest.
if grep -qi gtest "$VORIT_DIR/buildroot-build/CMakeCache.txt"; then
  fail "the build without tests looked for GoogleTest"
fi
if said=$(qemu-mipsel-static "$TARGET_DIR/usr/bin/rtsmon" a b 2>&1); then
  fail "the recipe's rtsmon a b succeeded"
fi
[[ $said == "too many arguments." ]] || fail "the recipe's rtsmon a b said '$said'"
same_modules "$TARGET_DIR/lib/modules" "$work/default-$newest"
# Kbuild's own clean of the folder it built in, which reads no configuration.
make -s -C "$LINUX_DIR" ARCH=mips CROSS_COMPILE="$prefix" M="$VORIT_DIR" clean ||
  fail "Kbuild's clean of $VORIT_DIR failed"
left=$(find "$VORIT_DIR" -path "$VORIT_DIR/buildroot-build" -prune -o \
  \( -name '*.o' -o -name '*.ko' \) -print | head -n 3)
[[ -z $left ]] || fail "Kbuild's clean left $left"

echo "== the Makefile's commands (Linux $oldest)"
src=$work/other/path/vorit
copy "$src"
LINUX_DIR=${kdirs[$oldest]} TARGET_DIR=$work/make-target
commands=$(recipe_block 2)
(export PATH=$stubs:$PATH LINUX_DIR TARGET_CROSS TARGET_DIR
 cd "$src" && bash -euo pipefail -c "$commands") >"$work/make.log" 2>&1 ||
  fail "the Makefile's commands failed:"$'\n'"$(tail -n 20 "$work/make.log")"
expect_tree "$TARGET_DIR" "$(release_of "$LINUX_DIR")"
for p in rtsmon vorit-ir; do
  check_program "$TARGET_DIR/usr/bin/$p"
  if readelf -S "$TARGET_DIR/usr/bin/$p" | grep -q '\.symtab'; then
    fail "$p is not stripped"
  fi
done
same_modules "$TARGET_DIR/lib/modules" "$work/default-$oldest"
# The firmware's CMake toolchain file through the Makefile.
tree=$work/make-toolchain-file
(export PATH=$stubs:$PATH
 cd "$src" && make -s clean && make install DESTDIR="$tree" \
   CMAKE_TOOLCHAIN_FILE="$work/toolchain/toolchainfile.cmake") >"$work/make-file.log" 2>&1 ||
  fail "make install CMAKE_TOOLCHAIN_FILE= failed:"$'\n'"$(tail -n 20 "$work/make-file.log")"
for p in rtsmon vorit-ir; do check_program "$tree/usr/bin/$p"; done
[[ ! -e $src/build/musl ]] || fail "the Makefile's route set up our musl"

grep -q '^gcc ' "$log" && grep -q '^g++ ' "$log" ||
  fail "the firmware's compilers were not used"
[[ ! -s $stub_log ]] || fail "the default tools or a fetch were called:"$'\n'"$(sort -u "$stub_log" | head)"

if [[ $status -eq 0 ]]; then
  echo "test-recipe: ok (Buildroot's and the Makefile's commands, a toolchain" \
    "file through the Makefile; $(grep -c . "$log") runs of the firmware's compilers)"
fi
exit $status
