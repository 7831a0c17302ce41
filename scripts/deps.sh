#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Installs the Debian packages a stage needs, only those not yet present.
# Usage: scripts/deps.sh host|clang|cross|target ...
set -euo pipefail

declare -A groups=(
  [docs]="groff-base"
  [host]="cmake make g++ libgtest-dev libgmock-dev libbenchmark-dev clang-format"
  [clang]="clang libclang-rt-14-dev"
  [cross]="gcc-mipsel-linux-gnu g++-mipsel-linux-gnu qemu-user-static gcc-12-source"
  [target]="gcc-mipsel-linux-gnu g++-mipsel-linux-gnu qemu-system-mips linux-source-6.1 linux-source-6.12 flex bison bc cpio kmod xz-utils make"
)

want=()
for group in "$@"; do
  [[ -n "${groups[$group]+x}" ]] || { echo "deps.sh: unknown group $group" >&2; exit 2; }
  for pkg in ${groups[$group]}; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || want+=("$pkg")
  done
done
[[ ${#want[@]} -eq 0 ]] && exit 0

sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
echo "deps.sh: installing ${want[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${want[@]}"
