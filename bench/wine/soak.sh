#!/usr/bin/env bash
# The soak of the Windows program under Wine (see soak.py): 5 minutes at 10 copies a second
# against Clipstock.exe, memory sampled, the area checked against the per-row algorithm.
#
#   bench/wine/soak.sh [SECONDS] [COPIES-PER-SECOND]
# Cross-builds the program first (scripts/build-windows.sh) when build/windows has none, and
# runs it in its own Wine session (scripts/wine-session.sh) in build/wine-soak.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
exe="$ROOT/build/windows/ui/Clipstock.exe"
[ -f "$exe" ] || "$ROOT/scripts/build-windows.sh"
. "$ROOT/scripts/lib.sh"
install_packages test-windows
. "$ROOT/scripts/wine-session.sh"
trap wine_session_stop EXIT
wine_session_start "$ROOT/build/wine-soak"
python3 "$ROOT/bench/wine/soak.py" "$exe" "$@"
