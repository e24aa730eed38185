# The fuzz targets, each run for a bounded time (30 s) from its seed corpus.
"$ROOT/scripts/fuzz.sh" "${CLIPSTOCK_FUZZ_SECONDS:-30}"
