#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Prints those of a kernel's C flags that the C++ compiler takes silently:
# every kernel adds options of its own, some of them C-only, and one that
# g++ warns about must not reach a C++ build that treats warnings as errors.
# The answer is kept in CACHE, keyed on the compiler and the flags, so that
# a build tree probes once.
# Usage: kernel/linux/cxx-flags.sh CACHE CXX FLAG...
set -euo pipefail
cache=$1 cxx=$2
shift 2
key=$(echo "$cxx $*" | sha256sum | cut -c1-16)
if [[ -f $cache ]] && [[ $(head -n 1 "$cache") == "$key" ]]; then
  tail -n +2 "$cache"
  exit 0
fi

# The module code is C++20: a missing cross g++, or an older one, is said
# before anything compiles.
command -v "$cxx" >/dev/null || {
  # The kernel's gcc, of the same prefix, may be missing too: a wrong
  # CROSS_COMPILE rather than a toolchain without C++.
  cc=${cxx%g++}gcc
  if [[ $cc != "$cxx" ]] && ! command -v "$cc" >/dev/null; then
    echo "cxx-flags.sh: no C compiler '$cc' and no C++ compiler '$cxx': is CROSS_COMPILE" >&2
    echo "  the prefix of the kernel's toolchain? Give it (CROSS_COMPILE=mipsel-linux-gnu-" >&2
    echo "  for Debian's gcc-mipsel-linux-gnu and g++-mipsel-linux-gnu)." >&2
  else
    echo "cxx-flags.sh: no C++ compiler '$cxx' for the modules' C++ code." >&2
    echo "  Install the cross g++ of the kernel's toolchain (Debian: g++-mipsel-linux-gnu)," >&2
    echo "  or give CROSS_COMPILE= the prefix of a toolchain that has one." >&2
  fi
  exit 1
}
if ! said=$(LC_ALL=C "$cxx" -std=c++20 -fsyntax-only -x c++ - </dev/null 2>&1); then
  echo "cxx-flags.sh: '$cxx' does not compile C++20 (-std=c++20), which the modules' code is:" >&2
  head -n 4 <<<"$said" | sed 's/^/  /' >&2
  echo "  The modules need a cross g++ of GCC 10 or later: give CROSS_COMPILE= its prefix." >&2
  exit 1
fi

probe() {
  LC_ALL=C "$cxx" "$@" -x c++ -c -o /dev/null - </dev/null 2>&1 || true
}
flags=("$@")
# Each diagnostic names the option it refuses ('-std=gnu11' is valid for
# C/ObjC but not for C++; '-Werror=' argument '-Werror=designated-init' is
# not valid for C++): drop what is named and ask again until none is.
for _ in 1 2 3; do
  said=$(probe "${flags[@]}")
  [[ -n $said ]] || break
  mapfile -t refused < <(grep -oE "'-[^']+'" <<<"$said" | tr -d "'" | sort -u)
  kept=()
  for f in "${flags[@]}"; do
    printf '%s\n' "${refused[@]}" | grep -qxF -- "$f" || kept+=("$f")
  done
  if [[ ${#kept[@]} -eq ${#flags[@]} ]]; then
    echo "cxx-flags.sh: $cxx complains about the kernel's flags:" >&2
    echo "$said" >&2
    exit 1
  fi
  flags=("${kept[@]}")
done
said=$(probe "${flags[@]}")
if [[ -n $said ]]; then
  echo "cxx-flags.sh: $cxx still complains about the kernel's flags:" >&2
  echo "$said" >&2
  exit 1
fi
mkdir -p "$(dirname "$cache")"
printf '%s\n%s\n' "$key" "${flags[*]}" >"$cache.tmp"
mv "$cache.tmp" "$cache"
echo "${flags[*]}"
