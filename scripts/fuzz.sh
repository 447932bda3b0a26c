#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/) with clang, libFuzzer and the address and undefined-behaviour
# sanitizers, then runs each from its seed corpus for a bounded time: bash scripts/fuzz.sh [seconds]
# (60 by default, per target). Fails if any target finds a crash; the input that caused it is
# kept in build/fuzz/findings/. Not part of the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
# The fuzzing tool chain is needed here only: clang, and libFuzzer with the sanitizer runtimes.
bash scripts/install-deps.sh clang libclang-rt-14-dev

build=build/fuzz
targets=(fuzz_records fuzz_captcha fuzz_cell_text)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
  -DPHARNEL_FUZZ=ON -DPHARNEL_BUILD_TESTS=OFF -DPHARNEL_BUILD_BENCH=OFF
cmake --build "$build" --target "${targets[@]}"

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$build/findings"
failed=()
for target in "${targets[@]}"; do
  # New inputs go to the build folder; the seeds in fuzz/corpus stay as committed.
  mkdir -p "$build/corpus/$target"
  echo "== $target: ${seconds} s"
  # Inputs up to 1 MB reach the nesting and size limits of the readers.
  # Qt keeps its font and glyph caches for the life of the process: no leak check there.
  leaks=1
  [ "$target" = fuzz_captcha ] && leaks=0
  if ! ASAN_OPTIONS="detect_leaks=$leaks" "$build/fuzz/$target" -max_total_time="$seconds" -max_len=1048576 -timeout=30 -rss_limit_mb=2048 \
      -detect_leaks="$leaks" -print_final_stats=1 -artifact_prefix="$build/findings/$target-" \
      "$build/corpus/$target" "fuzz/corpus/${target#fuzz_}"; then
    failed+=("$target")
  fi
done
if ((${#failed[@]})); then
  echo "Crashes found by: ${failed[*]} (inputs in $build/findings/)" >&2
  exit 1
fi
echo "No crash found."
