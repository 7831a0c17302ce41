#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Unpacks Debian's musl for mipsel into build/musl (once) and prints the path
# of its gcc driver file, pointed at that tree, for cmake/mipsel-linux-musl.cmake.
# The package is fetched with apt state of its own: the host's package
# configuration stays as it is. Messages go to standard error.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$PWD/build/musl
driver=$dir/musl-gcc.driver
[[ -f $driver ]] && { echo "$driver"; exit 0; }

rm -rf "$dir"
mkdir -p "$dir/apt/lists/partial" "$dir/apt/cache/archives/partial" "$dir/root"
apt=(-o APT::Architectures::=mipsel -o "Dir::State::Lists=$dir/apt/lists"
     -o "Dir::Cache=$dir/apt/cache" -o Debug::NoLocking=1
     -o APT::Sandbox::User=root)
echo "musl-sysroot.sh: fetching musl-dev:mipsel" >&2
apt-get -qq "${apt[@]}" update >&2
(cd "$dir" && apt-get -qq "${apt[@]}" download musl:mipsel musl-dev:mipsel) >&2
for deb in "$dir"/*.deb; do dpkg-deb -x "$deb" "$dir/root"; done
lib=usr/lib/mipsel-linux-musl
inc=usr/include/mipsel-linux-musl
packaged=$dir/root/$lib/musl-gcc.specs  # the package's own name for it
[[ -f $packaged && -d $dir/root/$inc ]] || {
  echo "musl-sysroot.sh: the packages hold no $packaged" >&2
  exit 1
}
sed -e "s|/$lib|$dir/root/$lib|g" -e "s|/$inc|$dir/root/$inc|g" \
  "$packaged" >"$driver.tmp"
mv "$driver.tmp" "$driver"
echo "$driver"
