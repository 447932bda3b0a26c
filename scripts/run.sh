#!/usr/bin/env bash
# Installs what is needed, builds in Release and starts Pharnel.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPHARNEL_BUILD_TESTS=OFF -DPHARNEL_BUILD_BENCH=OFF
cmake --build build/release --target pharnel
exec build/release/pharnel "$@"
