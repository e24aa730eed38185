#!/usr/bin/env bash
# Installs what is missing and cross-builds the Windows program: build/windows/ui/Clipstock.exe,
# one static executable that runs on Windows 10 and 11 as it is.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

install_packages core win32
configure windows -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_TESTING=OFF -DCLIPSTOCK_BENCH=OFF -DCLIPSTOCK_BACKENDS=win32
cmake --build "$ROOT/build/windows" --parallel "$JOBS" --target clipstock_win32
x86_64-w64-mingw32-strip "$ROOT/build/windows/ui/Clipstock.exe"
echo "Built $ROOT/build/windows/ui/Clipstock.exe"
