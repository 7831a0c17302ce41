#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Checks the metadata of built modules against what loaders and users rely
# on: name, the project's version, licence, no dependencies, and the
# parameters with their declared types, in declaration order and without
# descriptions. Anything else in the metadata (an alias, a description, an
# extra parameter) is a mismatch too. What is expected comes from the
# module's definition header and the project's version.
# Usage: kernel/linux/check-modinfo.sh vorit_recv.ko vorit_send.ko
set -euo pipefail
modinfo=$(command -v modinfo || echo /sbin/modinfo)
root=$(cd "$(dirname "$0")/../.." && pwd)

# The metadata lines of the module named, as modinfo prints them.
expected() {
  "$root/kernel/module-params.sh" "$1" | awk -v version="$version" '
    $1 == "name" { name = $2 }
    $1 == "license" { license = substr($0, 9) }
    $1 == "param" { params = params "parm:" $2 ":" $3 "\n" }
    END { printf "version:%s\nlicense:%s\ndepends:\nname:%s\n%s", version, license, name, params }'
}

[[ $# -gt 0 ]] || { echo "usage: $0 module.ko..." >&2; exit 2; }
version=$(sed -nf "$root/kernel/linux/version.sed" "$root/CMakeLists.txt")
failed=0
for ko in "$@"; do
  module=$(basename "$ko" .ko)
  want=$(expected "$module") || { echo "$ko: not one of our modules" >&2; exit 2; }
  # filename and vermagic depend on where and for which kernel it was built,
  # srcversion (modpost's, with a version) on the sources.
  got=$("$modinfo" "$ko" | grep -v -e '^filename:' -e '^vermagic:' -e '^srcversion:' |
    sed -E 's/^([a-z_]+):[[:space:]]*/\1:/')
  if [[ $got == "$want" ]]; then
    echo "check-modinfo: $module ok"
  else
    echo "check-modinfo: $module metadata differs (- wanted, + found):" >&2
    diff <(echo "$want") <(echo "$got") >&2 || true
    failed=1
  fi
done
exit $failed
