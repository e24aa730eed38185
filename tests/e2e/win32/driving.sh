# What the Windows program's end-to-end scripts share to drive it from outside. Source it.

# What is ended when the script exits: the processes given to end_on_exit, and the Wine session
# when the script started it itself (own_session=1).
ended_pids=()
own_session=
end_on_exit() { ended_pids+=("$@"); }
end_script() {
  local pid
  for pid in "${ended_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  [ -z "$own_session" ] || wine_session_stop
}
trap end_script EXIT
trap 'exit 130' INT TERM

# The Wine session of scripts/wine-session.sh that the tests run in, or, when there is none, one
# of the script's own in DIR, stopped when the script exits.
join_wine_session() {
  if [ -z "${CLIPSTOCK_WINE_SESSION:-}" ]; then
    . "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/wine-session.sh"
    own_session=1
    wine_session_start "$1"
  fi
  WINE64=${WINE64:-/usr/lib/wine/wine64}
}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# wait_for MILLISECONDS COMMAND...: true once COMMAND succeeds, polling every 50 ms.
wait_for() {
  local deadline=$(($(now_ms) + $1))
  shift
  until "$@"; do
    [ "$(now_ms)" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

clipboard() { xclip -selection clipboard -o 2>/dev/null; }
