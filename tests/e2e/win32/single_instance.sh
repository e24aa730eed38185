#!/usr/bin/env bash
# One Clipstock.exe per user, end to end: while one runs (monitoring, with a line listed),
# another program's window is in front; starting Clipstock.exe again ends that second start at
# once (status 0) and brings the first one's window to the front, from the shown state and from
# the tray; the first keeps monitoring, and nothing else changes.
#
#   single_instance.sh CLIPSTOCK.EXE [SESSION-DIR]
# Runs in the Wine session of scripts/wine-session.sh, or starts one in SESSION-DIR.
set -euo pipefail
exe=$1
here=$(cd "$(dirname "$0")" && pwd)

. "$here/driving.sh"
join_wine_session "${2:-$PWD/wine}"

clipboard_empty() { [ -z "$(clipboard)" ]; }
caption_is() { [ "$(xdotool getwindowname "$window")" = "$1" ]; }
mapped() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
unmapped() { ! mapped "$1"; }
focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
windows_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | wc -l; }
click() { # click X Y: a left click at a point of the first window's client area (96 DPI)
  xdotool mousemove --sync $((X + dx + $1)) $((Y + dy + $2)) click 1
}

"$WINE64" "$exe" &
end_on_exit $!
first=$!
window=$(timeout 60 xdotool search --sync --name '^剪贴板中股票代码监视$' | head -n1) || fail "the window did not appear"
eval "$(xdotool getwindowgeometry --shell "$window")"
dx=$(((WIDTH - 323) / 2))
dy=$((HEIGHT - 276 - dx))
click 271 20 # Button1: monitoring
wait_for 5000 caption_is "剪贴板监视中……" || fail "monitoring did not start"
printf "%s" "今日关注：平安银行" | xclip -quiet -selection clipboard -i >/dev/null 2>&1 &
end_on_exit $!
wait_for 1000 clipboard >/dev/null || fail "the copy never reached the clipboard"
wait_for 2000 clipboard_empty || fail "the first program did not take the copy"

# Another program, in front: the user clicks into its window.
"$WINE64" notepad &
end_on_exit $!
other=$(timeout 30 xdotool search --sync --onlyvisible --classname '^notepad.exe$' | head -n1) || fail "no notepad window"
xdotool windowmove "$other" 0 0 2>/dev/null || true

second_start() { # second_start STATE: starts Clipstock.exe again; it must hand over and end
  xdotool mousemove --window "$other" 40 60 click 1
  wait_for 5000 focused "$other" || fail "$1: the other program did not come to the front"
  local started status
  started=$(now_ms)
  status=0
  timeout 30 "$WINE64" "$exe" || status=$?
  [ "$status" -eq 0 ] || fail "$1: the second start ended with status $status"
  kill -0 "$first" 2>/dev/null || fail "$1: the first program ended"
  wait_for 5000 mapped "$window" || fail "$1: the first window is not on screen"
  wait_for 5000 focused "$window" || fail "$1: the first window is not in front ($(xdotool getwindowfocus))"
  [ "$(windows_named '剪贴板监视中……')" -eq 1 ] || fail "$1: not one window"
  caption_is "剪贴板监视中……" || fail "$1: monitoring stopped"
  echo "$1: the second start handed over and ended in $(($(now_ms) - started)) ms"
}

second_start "shown"

click 274 255 # Button2: hide to the tray
wait_for 5000 unmapped "$window" || fail "the window did not hide"
second_start "hidden in the tray"

# Still monitoring, and the line from before is there with the new one.
printf "%s" "国农科技" | xclip -quiet -selection clipboard -i >/dev/null 2>&1 &
end_on_exit $!
wait_for 1000 clipboard >/dev/null || fail "the second copy never reached the clipboard"
wait_for 2000 clipboard_empty || fail "the first program did not take the second copy"
eval "$(xdotool getwindowgeometry --shell "$window")"
click 271 20 # pause, so that the memo's text can be copied
wait_for 5000 caption_is "剪贴板中股票代码监视" || fail "monitoring did not pause"
click 100 100
xdotool key --clearmodifiers ctrl+Home ctrl+shift+End ctrl+c
memo_copied() { clipboard | grep -q .; }
wait_for 3000 memo_copied || fail "copying the memo's text put nothing on the clipboard"
expected=$(printf '%s\n%s' "股票：平安银行       代码： 000001" "股票：国农科技       代码： 000004")
[ "$(clipboard | tr -d '\r')" = "$expected" ] || fail "the memo holds [$(clipboard)]"
xdotool key --clearmodifiers alt+F4
echo "PASS"
