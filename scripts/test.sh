#!/usr/bin/env bash
# Installs what is needed, builds and runs every test (offscreen, no display needed).
# PHARNEL_SANITIZE=1 builds and runs the suite with address and undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=build/test
options=(-DCMAKE_BUILD_TYPE=Release)
if [ "${PHARNEL_SANITIZE:-0}" = 1 ]; then
  build=build/sanitize
  options=(-DCMAKE_BUILD_TYPE=Debug -DPHARNEL_SANITIZE=ON)
  # Tasks still suspended when the loop stops at exit are dropped on purpose, frames and all.
  export ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi
cmake -S . -B "$build" -G Ninja "${options[@]}"
cmake --build "$build"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j2
