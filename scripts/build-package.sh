#!/usr/bin/env bash
# Installs what is missing and makes the Debian package of the Linux program:
# build/run/clipstock_<version>_<arch>.deb (install it with apt-get install ./clipstock_*.deb).
set -euo pipefail
. "$(dirname "$0")/lib.sh"

install_packages build build-linux package
configure_run_build
cmake --build "$ROOT/build/run" --parallel "$JOBS"
rm -f "$ROOT"/build/run/clipstock_*.deb
(cd "$ROOT/build/run" && cpack -G DEB >cpack.log) || { cat "$ROOT/build/run/cpack.log" >&2; exit 1; }
ls "$ROOT"/build/run/clipstock_*.deb
