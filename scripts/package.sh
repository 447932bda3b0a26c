#!/usr/bin/env bash
# Builds the Debian package dist/pharnel_<version>_<arch>.deb from a fresh Release build.
# Arguments go to CMake, for the deployment's own addresses, for example
#   bash scripts/package.sh -DPHARNEL_XINVOICE_BASE_URL=https://... -DPHARNEL_COMPANY_EMAIL=...
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=build/package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPHARNEL_BUILD_TESTS=OFF -DPHARNEL_BUILD_BENCH=OFF "$@"
cmake --build "$build"
rm -rf "$build/cpack"
cpack --config "$build/CPackConfig.cmake" -B "$build/cpack"
mkdir -p dist
for deb in "$build"/cpack/pharnel_*.deb; do
  cp "$deb" dist/
  echo "dist/$(basename "$deb")"
done
