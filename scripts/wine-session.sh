# A Wine session for the Windows build's tests: an Xvfb display, a Wine prefix and a
# persistent wineserver, shared by every test of one ctest run. Source it, then
#   wine_session_start DIR   prefix in DIR/prefix; exports WINEPREFIX, DISPLAY, WINE64, ...
#   wine_session_stop        ends every Wine process of the prefix, the wineserver and Xvfb
# The prefix is made once (wineboot -i) and reused by later sessions in the same DIR.

WINE64=${WINE64:-/usr/lib/wine/wine64}
WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver64}
[ -x "$WINESERVER" ] || WINESERVER=$(command -v wineserver)
_wine_xvfb_pid=

wine_session_start() {
  local dir fifo display
  mkdir -p "$1"
  dir=$(cd "$1" && pwd)
  export WINEPREFIX="$dir/prefix" WINEDEBUG=-all WINEARCH=win64 WINE64 WINELOADER="$WINE64"
  # No Gecko or Mono installer dialogs while the prefix is made.
  export WINEDLLOVERRIDES="mscoree,mshtml="

  fifo="$dir/displayfd"
  rm -f "$fifo"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >"$dir/xvfb.log" 2>&1 &
  _wine_xvfb_pid=$!
  read -r -t 30 display <"$fifo"
  rm -f "$fifo"
  export DISPLAY=":$display"

  mkdir -p "$WINEPREFIX"
  "$WINESERVER" -p
  "$WINE64" wineboot -i >"$dir/wineboot.log" 2>&1
  # There is no window manager on this display: Wine places the windows itself, and does not
  # wait for a manager to confirm that a window was hidden.
  "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >>"$dir/wineboot.log" 2>&1
  # Wine's Tahoma has no Chinese characters; Windows' Tahoma falls back to a Chinese font
  # through the system's font link. The same here, to the Chinese font that the Windows tests'
  # packages install (fonts-wqy-microhei), so that Chinese captions are drawn, not boxes.
  "$WINE64" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v Tahoma \
    /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f >>"$dir/wineboot.log" 2>&1
  # The desktop process that wineboot started read the setting before it was made: start over.
  "$WINESERVER" -k
  "$WINESERVER" -w
  "$WINESERVER" -p
  # The services and the desktop start now, and stay: started by a test instead, they would
  # hold that test's output open after it ends.
  "$WINE64" wineboot >>"$dir/wineboot.log" 2>&1
  export CLIPSTOCK_WINE_SESSION=1
}

wine_session_stop() {
  if [ -n "${WINEPREFIX:-}" ]; then
    "$WINESERVER" -k 2>/dev/null || true
    "$WINESERVER" -w 2>/dev/null || true
  fi
  if [ -n "$_wine_xvfb_pid" ]; then
    kill "$_wine_xvfb_pid" 2>/dev/null || true
    wait "$_wine_xvfb_pid" 2>/dev/null || true
    _wine_xvfb_pid=
  fi
  unset CLIPSTOCK_WINE_SESSION
}
