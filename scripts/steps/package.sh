# The Debian package, made as a user makes it (scripts/build-package.sh), installed into a clean
# Debian 12 system, run there and removed again; scripts/run.sh hands its arguments to the
# program it builds (the same build); the plain CMake commands with and without Qt.
"$ROOT/scripts/build-package.sh"
"$ROOT/tests/package/test_deb.sh" "$ROOT"/build/run/clipstock_*.deb
"$ROOT/tests/scripts/test_run_sh.sh"
"$ROOT/tests/scripts/test_configure.sh"
