#!/usr/bin/env bash
# Installs what is missing, builds the Linux program and starts it; its arguments go to the
# program (for example -platform offscreen, or --help).
set -euo pipefail
. "$(dirname "$0")/lib.sh"

install_packages build build-linux run
configure_run_build
cmake --build "$ROOT/build/run" --parallel "$JOBS" --target clipstock
# Under a Wayland session the program runs on XWayland unless QT_QPA_PLATFORM says otherwise.
exec "$ROOT/build/run/ui/clipstock" "$@"
