#!/usr/bin/env bash
# Installs what the benchmarks need, builds them in Release under build/bench, makes the
# Chinese prose corpus from Debian's Chinese documentation, and runs the matcher's benchmark
# (against Hyperscan and a plain pass; again with CLIPSTOCK_NO_AVX2=1), the poll's, the Linux
# program's poll after an edit of a large output area (on Qt's offscreen platform), the UTF-8
# validator's, and clipstock-scan against a Hyperscan command line tool. Arguments go to
# clipstock_bench (for example --benchmark_filter=prose).
#
# Each benchmark's summary goes, with the machine (CPU model, caches, vector extensions, load)
# and the date, into bench/FIGURES.md (or the file CLIPSTOCK_FIGURES names): the figures that
# core/DESIGN.md's sentences come from, as measured where and when they were.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

install_packages build build-linux test bench
configure bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCLIPSTOCK_BACKENDS=qt
build bench
BIN="$ROOT/build/bench/bench"
CORPUS="$ROOT/build/bench/zh_corpus.txt"
LOGS="$ROOT/build/bench/logs"
FIGURES=${CLIPSTOCK_FIGURES:-$ROOT/bench/FIGURES.md}
mkdir -p "$LOGS"
python3 "$ROOT/bench/make_zh_corpus.py" "$CORPUS"
LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown)

"$BIN/clipstock_bench" --corpus="$CORPUS" "$@" | tee "$LOGS/scan.txt"
CLIPSTOCK_NO_AVX2=1 "$BIN/clipstock_bench" --corpus="$CORPUS" "$@" | tee "$LOGS/scan_no_avx2.txt"
"$BIN/clipstock_poll_bench" | tee "$LOGS/poll.txt"
QT_QPA_PLATFORM=offscreen "$BIN/clipstock_area_bench" | tee "$LOGS/area.txt"
"$BIN/clipstock_utf_bench" --corpus="$CORPUS" | tee "$LOGS/utf.txt"
python3 "$ROOT/bench/cli/cli_bench.py" --build-dir "$ROOT/build/bench" | tee "$LOGS/cli.txt"

# cache INDEX: the size of cpu0's cache of that index (sysfs), with its level and type.
cache() {
  local d=/sys/devices/system/cpu/cpu0/cache/index$1
  [ -r "$d/size" ] && echo "L$(cat "$d/level") $(cat "$d/type") $(cat "$d/size")" || true
}
# from PATTERN FILE: the lines of FILE from the first that matches PATTERN on.
from() { sed -n "/$1/,\$p" "$2"; }
section() {
  printf '\n## %s\n\n```text\n' "$1"
  cat
  printf '```\n'
}
{
  echo "# Benchmark figures"
  echo
  echo "Written by \`scripts/bench.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC'), at commit" \
    "$(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown)${*:+, with the arguments $*}." \
    "Each ratio is one run's, from interleaved rounds; core/DESIGN.md says what the design" \
    "chose and why. Run the script again for the figures of another machine."
  echo
  echo "- CPU: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), $(nproc) logical CPUs"
  echo "- Caches of a core: $(for i in 0 1 2 3; do cache $i; done | paste -sd ',' | sed 's/,/, /g')"
  echo "- Vector extensions: $(grep -o -w -E 'avx2|avx512f|avx512bw' /proc/cpuinfo | sort -u | paste -sd ' ')"
  echo "- Load average (1, 5, 15 minutes): $LOAD_BEFORE before, $(cut -d' ' -f1-3 /proc/loadavg) after"
  from '^text ' "$LOGS/scan.txt" | section "The scan against Hyperscan and a plain pass (clipstock_bench)"
  from '^text ' "$LOGS/scan_no_avx2.txt" |
    section "The same without the scan's AVX2 paths (CLIPSTOCK_NO_AVX2=1; Hyperscan keeps its own)"
  from '^area ' "$LOGS/poll.txt" | section "The poll with an indexed area (clipstock_poll_bench)"
  section "The Linux program's poll after an edit of 100,000 lines (clipstock_area_bench)" < "$LOGS/area.txt"
  from '^GB\/s' "$LOGS/utf.txt" | section "UTF-8 validation for clipstock-scan (clipstock_utf_bench)"
  section "clipstock-scan against a Hyperscan tool (bench/cli/cli_bench.py)" < "$LOGS/cli.txt"
} > "$FIGURES"
echo "The figures: $FIGURES"
