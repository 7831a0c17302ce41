#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Prints on standard output what a module's definition header (<module>_def.h
# in the module's folder) declares, as a user of the module sees it: a line
# "name <module>", a line "license <licence>", then one line
# "param <name> <type> <mode> <default>" per parameter in declaration order.
# A tristate shows as the bool it is declared as; defaults show as numbers.
# Usage: kernel/module-params.sh vorit_recv
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[[ $# -eq 1 ]] || { echo "usage: $0 module" >&2; exit 2; }
defs=("$root"/*/"$1"_def.h)
[[ -f ${defs[0]} ]] || { echo "$0: no definition header for $1" >&2; exit 2; }

# The preprocessor expands the rows as the compilers do, one row after each @.
cpp -P - <<EOF_ | tr '@' '\n' | awk '
  NR == 1 { split($0, s, "\""); print "name " s[2]; print "license " s[4]; next }
  NF == 4 {
    type = $2 == "tristate" ? "bool" : $2
    value = $4 == "true" ? 1 : $4 == "false" ? 0 : $4
    print "param " $1 " " type " " $3 " " value
    next
  }
  NF { print "module-params.sh: unreadable row: " $0 > "/dev/stderr"; exit 1 }'
#include "${defs[0]}"
#define VK_ROW(name, kind, perm, value) @name kind perm value
VK_MODULE_NAME VK_MODULE_LICENSE
VK_MODULE_PARAMS(VK_ROW)
EOF_
