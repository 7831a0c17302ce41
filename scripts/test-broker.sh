#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-only
# The broker stage: the pipelines of docs/vorit-ir.md through Debian's
# mosquitto and its clients, over vorit-ir serve on the simulated devices
# (tests/service/broker_test.py); its figures go to standard output.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh host broker
scripts/build-host.sh plain >/dev/null
echo "== broker pipelines (mosquitto)"
# A stage that hangs fails within minutes, not at the CI limit.
timeout --kill-after=10 900 python3 tests/service/broker_test.py build/plain
