#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Stages the modules (make modules_install, for each guest kernel) and the
# target programs with their manual pages (make install) as a firmware build
# does, and checks the staged tree: its files and modes, that the programs
# are static target executables, stripped, that the modules are the built
# ones stripped by the cross strip, carrying our metadata for the kernel
# they were built against, that every manual page renders without a
# warning and installs with the project's version in its header line, and
# that the devices' header is installed. Then the same for the host build's
# install rules, and the firmware recipe (scripts/test-recipe.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh host cross target docs
mapfile -t versions <tests/target/kernel-versions.txt
# The default toolchain: none of the caller's.
unset CROSS_COMPILE CC CXX CMAKE_TOOLCHAIN_FILE
version=$(sed -nE 's/^project\(vorit VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
work=build/install-test
rm -rf "$work"
mkdir -p "$work"
status=0
fail() { echo "test-install.sh: FAIL: $*" >&2; status=1; }

# Every program has its page in section 1, so the pages name the programs.
pages=(man/*.[1-9])
programs=()
for page in man/*.1; do programs+=("$(basename "$page" .1)"); done
modules=(vorit_recv vorit_send)
modinfo=$(command -v modinfo || echo /sbin/modinfo)

# mode and path of every file under $1, but for the paths matching $2
listing() {
  (cd "$1" && find . -type f -printf '%m %P\n' | grep -Ev "$2" | sort)
}
expect_listing() {  # root, paths to leave out, expected listing
  local got
  got=$(listing "$1" "$2")
  [[ $got == "$3" ]] ||
    fail "$1 holds (- wanted, + found):"$'\n'"$(diff <(echo "$3") <(echo "$got"))"
}
page_listing() {  # prefix
  for page in "${pages[@]}"; do
    echo "644 $1share/man/man${page##*.}/$(basename "$page")"
  done
}

# Relative staging paths, as firmware builds give them, while Kbuild and
# CMake run in folders of their own. One tree, with the modules of every
# kernel: each lands under its own release.
stage=$work/stage
releases=()
for v in "${versions[@]}"; do
  kdir=$(tests/target/kernel.sh "$v")
  releases+=("$(cat "$kdir/include/config/kernel.release")")
  make --no-print-directory -s modules_install KDIR="$kdir" \
    OUT="$work/modules-$v" INSTALL_MOD_PATH="$stage" INSTALL_MOD_STRIP=1
done
make --no-print-directory -s install DESTDIR="$stage"

echo "== staged tree"
# Kbuild's folder for external modules, by release (extra/, or updates/
# from some release on).
sub=()
for i in "${!versions[@]}"; do
  mods=$stage/lib/modules/${releases[i]}
  sub[$i]=$( (cd "$mods" 2>/dev/null && find . -name vorit_recv.ko) |
    sed -E 's|^\./(.*)/[^/]*$|\1|')
done
expect_listing "$stage" '^644 lib/modules/[^/]*/modules\.' "$(
  {
    for i in "${!versions[@]}"; do
      for m in "${modules[@]}"; do
        echo "644 lib/modules/${releases[i]}/${sub[$i]}/$m.ko"
      done
    done
    for p in "${programs[@]}"; do echo "755 usr/bin/$p"; done
    echo "644 usr/include/vorit_ir.h"
    echo "644 usr/lib/vorit-ir/www/index.html"
    echo "755 usr/lib/vorit-ir/www/cgi-bin/vorit-ir.cgi"
    page_listing usr/
    scripts/service-files.sh etc usr/
  } | sort)"

for i in "${!versions[@]}"; do
  release=${releases[i]}
  mods=$stage/lib/modules/$release
  for m in "${modules[@]}"; do
    # depmod ran over the staged tree, so modprobe finds them by name.
    grep -qx "${sub[$i]}/$m.ko:" "$mods/modules.dep" 2>/dev/null ||
      fail "$mods/modules.dep has no line for ${sub[$i]}/$m.ko"
    ko=$mods/${sub[$i]}/$m.ko
    [[ -f $ko ]] || continue
    built=$work/modules-${versions[i]}/$m.ko
    mipsel-linux-gnu-strip --strip-debug -o "$work/stripped.ko" "$built"
    cmp -s "$ko" "$work/stripped.ko" ||
      fail "$ko is not $built stripped of its debugging symbols"
    vermagic=$("$modinfo" -F vermagic "$ko")
    [[ ${vermagic%% *} == "$release" ]] ||
      fail "$ko: vermagic '$vermagic', kernel $release"
    kernel/linux/check-modinfo.sh "$ko" >/dev/null || status=1
  done
done

for bin in "${programs[@]/#/$stage/usr/bin/}" \
  "$stage/usr/lib/vorit-ir/www/cgi-bin/vorit-ir.cgi"; do
  [[ -f $bin ]] || continue
  scripts/check-target-program.sh "$bin" || status=1
done

for page in "${pages[@]}"; do
  warnings=$(groff -man -ww -z "$page" 2>&1) || fail "$page: groff failed"
  [[ -z $warnings ]] || fail "$page renders with warnings:"$'\n'"$warnings"
  installed=$stage/usr/share/man/man${page##*.}/$(basename "$page")
  # The installed page is the source's, its header line with the version.
  [[ -f $installed ]] || continue
  grep -q "^\.TH .* \"vorit $version\" " "$installed" ||
    fail "$installed: no header line with \"vorit $version\""
  cmp -s <(grep -v '^\.TH ' "$page") <(grep -v '^\.TH ' "$installed") ||
    fail "$installed is not $page"
done
for h in include/*.h; do
  cmp -s "$h" "$stage/usr/$h" || fail "$stage/usr/$h is not $h"
done

echo "== host install"
scripts/build-host.sh plain >/dev/null
host=$work/host
cmake --install build/plain --prefix "$host" >/dev/null
expect_listing "$host" '^$' "$(
  {
    for p in "${programs[@]}"; do echo "755 bin/$p"; done
    echo "644 include/vorit_ir.h"
    echo "644 lib/vorit-ir/www/index.html"
    echo "755 lib/vorit-ir/www/cgi-bin/vorit-ir.cgi"
    page_listing ""
    scripts/service-files.sh etc ""
  } | sort)"
# Host programs, not the target's: they run here.
if [[ -x $host/bin/rtsmon ]]; then
  err=$("$host/bin/rtsmon" a b 2>&1 >/dev/null) && fail "rtsmon a b succeeded"
  [[ $err == "too many arguments." ]] || fail "host rtsmon said '$err'"
fi
if [[ -x $host/bin/vorit-ir ]]; then
  help=$("$host/bin/vorit-ir" --help) || fail "vorit-ir --help failed"
  [[ $help == "Usage: vorit-ir "* ]] || fail "host vorit-ir --help said '${help%%$'\n'*}'"
  # Its page keeps up with it: every command, option and protocol that
  # --help names, the page names too.
  page=$(groff -man -Tascii -rLL=500n -rHY=0 -P-cbou man/vorit-ir.1)
  words=$( (awk '/^Commands:/ { c = 1; next } /^Protocols/ { p = 1; next }
      /^$/ { c = p = 0 } c && /^  [a-z]/ { print $1 }
      p && /^  / { for (i = 1; i <= NF; i++) print $i }' <<<"$help"
    grep -oE -- '--[a-z]+' <<<"$help") | tr -d , | sort -u)
  for w in $words; do
    grep -qF -- "$w" <<<"$page" || fail "man/vorit-ir.1 does not name $w"
  done
fi

# NEWS leads with this version's changes.
news=$(grep -m 1 -E '^[0-9]+\.[0-9]+\.[0-9]+$' NEWS)
[[ $news == "$version" ]] || fail "NEWS starts with version '$news', the project is $version"

scripts/test-recipe.sh || status=1

if [[ $status -eq 0 ]]; then
  echo "test-install: ok (${#modules[@]} modules for ${releases[*]}," \
    "${#programs[@]} programs, ${#pages[@]} manual pages)"
fi
exit $status
