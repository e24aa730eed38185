#!/usr/bin/env bash
# Installs what the benchmarks need, builds them in Release under build/bench, makes the
# Chinese prose corpus from Debian's Chinese documentation, and runs the matcher's benchmark
# (against Hyperscan and a plain pass), the poll's, the Linux program's poll after an edit of a
# large output area (on Qt's offscreen platform), the UTF-8 validator's, and clipstock-scan
# against a Hyperscan command line tool. Arguments go to clipstock_bench (for example
# --benchmark_filter=prose).
set -euo pipefail
. "$(dirname "$0")/lib.sh"

install_packages build build-linux test bench
configure bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCLIPSTOCK_BACKENDS=qt
build bench
python3 "$ROOT/bench/make_zh_corpus.py" "$ROOT/build/bench/zh_corpus.txt"
"$ROOT/build/bench/bench/clipstock_bench" --corpus="$ROOT/build/bench/zh_corpus.txt" "$@"
"$ROOT/build/bench/bench/clipstock_poll_bench"
QT_QPA_PLATFORM=offscreen "$ROOT/build/bench/bench/clipstock_area_bench"
"$ROOT/build/bench/bench/clipstock_utf_bench" --corpus="$ROOT/build/bench/zh_corpus.txt"
python3 "$ROOT/bench/cli/cli_bench.py" --build-dir "$ROOT/build/bench"
