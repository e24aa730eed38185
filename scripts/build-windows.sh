#!/usr/bin/env bash
# Installs what is missing and cross-builds the Windows program: build/windows/ui/Clipstock.exe,
# one static executable that runs on Windows 7 SP1, 8.1, 10 and 11 as it is, and the zip to
# hand to users, build/windows/Clipstock-<version>-windows-x64.zip (the program, its read-me and LICENSE.txt).
set -euo pipefail
. "$(dirname "$0")/lib.sh"

install_packages build build-windows
configure windows -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_TESTING=OFF -DCLIPSTOCK_BENCH=OFF -DCLIPSTOCK_BACKENDS=win32
cmake --build "$ROOT/build/windows" --parallel "$JOBS" --target clipstock_win32
x86_64-w64-mingw32-strip "$ROOT/build/windows/ui/Clipstock.exe"
(cd "$ROOT/build/windows" && cpack -G ZIP >cpack.log) || { cat "$ROOT/build/windows/cpack.log" >&2; exit 1; }
echo "Built $ROOT/build/windows/ui/Clipstock.exe and $(ls "$ROOT"/build/windows/Clipstock-*-windows-x64.zip)"
