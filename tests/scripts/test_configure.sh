#!/usr/bin/env bash
# The plain CMake commands: where Qt 6 Widgets is found the default backends are memory;qt and
# the program with a window is among the targets; without Qt (hidden from CMake here) the rest
# is configured and a warning says that clipstock was skipped and why.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
backends() { sed -n 's/^CLIPSTOCK_BACKENDS:STRING=//p' "$1/CMakeCache.txt"; }

cmake -S "$root" -B "$work/plain" -G Ninja >"$work/plain.log" 2>&1 || { cat "$work/plain.log"; fail "plain configure"; }
[ "$(backends "$work/plain")" = "memory;qt" ] || fail "default backends with Qt: $(backends "$work/plain")"
targets() { ninja -C "$1" -t targets all; }
grep -q '^ui/clipstock:' <<<"$(targets "$work/plain")" || fail "no clipstock target"

cmake -S "$root" -B "$work/no-qt" -G Ninja -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON >"$work/no-qt.log" 2>&1 ||
  { cat "$work/no-qt.log"; fail "configure without Qt"; }
[ "$(backends "$work/no-qt")" = "memory" ] || fail "default backends without Qt: $(backends "$work/no-qt")"
grep -q 'CMake Warning' "$work/no-qt.log" || fail "no warning without Qt"
warning=$(sed -n '/CMake Warning/,/^$/p' "$work/no-qt.log" | tr -s ' \n' ' ')
grep -q 'Qt 6 Widgets (qt6-base-dev) not found: the program with a window (clipstock) is not built' <<<"$warning" ||
  fail "the warning does not say what was skipped and why: $(grep -A3 Warning "$work/no-qt.log")"
! grep -q '^ui/clipstock:' <<<"$(targets "$work/no-qt")" || fail "a clipstock target without Qt"
grep -q '^tools/clipstock-scan/clipstock-scan:' <<<"$(targets "$work/no-qt")" || fail "no clipstock-scan without Qt"
echo "PASS: memory;qt with Qt; without it the rest, and the warning"
