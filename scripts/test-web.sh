#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# The web remote's stage: the page and its CGI program behind Debian's
# lighttpd, clicked in headless Chromium, over vorit-ir serve on the
# simulated devices (tests/service/browser_test.py).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh host web
scripts/build-host.sh plain >/dev/null
echo "== web remote (lighttpd, chromium)"
# Debian's python3, where python3-selenium is.
# A stage that hangs fails within minutes, not at the CI limit.
timeout --kill-after=10 900 /usr/bin/python3 tests/service/browser_test.py build/plain
