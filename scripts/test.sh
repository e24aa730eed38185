#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

PARTS=(core)
PARTS+=(qt)  # the Linux program, its end-to-end tests on Xvfb
PARTS+=(win32)  # the Windows program, cross-built; its tests under Wine on Xvfb
PARTS+=(fuzz)  # the fuzz targets, built with clang and libFuzzer
STEPS=(host sanitize)
STEPS+=(fuzz)
STEPS+=(win32)
HOST_BACKENDS="memory;qt"

install_packages "${PARTS[@]}"
for step in "${STEPS[@]}"; do
  echo "=== $step"
  . "$ROOT/scripts/steps/$step.sh"
done
