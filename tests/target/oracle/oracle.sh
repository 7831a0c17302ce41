#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# The kernel's own infrared encoders and decoders as an oracle: boots the
# oracle guest (the timing kernel with rc-core, every decoder and
# rc-loopback) and prints, one line each, what the kernel made of each line
# of the input.
# Usage: tests/target/oracle/oracle.sh encode|decode FILE [VERSION]
#   encode: FILE holds "PROTOCOL SCANCODE" lines (the kernel's names,
#           "rc-6-mce 0x800f0412"); prints "PROTOCOL SCANCODE +889 -889 ...",
#           the kernel's train (the space after the frame left out), or
#           "PROTOCOL SCANCODE refused"
#   decode: FILE holds one raw train a line ("+9000 -4500 +560 ...", pulse
#           first); prints "LINE: PROTOCOL SCANCODE [toggle] [repeat]" for
#           each frame the kernel's decoders reported, or "LINE: none"
#   VERSION: a version of kernel-versions.txt (default: its first)
# Lines starting with # are skipped. The guest's console is in
# build/target/VERSION-oracle/console.log.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
command=${1-}
file=${2-}
version=${3:-$(head -n 1 "$here/../kernel-versions.txt")}
if [[ $command != encode && $command != decode ]] || [[ ! -f $file ]]; then
  echo "usage: oracle.sh encode|decode FILE [VERSION]" >&2
  exit 2
fi
file=$(cd "$(dirname "$file")" && pwd)/$(basename "$file")
log=$root/build/target/$version-oracle/console.log
# run.sh builds the program with the guest's own; the name it runs under
# is the command.
if ! VORIT_GUEST_FILES="/bin/oracle-$command=$root/build/target/guest/oracle /oracle.in=$file" \
  VORIT_GUEST_RUN=/bin/oracle-$command "$here/../run.sh" run "$version" oracle >"$log.run" 2>&1; then
  tail -n 20 "$log.run" >&2
  echo "oracle.sh: the guest run failed (whole output: $log.run)" >&2
  exit 1
fi
sed -n 's/^oracle: //p' "$log"
