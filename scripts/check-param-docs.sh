#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Checks that the documentation lists each module's parameters as its
# definition header declares them, in the same order, none missing or extra:
# name, type, default and mode in the table of docs/modules.md and in the
# entries of the manual page (the page whose NAME line names the module),
# and each in that page's synopsis and in the module's item of the README's
# overview.
# Usage: scripts/check-param-docs.sh (run by ctest)
set -euo pipefail
cd "$(dirname "$0")/.."

failed=0
# Compares what a document lists with what is wanted; name, type, default,
# mode a line.
compare() {
  local what=$1 want=$2 got=$3
  [[ $got == "$want" ]] && return
  echo "$what: the parameters differ from the definition header (- wanted, + found):"
  diff <(echo "$want") <(echo "$got") || true
  failed=1
}

for def in */*_def.h; do
  module=$(basename "$def" _def.h)
  rows=$(kernel/module-params.sh "$module")
  want=$(awk '$1 == "param" { print $2, $3, $5, $4 }' <<<"$rows")

  # The rows of the parameter table under the module's heading.
  got=$(awk -v heading="### $module" '
    /^#/ { inside = $0 == heading; next }
    inside && /^\| `/ {
      split($0, cell, / *\| */)
      gsub(/`/, "", cell[2]); sub(/ .*/, "", cell[4])
      print cell[2], cell[3], cell[4], cell[5]
    }' docs/modules.md)
  compare "docs/modules.md, $module" "$want" "$got"

  page=$(grep -l "(module $module)\$" man/*.4) || {
    echo "no manual page names $module"; failed=1; continue; }
  # .BR name " (type, default value[: what], mode mode)"
  got=$(sed -nE 's/^\.BR ([a-z_]+) " \(([a-z]+), default \\?(-?[0-9]+)[^,]*, mode ([0-7]+)\)"$/\1 \2 \3 \4/p' "$page")
  compare "$page" "$want" "$got"
  synopsis=$(sed -n '/^\.SH SYNOPSIS/,/^\.SH/p' "$page")
  # The module's item in the README's overview, up to the next item.
  overview=$(awk -v item="- \`$module.ko\`:" '
    index($0, item) == 1 { inside = 1; print; next }
    inside && /^(- |$)/ { exit }
    inside' README.md)
  for name in $(awk '{ print $1 }' <<<"$want"); do
    [[ $synopsis == *"$name="* ]] || { echo "$page: no $name in the synopsis"; failed=1; }
    [[ $overview == *"\`$name\`"* ]] || { echo "README.md: no $name in the overview of $module.ko"; failed=1; }
  done
done
exit $failed
