#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Fails where the version is repeated by hand and differs from the CMake
# project's: the newest entry of NEWS, the firmware recipe's VORIT_VERSION
# in docs/install.md, and what Kbuild reads for the modules' MODULE_VERSION.
# Usage: scripts/check-version.sh VERSION (run by ctest with the project's)
set -euo pipefail
cd "$(dirname "$0")/.."
[[ $# -eq 1 ]] || { echo "usage: $0 VERSION" >&2; exit 2; }
want=$1
status=0
check() {  # where, found
  if [[ $2 != "$want" ]]; then
    echo "check-version.sh: $1 has '${2:-nothing}', the CMake project $want" >&2
    status=1
  fi
}
check "NEWS (its newest entry)" "$(grep -m 1 -xE '[0-9]+(\.[0-9]+)+' NEWS || true)"
recipe=$(sed -n 's/^VORIT_VERSION = //p' docs/install.md)
check "docs/install.md (VORIT_VERSION)" "$recipe"
check "kernel/linux/version.sed (the modules' version)" \
  "$(sed -nf kernel/linux/version.sed CMakeLists.txt)"
[[ $status -eq 0 ]] && echo "check-version: ok ($want)"
exit $status
