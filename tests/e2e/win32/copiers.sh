#!/usr/bin/env bash
# Clipstock.exe against other programs' copies, made by a copier written for the test
# (copier.cpp). A copy marked secret before the program starts is still there after start-up
# and after ticks. A copier that offers its text by delayed rendering and renders it 5 s after
# the program asks, or never: meanwhile a click on Button1 takes effect within 300 ms (the
# window's caption changes), one error report comes after 2 s, and the copy is not emptied
# unread; a copy rendered late is listed once the report is dismissed; with a copier that never
# renders, the next copy is read once that copier has ended, and the program ends at once.
#
#   copiers.sh CLIPSTOCK.EXE COPIER.EXE [SESSION-DIR]
# Runs in the Wine session of scripts/wine-session.sh, or starts one in SESSION-DIR.
set -euo pipefail
exe=$1
copier_exe=$2
here=$(cd "$(dirname "$0")" && pwd)

. "$here/driving.sh"
session_dir=${3:-$PWD/wine}
join_wine_session "$session_dir"
log_dir="$session_dir/copiers"  # what each copier said
mkdir -p "$log_dir"

# copy NAME WHEN TEXT [secret]: the copier NAME offers TEXT (WHEN: as copier.exe takes it).
copy() {
  "$WINE64" "$copier_exe" "$2" "$3" ${4:+"$4"} >"$log_dir/$1.log" 2>/dev/null </dev/null &
  copier=$!
  end_on_exit "$copier"
  wait_for 10000 says "$1" offered || fail "$1: the copier did not copy"
}
said() { tr -d "\r" <"$log_dir/$1.log" | grep -c "^$2\$" || true; }  # Wine writes line ends as CR LF
says() { [ "$(said "$1" "$2")" -ge 1 ]; }
secret_kept() { # secret_kept WHEN
  [ "$(said secret emptied)" -eq 0 ] && [ "$(clipboard)" = "hunter2 平安银行" ] || fail "$1, the secret copy is gone"
}

copy secret now "hunter2 平安银行" secret
"$WINE64" "$exe" &
program=$!
end_on_exit "$program"
window=$(timeout 60 xdotool search --sync --name '^剪贴板中股票代码监视$' | head -n1) || fail "the window did not appear"
eval "$(xdotool getwindowgeometry --shell "$window")"
dx=$(((WIDTH - 323) / 2))
dy=$((HEIGHT - 276 - dx))
# click X Y: a left click at a point of the client area (96 DPI). Not --sync: that waits for a
# motion, and there is none when the pointer is already there.
click() { xdotool mousemove $((X + dx + $1)) $((Y + dy + $2)) click 1; }
caption_is() { [ "$(xdotool getwindowname "$window")" = "$1" ]; }
idle="剪贴板中股票代码监视"
monitoring="剪贴板监视中……"
reports() { xdotool search --onlyvisible --name '^Clipstock$' 2>/dev/null | wc -l; }
has_report() { [ "$(reports)" -ge 1 ]; }
no_report() { [ "$(reports)" -eq 0 ]; }

# press_button1 CAPTION: clicks Button1 and prints how long the window took to show CAPTION.
press_button1() {
  local started=$(now_ms)
  click 271 20
  local deadline=$((started + 5000))
  until caption_is "$1"; do
    [ "$(now_ms)" -lt "$deadline" ] || fail "the click on Button1 did not show [$1]"
    sleep 0.01
  done
  echo $(($(now_ms) - started))
}
responsive() { # responsive WHAT: pauses and resumes with Button1, each within 300 ms
  local paused resumed
  paused=$(press_button1 "$idle")
  resumed=$(press_button1 "$monitoring")
  echo "$1: Button1 took effect in $paused ms (pause) and $resumed ms (monitoring again)"
  [ "$paused" -le 300 ] && [ "$resumed" -le 300 ] || fail "$1: the window did not answer within 300 ms"
}

# offer NAME DELAY TEXT: the copier NAME offers TEXT and renders it DELAY ms after it is asked;
# sets `asked` to the time at which the program asked for it.
offer() {
  copy "$@"
  wait_for 2000 says "$1" asked || fail "$1: the program did not ask for the copy"
  asked=$(now_ms)
}

# one_report NAME ASKED: exactly one report comes, 2 to 3 s after the program asked, and stays
# the only one; it is dismissed.
one_report() {
  wait_for 4000 has_report || fail "$1: no report"
  local after=$(($(now_ms) - $2))
  echo "$1: the report came $after ms after the program asked"
  [ "$after" -ge 1950 ] && [ "$after" -le 3000 ] || fail "$1: the report came after $after ms, not after 2 s"
  sleep 1.2  # two more ticks
  [ "$(reports)" -eq 1 ] || fail "$1: $(reports) reports"
  xdotool key Return  # the report has the focus
  wait_for 2000 no_report || fail "$1: the report did not go"
}

secret_kept "after start-up"
echo "with no copier waited on: Button1 took effect in $(press_button1 "$monitoring") ms"
sleep 1.2  # two ticks
secret_kept "while monitoring"

# A copier that renders 5 s after it is asked.
offer slow 5000 "今日关注：平安银行"
sleep 1.5
responsive "during the render"
one_report slow "$asked"
[ "$(said slow emptied)" -eq 0 ] || fail "the copy was emptied unread"
wait_for 4000 says slow rendered || fail "the copier did not render"
wait_for 2000 says slow emptied || fail "the copy rendered late was not emptied after it was read"
[ "$(said slow asked)" -eq 1 ] || fail "the program asked $(said slow asked) times: a second read while one was in flight"
# memo_is TEXT: paused, Memo1's text copied with the keyboard as a user copies it is TEXT (its
# lines joined by LF);
# then monitoring again, which empties that copy.
clipboard_empty() { [ -z "$(clipboard)" ]; }
memo_is() {
  press_button1 "$idle" >/dev/null
  click 100 100  # into Memo1
  xdotool key --clearmodifiers ctrl+Home ctrl+shift+End ctrl+c
  memo_copied() { clipboard | grep -q .; }
  wait_for 3000 memo_copied || fail "copying the memo's text put nothing on the clipboard"
  local held
  held=$(clipboard | tr -d "\r")  # line ends as the copy gave them, CR LF or LF
  [ "$held" = "$1" ] || fail "the memo holds [$held], expected [$1]"
  press_button1 "$monitoring" >/dev/null
  wait_for 2000 clipboard_empty || fail "the memo's copy was not emptied"
}
line_of_000001="股票：平安银行       代码： 000001"
memo_is "$line_of_000001"

# A copier that never renders: its window hangs when asked.
offer hung never "国农科技"
sleep 1.5
responsive "with a hung copier"
one_report hung "$asked"
responsive "after the report"
[ "$(said hung emptied)" -eq 0 ] || fail "the hung copier's copy was emptied unread"
[ "$(said hung asked)" -eq 1 ] || fail "the program asked the hung copier $(said hung asked) times"
# Once the hung copier is ended, the clipboard is free again: the next copy is listed and emptied.
kill "$copier"
# xclip serves its copy until another program takes the clipboard: here, the program emptying it.
printf "%s" "国农科技" | xclip -quiet -selection clipboard -i >/dev/null 2>&1 &
next_copier=$!
end_on_exit "$next_copier"
taken_over() { ! kill -0 "$next_copier" 2>/dev/null; }
wait_for 3000 taken_over || fail "a copy after the hung copier was not taken from the clipboard"
wait_for 2000 clipboard_empty || fail "a copy after the hung copier was not emptied"
memo_is "$line_of_000001"$'\n'"股票：国农科技       代码： 000004"

# The window closed while the program waits on another hung copier: the program ends at once.
offer hung-at-exit never "平安银行"
closed=$(now_ms)
xdotool key --clearmodifiers alt+F4
exited() { ! kill -0 "$program" 2>/dev/null; }
wait_for 5000 exited || fail "the program did not end while the copier hung"
echo "the program ended $(($(now_ms) - closed)) ms after its window was closed, a copier hung"
echo "PASS"
