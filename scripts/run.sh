#!/usr/bin/env bash
# Installs what is missing, builds the program and runs it.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

install_packages core
configure run -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCLIPSTOCK_BENCH=OFF -DCLIPSTOCK_BACKENDS=
build run
# Until the window exists: the scanner over a sample text.
echo "今日两市放量，平安银行、万科Ａ领涨，东方通信涨停。" | "$ROOT/build/run/tools/clipstock-scan/clipstock-scan"
