#!/usr/bin/env bash
# Installs what is missing, builds the Linux program and starts it.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

install_packages core qt
configure run -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCLIPSTOCK_BENCH=OFF -DCLIPSTOCK_BACKENDS=qt
cmake --build "$ROOT/build/run" --parallel "$JOBS" --target clipstock
# Under a Wayland session the program runs on XWayland unless QT_QPA_PLATFORM says otherwise.
exec "$ROOT/build/run/ui/clipstock"
