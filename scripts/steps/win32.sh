# The Windows program: cross-built with mingw-w64, its tests run under Wine in one session
# (an Xvfb display, a prefix inside the build directory, a persistent wineserver) that is
# stopped after the tests, whether they pass or not.
configure win32 -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCLIPSTOCK_WERROR=ON -DCLIPSTOCK_BENCH=OFF -DCLIPSTOCK_BACKENDS=win32
build win32
(
  . "$ROOT/scripts/wine-session.sh"
  trap wine_session_stop EXIT
  wine_session_start "$ROOT/build/win32/wine"
  # The host build runs the core's tests; here, what only Windows has.
  run_ctest win32 -L win32
)
# The zip for users: the program and its read-me.
"$ROOT/tests/package/test_zip.sh" "$ROOT/build/win32"
