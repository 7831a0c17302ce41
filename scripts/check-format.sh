#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# Fails when a C or C++ source of the project is not clang-formatted.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -co --exclude-standard -- '*.c' '*.h' '*.cpp' '*.hpp' |
  xargs -r clang-format --dry-run -Werror
