#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Builds (once, cached) one guest kernel and prints its build tree on
# standard output; messages and the build's output go to standard error.
# Usage: KDIR=$(tests/target/kernel.sh [VERSION [KIND]])   # $KDIR/vmlinux
#   VERSION: one of kernel-versions.txt (default: its first), from Debian's
#            linux-source-VERSION
#   KIND:    checks (default): lockdep, atomic-sleep and kmemleak checks
#            timing: the same kernel without them, for timing figures
#            router: the timing kernel without the FPU emulator, as routers
#                    have it
#            oracle: the timing kernel with the kernel's own infrared
#                    decoders and encoders and rc-loopback, to compare with
# The cache lives outside the clone: ${VORIT_CACHE:-/var/cache/vorit}, one
# unpacked source per version and one build tree per version and kind.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t versions <"$here/kernel-versions.txt"
version=${1:-${versions[0]}}
kind=${2:-checks}
if ! printf '%s\n' "${versions[@]}" | grep -qxF -- "$version"; then
  echo "kernel.sh: unknown version $version (${versions[*]})" >&2
  exit 2
fi
fragments=("$here/kernel.config")
case $kind in
  checks) fragments+=("$here/kernel-checks.config") ;;
  timing) ;;
  router) fragments+=("$here/kernel-router.config") ;;
  oracle) fragments+=("$here/kernel-oracle.config") ;;
  *) echo "kernel.sh: unknown kind $kind (checks, timing, router or oracle)" >&2; exit 2 ;;
esac
"$here/../../scripts/deps.sh" target >&2

package=linux-source-$version
tarball=/usr/src/$package.tar.xz
release=$(dpkg-query -W -f='${Version}' "$package")
patches=("$here"/*.patch)
cache=${VORIT_CACHE:-/var/cache/vorit}
mkdir -p "$cache"
jobs=$("$here/../../scripts/jobs.sh")

# The source, unpacked and patched once per version: both kinds build from
# it into their own trees (O=), which leaves it untouched.
src_key=$( (echo "$release"; cat "${patches[@]}") | sha256sum | cut -c1-16)
src=$cache/src-$version-$src_key
exec 9>"$src.lock"
flock 9
if [[ ! -f $src/.done ]]; then
  rm -rf "$src"
  mkdir -p "$src"
  echo "kernel.sh: unpacking $package $release into $src" >&2
  tar -xJf "$tarball" -C "$src" --strip-components=1
  for p in "${patches[@]}"; do
    patch -s -p1 -d "$src" <"$p" >&2
  done
  touch "$src/.done"
fi
flock -u 9

key=$( (echo "$src_key $kind"; cat "${fragments[@]}" "$0") | sha256sum | cut -c1-16)
dest=$cache/kernel-$version-$kind-$key
# Concurrent callers wait for one build instead of racing on the same tree.
exec 9>"$dest.lock"
flock 9
if [[ ! -f $dest/.done ]]; then
  start=$(date +%s)
  # The build tree records absolute paths, so it is built where it stays;
  # .done marks a complete one, anything else is a leftover to redo.
  rm -rf "$dest"
  mkdir -p "$dest"
  echo "kernel.sh: building $version ($kind) into $dest" >&2
  kmake=(make -C "$src" O="$dest" ARCH=mips CROSS_COMPILE=mipsel-linux-gnu- -j"$jobs")
  "${kmake[@]}" -s tinyconfig >&2
  (cd "$dest" && "$src/scripts/kconfig/merge_config.sh" -m .config "${fragments[@]}" >&2)
  "${kmake[@]}" -s olddefconfig >&2
  # merge_config only warns; a dropped option must stop the build here. A
  # later fragment's line for an option overrides an earlier one's.
  declare -A want=()
  while read -r line; do
    [[ $line =~ ^(# )?(CONFIG_[A-Z0-9_]+)(=| is not set$) ]] || continue
    want[${BASH_REMATCH[2]}]=$line
  done < <(cat "${fragments[@]}")
  missing=0
  for option in "${!want[@]}"; do
    line=${want[$option]}
    if [[ $line == "#"* ]]; then
      ! grep -q "^$option=" "$dest/.config" ||
        { echo "kernel.sh: set: $option" >&2; missing=1; }
    else
      grep -qxF "$line" "$dest/.config" || { echo "kernel.sh: not set: $line" >&2; missing=1; }
    fi
  done
  [[ $missing -eq 0 ]] || exit 1
  "${kmake[@]}" -s vmlinux modules >&2
  touch "$dest/.done"
  echo "kernel.sh: built $version ($kind) in $(($(date +%s) - start)) s" >&2
fi
echo "$dest"
