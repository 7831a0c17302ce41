#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Fails when a module object has constructors or unwind tables: the kernel's
# module loader runs no constructors and unwinds nothing, so an object that
# needs either must not build, on the host as for the kernel.
# Usage: kernel/check-sections.sh [--sanitized] OBJECT...
#   --sanitized: the sanitizers' own constructors (sections with a priority,
#   which our code never gives) are allowed; host sanitizer builds only.
set -euo pipefail
readelf=${READELF:-readelf}
bad='init_array(\.[0-9]+)?|ctors(\.[0-9]+)?|eh_frame'
if [[ ${1-} == --sanitized ]]; then
  bad='init_array|ctors|eh_frame'
  shift
fi
status=0
for obj in "$@"; do
  if found=$("$readelf" -SW "$obj" | grep -E "\] \.($bad) "); then
    echo "$obj: constructors or unwind tables, which a module cannot have:" >&2
    echo "$found" >&2
    status=1
  fi
done
exit $status
