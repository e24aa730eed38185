#!/usr/bin/env bash
# scripts/run.sh hands its arguments to the program: --version is answered by the program, and
# with -platform offscreen it runs where there is no display at all (without the option it
# would say that there is none and end).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runtime=$(mktemp -d)
program=
cleanup() {
  [ -z "$program" ] || { kill "$program" 2>/dev/null || true; wait "$program" 2>/dev/null || true; }
  rm -rf "$runtime"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
no_display=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE XDG_RUNTIME_DIR="$runtime")

version=$("${no_display[@]}" "$root/scripts/run.sh" --version 2>/dev/null | tail -n1)
[[ "$version" == "clipstock "* ]] || fail "run.sh --version printed [$version]"

if "${no_display[@]}" "$root/scripts/run.sh" >"$runtime/plain.log" 2>&1; then fail "without a display the program ran"; fi
grep -q 'no display to show the window on' "$runtime/plain.log" || fail "without a display: $(tail -n1 "$runtime/plain.log")"

"${no_display[@]}" "$root/scripts/run.sh" -platform offscreen >"$runtime/offscreen.log" 2>&1 &
program=$!
# run.sh builds (nothing, when the build is up to date) and becomes the program.
for _ in $(seq 50); do
  [ "$(readlink "/proc/$program/exe" 2>/dev/null)" = "$root/build/run/ui/clipstock" ] && break
  kill -0 "$program" 2>/dev/null || break
  sleep 0.2
done
sleep 2
kill -0 "$program" 2>/dev/null || fail "with -platform offscreen the program ended: $(tail -n3 "$runtime/offscreen.log")"
[ "$(readlink "/proc/$program/exe")" = "$root/build/run/ui/clipstock" ] || fail "run.sh did not start the program"
echo "PASS: run.sh passed --version and -platform offscreen to the program ($version)"
