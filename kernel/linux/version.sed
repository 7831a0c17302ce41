# SPDX-License-Identifier: GPL-2.0-only
# Prints the project's version from the top-level CMakeLists.txt, its one
# place: sed -nf kernel/linux/version.sed CMakeLists.txt
s/^project(vorit VERSION \([0-9][0-9.]*\)[ )].*/\1/p
