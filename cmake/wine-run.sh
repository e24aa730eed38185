#!/usr/bin/env bash
# Runs one Windows executable under Wine: the emulator of the cross build's tests.
#
# Inside a session of scripts/wine-session.sh (CLIPSTOCK_WINE_SESSION set) it uses that
# session's prefix, display and wineserver. Run on its own (ctest by hand, without a session)
# it starts a session for this one run and stops it afterwards.
set -euo pipefail
if [ -z "${CLIPSTOCK_WINE_SESSION:-}" ]; then
  . "$(dirname "$0")/../scripts/wine-session.sh"
  dir=${CLIPSTOCK_WINE_DIR:-$PWD/wine}
  mkdir -p "$dir"
  exec 9>"$dir.lock"
  flock 9  # one session at a time in a prefix
  wine_session_start "$dir"
  trap wine_session_stop EXIT
  "$WINE64" "$@"
  exit $?
fi
exec "${WINE64:-/usr/lib/wine/wine64}" "$@"
