#!/usr/bin/env bash
# Checks the metadata of built modules against what loaders and users rely
# on: name, licence, no dependencies, and the parameters with their declared
# types, in declaration order and without descriptions. Anything else in the
# metadata (an alias, a description, an extra parameter) is a mismatch too.
# Usage: kernel/linux/check-modinfo.sh vorit_recv.ko vorit_send.ko
set -euo pipefail
modinfo=$(command -v modinfo || echo /sbin/modinfo)

expected() {
  case $1 in
    vorit_recv) printf '%s\n' license:GPL depends: name:vorit_recv \
      parm:debug:bool parm:sense:bool parm:gpio_in_pin:int ;;
    vorit_send) printf '%s\n' license:GPL depends: name:vorit_send \
      parm:debug:bool parm:invert:bool parm:gpio_out_pin:int \
      parm:softcarrier:bool parm:clocked_carrier:bool ;;
    *) return 1 ;;
  esac
}

[[ $# -gt 0 ]] || { echo "usage: $0 module.ko..." >&2; exit 2; }
failed=0
for ko in "$@"; do
  module=$(basename "$ko" .ko)
  want=$(expected "$module") || { echo "$ko: not one of our modules" >&2; exit 2; }
  # filename and vermagic depend on where and for which kernel it was built.
  got=$("$modinfo" "$ko" | grep -v -e '^filename:' -e '^vermagic:' |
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
