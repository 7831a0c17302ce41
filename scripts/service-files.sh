#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Prints the mode and path of each file that etc/ installs for running
# vorit-ir as a service, for the install checks' listings.
# Usage: scripts/service-files.sh ETC PREFIX
#   ETC: the configuration folder's path in the tree (etc, for PREFIX=/usr)
#   PREFIX: the prefix's path in the tree, with its slash (usr/), or empty
set -euo pipefail
etc=$1 prefix=$2
echo "755 $etc/init.d/vorit-ir"
echo "644 $etc/vorit-ir.conf"
echo "644 $etc/vorit-ir/map"
echo "644 $etc/modprobe.d/vorit.conf"
echo "644 ${prefix}lib/udev/rules.d/60-vorit.rules"
echo "644 ${prefix}lib/sysusers.d/vorit.conf"
echo "644 ${prefix}share/vorit/mdev-vorit.conf"
