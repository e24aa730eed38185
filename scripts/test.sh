#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

# Every list: both programs' builds, running the Linux program, its package, every test.
PACKAGE_LISTS=(build build-linux run package test)
PACKAGE_LISTS+=(build-windows test-windows)  # the Windows program, cross-built; its tests under Wine
PACKAGE_LISTS+=(fuzz)  # the fuzz targets, built with clang and libFuzzer
PACKAGE_LISTS+=(lint)  # clang-format and clang-tidy
STEPS=(host lint sanitize)  # lint: clang-format and clang-tidy over the host build
STEPS+=(fuzz)
STEPS+=(win32)
STEPS+=(package)  # the Debian package in a clean Debian system; scripts/run.sh
HOST_BACKENDS="memory;qt"

install_packages "${PACKAGE_LISTS[@]}"
for step in "${STEPS[@]}"; do
  echo "=== $step"
  . "$ROOT/scripts/steps/$step.sh"
done
