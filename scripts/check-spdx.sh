#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Fails on a tracked source file without the licence line, as the kernel
# has it: the first line, or the second after a #! line, and on one with a
# second licence line, which tools may read instead. Source files: C and
# C++, shell scripts, CMake, sed scripts, Makefiles and Kbuild files,
# kernel configuration fragments and the manual pages. Lists read as data
# (sources.txt, module-flags.txt) and patches have no comment syntax of
# their own and are left out.
set -euo pipefail
cd "$(dirname "$0")/.."
line='SPDX-License-Identifier: GPL-2.0-only'
status=0
while IFS= read -r f; do
  [[ -f $f ]] || continue
  case $f in
    *.c | *.cpp | *.h | *.sh | *.cmake | */CMakeLists.txt | CMakeLists.txt | \
      *.sed | Makefile | */Makefile | *.mk | Kbuild | */Kbuild | *.config | man/*.[1-9]) ;;
    *) head -c 2 "$f" | grep -q '^#!' || continue ;;
  esac
  first=$(head -n 1 "$f")
  [[ $first == '#!'* ]] && first=$(sed -n 2p "$f")
  if [[ $first != *"$line"* ]]; then
    echo "check-spdx.sh: $f: no '$line' at the top" >&2
    status=1
  fi
  # A licence line is a comment line of its own: //, /*, # or .\"
  count=$(grep -cE '^(//|/\*|#|\.\\") *SPDX-License-Identifier:' "$f" || true)
  if [[ $count -gt 1 ]]; then
    echo "check-spdx.sh: $f: $count licence lines, keep the one at the top" >&2
    status=1
  fi
done < <(git ls-files)
[[ $status -eq 0 ]] && echo "check-spdx: ok"
exit $status
