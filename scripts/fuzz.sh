#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (build/fuzz, -DCLIPSTOCK_FUZZ=ON) and runs
# each for SECONDS (default 30) from its seed corpus in fuzz/corpus/<target>/. New inputs that
# the runs find go to build/fuzz/corpus/<target>/, a failing input to build/fuzz/artifacts/.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]      e.g.  scripts/fuzz.sh 3600 scan_listing_fuzz
set -euo pipefail
. "$(dirname "$0")/lib.sh"

SECONDS_EACH=${1:-30}
shift || true
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(scan_listing_fuzz scan_builtin_fuzz utf8_fuzz file_scan_fuzz)

install_packages fuzz
CC=clang-14 CXX=clang++-14 configure fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCLIPSTOCK_WERROR=ON \
  -DCLIPSTOCK_FUZZ=ON -DBUILD_TESTING=OFF -DCLIPSTOCK_BENCH=OFF -DCLIPSTOCK_BACKENDS=
cmake --build "$ROOT/build/fuzz" --parallel "$JOBS" --target "${TARGETS[@]}"

OUT="$ROOT/build/fuzz"
mkdir -p "$OUT/artifacts" "$OUT/logs"
run_one() {
  local t=$1 dict=()
  mkdir -p "$OUT/corpus/$t"
  [ -f "$ROOT/fuzz/$t.dict" ] && dict=("-dict=$ROOT/fuzz/$t.dict")
  "$OUT/fuzz/$t" -max_total_time="$SECONDS_EACH" -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$OUT/artifacts/$t-" "${dict[@]}" \
    "$OUT/corpus/$t" "$ROOT/fuzz/corpus/$t" > "$OUT/logs/$t.log" 2>&1
}

# Several targets at once where there are cores for them; one after another otherwise.
declare -A PIDS=()
STATUS=0
for t in "${TARGETS[@]}"; do
  if [ "$JOBS" -ge 4 ]; then
    run_one "$t" & PIDS[$t]=$!
  else
    run_one "$t" || STATUS=1
    PIDS[$t]=""
  fi
done
for t in "${TARGETS[@]}"; do
  rc=0
  if [ -n "${PIDS[$t]}" ]; then wait "${PIDS[$t]}" || rc=$?; fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$OUT/logs/$t.log")
  if [ "$rc" -ne 0 ] || ! grep -q '^Done ' "$OUT/logs/$t.log"; then
    STATUS=1
    echo "FAIL $t (log: build/fuzz/logs/$t.log)"
    grep -A40 -E '^(MISMATCH|==[0-9]+==ERROR)' "$OUT/logs/$t.log" | head -60 || tail -30 "$OUT/logs/$t.log"
  else
    echo "ok   $t: ${runs:-?} runs in ${SECONDS_EACH} s ($(( ${runs:-0} / SECONDS_EACH )) per second)"
  fi
done
exit $STATUS
