#!/usr/bin/env bash
# Clipstock.exe end to end, driven from outside as the user and the user's other programs would:
# xdotool clicks "开始监视", xclip copies a text with 平安银行 on the X11 clipboard (Wine bridges
# it to the Windows clipboard), the program empties it within a second, and after a click on
# "暂停监视" the memo's text, selected and copied with the keyboard, holds the stock's line.
# Button1's caption is really drawn, not as boxes: on screen, "暂停监视" and "开始监视" differ in
# their first two characters and are the same in their last two, which boxes (one and the same
# glyph for every character the font lacks) cannot be.
#
#   clipstock_e2e.sh CLIPSTOCK.EXE [SESSION-DIR]
# Runs in the Wine session of scripts/wine-session.sh, or starts one in SESSION-DIR.
set -euo pipefail
exe=$1
here=$(cd "$(dirname "$0")" && pwd)

. "$here/driving.sh"
join_wine_session "${2:-$PWD/wine}"

"$WINE64" "$exe" &
program=$!
end_on_exit "$program"

window=$(timeout 60 xdotool search --sync --name '^剪贴板中股票代码监视$' | head -n1) ||
  fail "the window did not appear"
eval "$(xdotool getwindowgeometry --shell "$window")"
# The X window is the client area, or the whole window with Wine's own frame around it.
dx=$(((WIDTH - 323) / 2))
dy=$((HEIGHT - 276 - dx))
click() { # click X Y: a left click at a point of the client area (96 DPI)
  xdotool mousemove --sync $((X + dx + $1)) $((Y + dy + $2)) click 1
}
caption_is() { [ "$(xdotool getwindowname "$window")" = "$1" ]; }
shots="${2:-$PWD/wine}/e2e"
mkdir -p "$shots"
# button1_halves NAME: the left and the right half of Button1 (239, 8, 64 x 25) as on screen.
button1_halves() {
  sleep 0.3  # the caption is painted after the window's title changes
  import -window root -crop 64x25+$((X + dx + 239))+$((Y + dy + 8)) +repage "$shots/$1.png"
  convert "$shots/$1.png" -crop 32x25 +repage "$shots/$1-%d.png"  # -0: the left, -1: the right
}
pixels_differing() { compare -metric AE "$shots/$1.png" "$shots/$2.png" null: 2>&1 || true; }

click 271 20  # Button1
wait_for 5000 caption_is "剪贴板监视中……" || fail "monitoring did not start: $(xdotool getwindowname "$window")"
button1_halves pause

printf "%s" "今日关注：平安银行 放量上涨" | xclip -quiet -selection clipboard -i >/dev/null 2>&1 &
copier=$!
end_on_exit "$copier"
wait_for 1000 clipboard >/dev/null || fail "the copied text never reached the clipboard"
start=$(now_ms)
clipboard_empty() { [ -z "$(clipboard)" ]; }
wait_for 1000 clipboard_empty || fail "the clipboard still holds: $(clipboard)"
echo "clipboard emptied after $(($(now_ms) - start)) ms"

click 271 20  # Button1 again: pause, so the memo's text can be copied
wait_for 5000 caption_is "剪贴板中股票代码监视" || fail "monitoring did not pause"
button1_halves start
left=$(pixels_differing pause-0 start-0)
right=$(pixels_differing pause-1 start-1)
echo "Button1's caption on screen: 暂停|开始 differ in $left pixels, 监视|监视 in $right"
[ "$left" -ge 20 ] && [ "$right" -eq 0 ] || fail "Button1's caption is not drawn with its glyphs (boxes?)"

click 100 100  # into Memo1
xdotool key --clearmodifiers ctrl+Home ctrl+shift+End ctrl+c
memo_copied() { clipboard | grep -q .; }
wait_for 3000 memo_copied || fail "copying the memo's text put nothing on the clipboard"
text=$(clipboard)
expected="股票：平安银行       代码： 000001"
[ "$text" = "$expected" ] || fail "the memo holds [$text], expected [$expected]"
echo "memo: $text"

xdotool key --clearmodifiers alt+F4
exited() { ! kill -0 "$program" 2>/dev/null; }
wait_for 10000 exited || fail "the program did not end when its window was closed"
echo "PASS"
