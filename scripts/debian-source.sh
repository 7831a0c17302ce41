#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Fetches (once, cached) a source package of this Debian release from the
# Debian archive the host already uses, and prints the folder that holds it
# (its .dsc and tarballs). Messages go to standard error.
# Usage: scripts/debian-source.sh PACKAGE
#
# Cache: ${VORIT_CACHE:-/var/cache/vorit}/PACKAGE-src, kept until removed;
# no network once there. The package is fetched with apt state of its own:
# the host's package configuration stays as it is.
set -euo pipefail
[[ $# -eq 1 ]] || { echo "usage: $0 PACKAGE" >&2; exit 2; }
package=$1
cache=${VORIT_CACHE:-/var/cache/vorit}
src=$cache/$package-src
mkdir -p "$cache"
exec 9>"$src.lock"
flock 9
if [[ ! -f $src/.done ]]; then
  rm -rf "$src"
  mkdir -p "$src/apt/lists/partial" "$src/apt/cache/archives/partial"
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  apt-get indextargets --format '$(ORIGIN) $(REPO_URI) $(RELEASE) $(COMPONENT)' |
    awk -v r="$codename" '$1 == "Debian" && $3 == r && $4 == "main" {
      print "deb-src", $2, r, "main" }' | sort -u >"$src/sources.list"
  [[ -s $src/sources.list ]] || {
    echo "debian-source.sh: the host's apt sources name no Debian $codename main" >&2
    exit 1
  }
  apt=(-o "Dir::Etc::SourceList=$src/sources.list" -o Dir::Etc::SourceParts=/dev/null
       -o "Dir::State::Lists=$src/apt/lists" -o "Dir::Cache=$src/apt/cache"
       -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
  echo "debian-source.sh: fetching the $package source package" >&2
  apt-get -qq "${apt[@]}" update >&2
  (cd "$src" && apt-get -qq "${apt[@]}" source --download-only "$package") >&2
  rm -rf "$src/apt"
  touch "$src/.done"
fi
echo "$src"
