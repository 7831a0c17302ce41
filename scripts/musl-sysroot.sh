#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Builds (once, cached) the C library of the target programs and prints the
# path of a gcc driver file that points Debian's mipsel cross compiler at it,
# for cmake/mipsel-linux-musl.cmake. Messages go to standard error.
#
# The RT305x has no FPU, and router kernels commonly leave out the FPU
# emulator: a program that executes one FPU instruction dies there with
# SIGILL. Debian's musl for mipsel is a hard-float build (its printf alone
# executes FPU instructions), so this builds musl soft-float from Debian's
# source package, and the compiler's helpers that its floating-point and
# 64-bit integer code calls (__adddf3, __udivdi3, ...) soft-float from GCC's
# own sources (Debian's gcc-12-source), in place of Debian's hard-float
# libgcc.a. Everything is non-PIC: static programs need no GOT, and are
# smaller without one. cmake/mipsel-linux-musl.cmake compiles the programs
# with the same flags (target_flags below); the linker warns of any object
# built otherwise.
#
# Cache (like the kernels'): the fetched source package, once
# (scripts/debian-source.sh); musl-sf-KEY, the build, keyed on that source,
# the GCC source package, the cross compiler and this script. No network
# once cached.
set -euo pipefail
cd "$(dirname "$0")/.."
cache=${VORIT_CACHE:-/var/cache/vorit}
jobs=$(scripts/jobs.sh)
target_flags=(-msoft-float -mno-abicalls -fno-pic)
mkdir -p "$cache"
scripts/deps.sh cross >&2

src=$(scripts/debian-source.sh musl)
dsc=$(ls "$src"/musl_*.dsc)
gcc_tarball=$(ls /usr/src/gcc-12/gcc-*.tar.xz)

key=$( (cat "$dsc" "$0"; dpkg-query -W -f='${Version}' gcc-12-source
  mipsel-linux-gnu-gcc --version) | sha256sum | cut -c1-16)
dest=$cache/musl-sf-$key
root=$dest/root
driver=$dest/musl-gcc.driver
exec 9>"$dest.lock"
flock 9
if [[ -f $dest/.done ]]; then
  echo "$driver"
  exit 0
fi
start=$(date +%s)
rm -rf "$dest"
mkdir -p "$dest/work/musl" "$dest/work/helpers" "$root/lib"
work=$dest/work
echo "musl-sysroot.sh: building soft-float musl ($(basename "$dsc" .dsc)) into $dest" >&2

cc=(mipsel-linux-gnu-gcc "${target_flags[@]}")
tar -xzf "$(ls "$src"/musl_*.orig.tar.gz)" -C "$work/musl" --strip-components=1
# --enable-optimize=size: -Os everywhere, as flash wants it. Only the static
# library and its start files: the shared ones need PIC.
# Its output goes to a log, shown when it fails: musl's own warnings are not
# ours to mend.
(cd "$work/musl" &&
  CC="${cc[*]}" ./configure --target=mipsel-linux-musl --prefix="$root" \
    --disable-shared --disable-wrapper --enable-optimize=size &&
  grep -qx 'SUBARCH = el-sf' config.mak &&
  make -j"$jobs" AR=mipsel-linux-gnu-ar RANLIB=mipsel-linux-gnu-ranlib \
    lib/libc.a lib/crt1.o lib/crti.o lib/crtn.o &&
  make install-headers &&
  cp lib/libc.a lib/crt1.o lib/crti.o lib/crtn.o "$root/lib/") >"$work/musl.log" 2>&1 || {
  tail -40 "$work/musl.log" >&2
  echo "musl-sysroot.sh: the musl build failed ($work/musl.log)" >&2
  exit 1
}
# The empty archives musl installs for the libraries that are all in libc.a
# (-lm, -lpthread, ...), so that links that name them, as g++'s always
# names -lm, find them.
for l in m rt pthread crypt util xnet resolv dl; do
  mipsel-linux-gnu-ar rc "$root/lib/lib$l.a"
done
# The kernel's user-space headers (ioctl numbers and the like), as a
# toolchain's sysroot carries them: Debian's, of its mipsel cross libc.
cp -r /usr/mipsel-linux-gnu/include/{linux,asm,asm-generic} "$root/include/"

# The helpers: GCC's soft-fp routines for single and double precision (long
# double is double here), and libgcc2's 64-bit integer ones. libgcc2.c asks
# for headers that GCC's own build generates; these few lines stand in for
# them.
tar -xJf "$gcc_tarball" -C "$work/helpers" --strip-components=1 --wildcards \
  '*/libgcc/soft-fp/*' '*/libgcc/config/mips/sfp-machine.h' \
  '*/libgcc/libgcc2.[ch]' '*/include/longlong.h'
gcc_src=$work/helpers
mkdir -p "$gcc_src/stub" "$gcc_src/obj"
for h in tconfig coretypes libgcc_tm; do : >"$gcc_src/stub/$h.h"; done
echo '#include <stddef.h>' >"$gcc_src/stub/tsystem.h"
echo '#define MIN_UNITS_PER_WORD 4' >"$gcc_src/stub/tm.h"
softfp=(extendsfdf2 truncdfsf2)
for m in sf df; do
  softfp+=("add${m}3" "sub${m}3" "mul${m}3" "div${m}3" "neg${m}2" "eq${m}2"
           "ge${m}2" "le${m}2" "unord${m}2")
  for i in si di; do
    softfp+=("fix$m$i" "fixuns$m$i" "float$i$m" "floatun$i$m")
  done
done
int64=(muldi3 negdi2 lshrdi3 ashldi3 ashrdi3 cmpdi2 ucmpdi2 divdi3 moddi3
       udivdi3 umoddi3 udivmoddi4 clzsi2 clzdi2 ctzsi2 ctzdi2 popcountsi2
       popcountdi2 bswapsi2 bswapdi2 ffssi2 ffsdi2)
# One compiler run a line: [-DL_NAME] SOURCE -o OBJECT.
export HELPER_CC="${cc[*]} -Os -ffunction-sections -fdata-sections
  -fbuilding-libgcc -DIN_LIBGCC2 -fno-stack-protector
  -fno-asynchronous-unwind-tables -I$gcc_src/stub -I$gcc_src/libgcc
  -I$gcc_src/libgcc/config/mips -I$gcc_src/libgcc/soft-fp -I$gcc_src/include"
{
  for f in "${softfp[@]}"; do
    echo "$gcc_src/libgcc/soft-fp/$f.c -o $gcc_src/obj/$f.o"
  done
  for f in "${int64[@]}"; do
    echo "-DL_$f $gcc_src/libgcc/libgcc2.c -o $gcc_src/obj/_$f.o"
  done
} | xargs -P "$jobs" -L 1 sh -c '$HELPER_CC -c "$@"' sh >&2
mipsel-linux-gnu-ar rcs "$root/lib/libgcc.a" "$gcc_src"/obj/*.o

# A driver file in the form of musl's own (musl-gcc.specs), pointed at this
# tree. No crtbegin.o/crtend.o:
# GCC's are hard-float builds, and a static program that runs its
# constructors from .init_array (as musl does) needs neither. Static only.
cat >"$driver.tmp" <<EOF
%rename cpp_options old_cpp_options

*cpp_options:
-nostdinc -isystem $root/include -isystem include%s %(old_cpp_options)

*cc1:
%(cc1_cpu) -nostdinc -isystem $root/include -isystem include%s

*link_libgcc:
-L$root/lib

*libgcc:
$root/lib/libgcc.a

*startfile:
$root/lib/crt1.o $root/lib/crti.o

*endfile:
$root/lib/crtn.o

*link:
-nostdlib %{static:-static} %{rdynamic:-export-dynamic}

EOF
mv "$driver.tmp" "$driver"
rm -rf "$work"
touch "$dest/.done"
echo "musl-sysroot.sh: built in $(($(date +%s) - start)) s" >&2
echo "$driver"
