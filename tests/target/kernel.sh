#!/usr/bin/env bash
# Builds (once, cached) the emulated device's kernel and prints its build tree.
# Usage: KDIR=$(tests/target/kernel.sh)   # vmlinux is $KDIR/vmlinux
# The cache lives outside the clone: ${VORIT_CACHE:-/var/cache/vorit}.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/../../scripts/deps.sh" target >&2

tarball=/usr/src/linux-source-6.1.tar.xz
version=$(dpkg-query -W -f='${Version}' linux-source-6.1)
key=$( (echo "$version"; cat "$here/kernel.config" "$0") | sha256sum | cut -c1-16)
cache=${VORIT_CACHE:-/var/cache/vorit}
dest=$cache/kernel-$key
mkdir -p "$cache"

# Concurrent callers wait for one build instead of racing on the same tree.
exec 9>"$cache/kernel-$key.lock"
flock 9
if [[ ! -f $dest/build/.done ]]; then
  start=$(date +%s)
  # The build tree records absolute paths, so it is built where it stays;
  # .done marks a complete one, anything else is a leftover to redo.
  rm -rf "$dest"
  mkdir -p "$dest"
  echo "kernel.sh: building kernel $version into $dest" >&2
  tar -xJf "$tarball" -C "$dest"
  mv "$dest"/linux-source-6.1 "$dest/src"
  kmake=(make -C "$dest/src" O="$dest/build" ARCH=mips CROSS_COMPILE=mipsel-linux-gnu-
    -j"$(nproc)")
  "${kmake[@]}" -s tinyconfig >&2
  (cd "$dest/build" && "$dest/src/scripts/kconfig/merge_config.sh" -m .config \
    "$here/kernel.config" >&2)
  "${kmake[@]}" -s olddefconfig >&2
  # merge_config only warns; a dropped option must stop the build here.
  missing=0
  while read -r line; do
    [[ $line == CONFIG_* ]] || continue
    grep -qxF "$line" "$dest/build/.config" || { echo "kernel.sh: not set: $line" >&2; missing=1; }
  done <"$here/kernel.config"
  [[ $missing -eq 0 ]] || exit 1
  "${kmake[@]}" -s vmlinux modules >&2
  touch "$dest/build/.done"
  echo "kernel.sh: built in $(( $(date +%s) - start )) s" >&2
fi
echo "$dest/build"
