# What the Windows program's end-to-end scripts share to drive it from outside. Source it.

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
