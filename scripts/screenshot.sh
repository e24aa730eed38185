#!/usr/bin/env bash
# Makes docs/screenshot.png: the Linux program's window on a virtual X server (Xvfb with
# openbox and a tray), monitoring, after a copy of a text that names three stocks.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

install_packages build build-linux run test
configure_run_build
cmake --build "$ROOT/build/run" --parallel "$JOBS" --target clipstock
PROGRAM="$ROOT/build/run/ui/clipstock"
OUTPUT="$ROOT/docs/screenshot.png"

WORK=$(mktemp -d)
PIDS=()
cleanup() {
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do kill "${PIDS[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

exec 3>"$WORK/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 2>/dev/null &
PIDS+=($!)
exec 3>&-
until [ -s "$WORK/display" ]; do sleep 0.1; done
export DISPLAY=":$(cat "$WORK/display")" XDG_RUNTIME_DIR="$WORK" LANG=C.UTF-8
unset WAYLAND_DISPLAY QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS

openbox --sm-disable >/dev/null 2>&1 &
PIDS+=($!)
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window; do sleep 0.1; done
trayer --edge top --align right --widthtype request --height 24 --SetDockType true >/dev/null 2>&1 &
PIDS+=($!)
sleep 0.5

"$PROGRAM" >/dev/null 2>&1 &
APP=$!
PIDS+=($APP)
window=""
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --pid "$APP" --name . 2>/dev/null | while read -r w; do
    [ "$(xdotool getwindowname "$w")" = "剪贴板中股票代码监视" ] && echo "$w"; done | head -1) || true
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "the window did not appear" >&2; exit 1; }

# 开始监视, then another program copies a text.
xdotool mousemove --window "$window" 271 20 click 1
sleep 0.5
printf '今日两市放量，平安银行、万科Ａ领涨，东方通信涨停。' | xclip -quiet -i -selection clipboard &
COPIER=$!
PIDS+=($COPIER)
for _ in $(seq 30); do kill -0 "$COPIER" 2>/dev/null || break; sleep 0.1; done
sleep 0.5
xdotool mousemove 0 700  # the pointer off the window

mkdir -p "$(dirname "$OUTPUT")"
frame=$(xwininfo -children -id "$window" | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p')
import -window "$frame" "$OUTPUT"
echo "wrote ${OUTPUT#"$ROOT/"}"
