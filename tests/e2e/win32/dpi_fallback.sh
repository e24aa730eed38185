#!/usr/bin/env bash
# Clipstock on Windows 7 SP1 and 8.1, which lack the per-monitor DPI functions, at a system DPI
# of 144 (150 %): the test build hides the functions from its own lookup
# (CLIPSTOCK_TEST_WITHOUT_PER_MONITOR_DPI=1 as on Windows 7, =8.1 as on 8.1, which keeps the
# monitor's DPI), and the window is laid out at the system DPI (under Wine every monitor has it).
# First Form1 in-process (its GoogleTest program) both ways, then Clipstock.exe driven from
# outside: its window has the scaled size, and a click where Button1 lies at 144 DPI starts
# monitoring.
#
#   dpi_fallback.sh DPI-FALLBACK-TEST.EXE CLIPSTOCK.EXE SESSION-DIR
# Runs in a Wine session of its own (its prefix in SESSION-DIR, made once), not the shared one:
# the system DPI is the prefix's.
set -euo pipefail
test_exe=$1
exe=$2
dir=$3
here=$(cd "$(dirname "$0")" && pwd)
DPI=144

. "$here/../../../scripts/wine-session.sh"
. "$here/driving.sh"
own_session=1  # stopped on exit

mkdir -p "$dir"
exec 9>"$dir/session.lock"
flock 9  # one session at a time in this prefix
wine_session_start "$dir"
# The system DPI is read when a process starts: set it, then start the session's processes anew.
"$WINE64" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$DPI" /f >/dev/null 2>&1
"$WINESERVER" -k
"$WINESERVER" -w
"$WINESERVER" -p
"$WINE64" wineboot >/dev/null 2>&1
CLIPSTOCK_TEST_WITHOUT_PER_MONITOR_DPI=8.1 "$WINE64" "$test_exe" || fail "Form1 with only the monitor's DPI"
export CLIPSTOCK_TEST_WITHOUT_PER_MONITOR_DPI=1
"$WINE64" "$test_exe" || fail "Form1 without the per-monitor DPI functions"

"$WINE64" "$exe" &
program=$!
end_on_exit "$program"
window=$(timeout 60 xdotool search --sync --name '^剪贴板中股票代码监视$' | head -n1) || fail "the window did not appear"
eval "$(xdotool getwindowgeometry --shell "$window")"
scaled() { echo $(($1 * DPI / 96)); }
# The X window is the client area, or the whole window with Wine's own frame around it.
dx=$(((WIDTH - $(scaled 323)) / 2))
dy=$((HEIGHT - $(scaled 276) - dx))
[ "$dx" -ge 0 ] && [ "$dx" -le 20 ] && [ "$dy" -ge 0 ] && [ "$dy" -le 60 ] ||
  fail "the window is ${WIDTH}x${HEIGHT}: not the client area 323 x 276 at $DPI DPI and a frame"
echo "window ${WIDTH}x${HEIGHT} at $DPI DPI (client $(scaled 323)x$(scaled 276))"
# Button1: 239, 8, 64 x 25 at 96 DPI; at 144 DPI its middle is outside the unscaled window.
xdotool mousemove --sync $((X + dx + $(scaled 271))) $((Y + dy + $(scaled 20))) click 1
caption_is() { [ "$(xdotool getwindowname "$window")" = "$1" ]; }
wait_for 5000 caption_is "剪贴板监视中……" || fail "the click at Button1's scaled place did not start monitoring"
xdotool key --window "$window" alt+F4 2>/dev/null || true
exited() { ! kill -0 "$program" 2>/dev/null; }
wait_for 10000 exited || fail "the program did not end when its window was closed"
echo "PASS"
