#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# check-link-map.sh MAP MEMBER=WHAT...: fails when the link that wrote the
# ld map MAP took one of the C library's archive members MEMBER (such as
# vfprintf.o), and says which of the program's own objects, calling what,
# brought it in, and through which members.
set -euo pipefail
map=$1
shift
# The map's "Archive member included" section, one "member<TAB>referrer
# (symbol)" line each: a member's name stands alone on its line when long.
pulled=$(awk '
  /^Archive member included/ { on = 1; next }
  on && /^(Discarded|Allocating|Memory)/ { exit }
  !on || NF == 0 { next }
  /^[^ \t]/ {
    member = $1
    sub(/^[^ \t]+[ \t]*/, "")
    if ($0 == "") next
  }
  { sub(/^[ \t]+/, ""); print member "\t" $0 }
' "$map")
status=0
for rule in "$@"; do
  name=${rule%%=*}
  what=${rule#*=}
  line=$(grep -m1 -F "($name)"$'\t' <<<"$pulled") ||
    continue
  # Back from the member to the first referrer of the program's own.
  chain=""
  while :; do
    member=${line%%$'\t'*}
    member=${member##*(}
    referrer=${line#*$'\t'}
    file=${referrer%% (*}
    symbol=${referrer#* (}
    chain=" -> ${symbol%)} (${member%)})$chain"
    case $file in
      */libc.a\(* | */libgcc.a\(*)
        line=$(grep -m1 -F "$file"$'\t' <<<"$pulled") || break
        ;;
      *) break ;;
    esac
  done
  echo "check-link-map.sh: $map: the program links $name ($what):" \
    "${file##*/}$chain" >&2
  status=1
done
exit $status
