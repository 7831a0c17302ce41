#!/usr/bin/env bash
# Fails when a C or C++ source of the project is not clang-formatted.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -co --exclude-standard -- '*.c' '*.h' '*.cpp' '*.hpp' |
  xargs -r clang-format --dry-run -Werror
