#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Installs the Debian packages a stage needs, only those not yet present.
# Prints nothing on standard output (its messages and apt's go to standard
# error), so that scripts which hand a result there can call it.
# Usage: scripts/deps.sh host|clang|cross|target|kheaders|docs|web|broker ...
set -euo pipefail
kernels=$(sed 's/^/linux-source-/' "$(dirname "$0")/../tests/target/kernel-versions.txt")

declare -A groups=(
  [docs]="groff-base"
  # busybox: the router's shell, which the init script's test runs it with.
  [host]="cmake make g++ libgtest-dev libgmock-dev libbenchmark-dev clang-format busybox"
  [clang]="clang libclang-rt-14-dev"
  # The build machine's own kernel headers: a KDIR the Makefile must refuse.
  [kheaders]="linux-headers-amd64"
  [cross]="gcc-mipsel-linux-gnu g++-mipsel-linux-gnu qemu-user-static gcc-12-source"
  # The web remote's stage: a real web server and a real headless browser.
  [web]="python3 lighttpd chromium chromium-driver python3-selenium"
  # The broker stage: a real MQTT broker and its command-line clients.
  [broker]="python3 mosquitto mosquitto-clients"
  # bzip2: BusyBox's source tarball, for the router guest's shell.
  [target]="gcc-mipsel-linux-gnu g++-mipsel-linux-gnu qemu-system-mips $kernels flex bison bc cpio kmod xz-utils bzip2 make"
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
echo "deps.sh: installing ${want[*]}" >&2
$sudo apt-get update -qq >&2
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${want[@]}" >&2
