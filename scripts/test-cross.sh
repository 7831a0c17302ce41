#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Cross-builds the target's programs against musl, checks that each is a
# static, soft-float 32-bit little-endian MIPS program within its size budget
# (and that the check refuses floating-point code), that vorit-ir and the
# CGI program link none of the C library's parts they were freed of, and
# runs their end-to-end tests on them under qemu-mipsel-static. The tests
# themselves are the host build's (build/plain).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh host cross
dir=$(VORIT_WERROR=1 scripts/build-cross.sh)

# Stripped bytes each program may take in a router's flash: rtsmon no more
# than the hard-float build of version 1.0.0 took, so that a firmware image
# that held it still holds it; vorit-ir, which reads remote files and Pronto
# codes since, draws frames with their fields (show) and serves the devices
# on a socket (serve; the two with serve's threads and sockets about 45 KB),
# 150 KB; the web remote's CGI program, which decodes the frames it draws,
# 72 KB. And the memory each may zero at start (bss): 64 KB.
declare -A budget=([rtsmon]=31344 [vorit-ir]=153600 [vorit-ir.cgi]=73728)
bss_budget=65536
for prog in rtsmon vorit-ir vorit-ir.cgi; do
  bin=$dir/${prog%.cgi}/$prog
  scripts/check-target-program.sh "$bin"
  size=$(stat -c %s "$bin")
  bss=$(mipsel-linux-gnu-size "$bin" | awk 'NR == 2 { print $3 }')
  echo "== $prog: $size bytes stripped (budget ${budget[$prog]}), bss $bss (budget $bss_budget)"
  if ((size > budget[$prog])); then
    echo "test-cross.sh: $bin: $size bytes, over its budget of ${budget[$prog]}" >&2
    exit 1
  fi
  if ((bss > bss_budget)); then
    echo "test-cross.sh: $bin: $bss bytes of bss, over its budget of $bss_budget" >&2
    exit 1
  fi
done

# What vorit-ir and the CGI program must not link again, each with what it
# costs: relinked with a map, which names the call that brought a member in.
lean_rules=(
  "vfprintf.o=the C library's printf, with its floating-point formatting (about 16 KB); use vir::fmt_fprintf and vir::fmt_snprintf"
  "lite_malloc.o=the C library's malloc (about 6 KB with free), as fopen and fdopen call it; write a file through vir::FdWriter"
  "free.o=the C library's malloc (about 6 KB with malloc), as fclose calls it; write a file through vir::FdWriter"
)
for target in vorit-ir:vorit-ir vorit-ir-cgi:vorit-ir.cgi; do
  prog=${target#*:}
  link=$(<"$dir/vorit-ir/CMakeFiles/${target%%:*}.dir/link.txt")
  (cd "$dir/vorit-ir" &&
    eval "${link/ -o $prog / -o $prog.mapped } -Wl,-Map,$prog.map")
  scripts/check-link-map.sh "$dir/vorit-ir/$prog.map" "${lean_rules[@]}"
  echo "== $prog links none of: ${lean_rules[*]%%=*}"
done

echo "== the program check refuses FPU code"
# A hard-float build, and a soft-float one that holds one FPU instruction
# all the same: the readelf and the objdump side of the check.
fixtures=build/fpu-check
mkdir -p "$fixtures"
echo 'int main(int argc, char **argv) { (void)argv; return (int)(argc * 1.5); }' \
  >"$fixtures/hard.c"
echo 'int main(void) { __asm__(".set hardfloat\nmtc1 $0, $f0"); return 0; }' \
  >"$fixtures/soft.c"
mipsel-linux-gnu-gcc -static -s -O2 -o "$fixtures/hard" "$fixtures/hard.c"
mipsel-linux-gnu-gcc -specs="$(scripts/musl-sysroot.sh)" -msoft-float \
  -mno-abicalls -fno-pic -static -s -o "$fixtures/soft" "$fixtures/soft.c"
for fixture in "hard:is not soft-float" "soft:has 1 FPU instructions"; do
  bin=$fixtures/${fixture%%:*}
  want=${fixture#*:}
  if err=$(scripts/check-target-program.sh "$bin" 2>&1); then
    echo "test-cross.sh: check-target-program.sh passed $bin" >&2
    exit 1
  fi
  [[ $err == *"$want"* ]] || {
    echo "test-cross.sh: check-target-program.sh on $bin said '$err', not '$want'" >&2
    exit 1
  }
done

echo "== the link map check names the call that brings a member in"
echo '#include <stdio.h>
int main(int argc, char **argv) { char b[8]; (void)argv; return snprintf(b, sizeof b, "%d", argc); }' \
  >"$fixtures/printf.c"
mipsel-linux-gnu-gcc -specs="$(scripts/musl-sysroot.sh)" -msoft-float \
  -mno-abicalls -fno-pic -static -c -o "$fixtures/printf.o" "$fixtures/printf.c"
mipsel-linux-gnu-gcc -specs="$(scripts/musl-sysroot.sh)" -msoft-float \
  -static -o "$fixtures/printf" "$fixtures/printf.o" \
  -Wl,-Map,"$fixtures/printf.map"
want="printf.o -> snprintf (snprintf.o) -> vsnprintf (vsnprintf.o) -> vfprintf (vfprintf.o)"
if err=$(scripts/check-link-map.sh "$fixtures/printf.map" "${lean_rules[@]}" 2>&1); then
  echo "test-cross.sh: check-link-map.sh passed a program that calls snprintf" >&2
  exit 1
fi
[[ $err == *"$want"* ]] || {
  echo "test-cross.sh: check-link-map.sh said '$err', not '$want'" >&2
  exit 1
}

scripts/build-host.sh plain >/dev/null
echo "== end-to-end tests of the musl programs (mipsel, qemu-mipsel-static)"
RTSMON_RUNNER=qemu-mipsel-static RTSMON_PROGRAM="$dir/rtsmon/rtsmon" \
VORIT_IR_RUNNER=qemu-mipsel-static VORIT_IR_PROGRAM="$dir/vorit-ir/vorit-ir" \
  ctest --test-dir build/plain -R '^(rtsmon|vorit_ir)_e2e\.' \
  --output-on-failure -j "$(scripts/jobs.sh)"
# The CGI program answers a request there too: one it refuses, and one for
# a serve that is not running.
cgi=$dir/vorit-ir/vorit-ir.cgi
said=$(REQUEST_METHOD=PUT qemu-mipsel-static "$cgi")
[[ $said == "Status: 405 Method Not Allowed"$'\r'* ]] || {
  echo "test-cross.sh: $cgi answered a PUT with '${said%%$'\r'*}'" >&2
  exit 1
}
said=$(REQUEST_METHOD=GET QUERY_STRING=state VORIT_IR_SOCKET=/nonexistent \
  qemu-mipsel-static "$cgi")
[[ $said == "Status: 503 Service Unavailable"$'\r'*"vorit-ir serve is not running: /nonexistent: No such file or directory"* ]] || {
  echo "test-cross.sh: $cgi without serve answered '${said%%$'\r'*}'" >&2
  exit 1
}
echo "== vorit-ir.cgi under qemu-mipsel-static: ok"
