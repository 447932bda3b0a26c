#!/usr/bin/env bash
# Runs clang-tidy with the committed .clang-tidy and fails on any finding:
#   bash scripts/tidy.sh                 the program's sources (src/), headers through them
#   bash scripts/tidy.sh --all           also the tests and the benchmarks
#   bash scripts/tidy.sh FILE...         only these (a header is checked through its .cpp)
# It reads the compile commands of the build in PHARNEL_TIDY_BUILD (build/test by default),
# configuring it if needed, and checks two files at a time.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${PHARNEL_TIDY_BUILD:-build/test}"
tidy=clang-tidy-14
command -v "$tidy" >/dev/null || { echo "$tidy is missing: bash scripts/install-deps.sh" >&2; exit 2; }

if [ ! -f "$build/compile_commands.json" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
# The sources include moc output (tests include their own "tst_*.moc"): generate it, for the
# program's layers alone unless the tests and benchmarks are checked too, so that checking src/
# builds nothing of the tests first.
pattern='[A-Za-z0-9_]*_autogen'
[ "${1:-}" = --all ] || pattern='pharnel_[a-z]*_autogen'
mapfile -t autogen < <(cmake --build "$build" --target help | sed -n "s/^\($pattern\): phony\$/\1/p" |
  { [ "${1:-}" = --all ] && cat || grep -v '^pharnel_testsupport_'; })
((${#autogen[@]} == 0)) || cmake --build "$build" --target "${autogen[@]}" >/dev/null

files=()
if (($# == 0)); then
  mapfile -t files < <(git ls-files 'src/*.cpp')
elif [ "$1" = --all ]; then
  mapfile -t files < <(git ls-files 'src/*.cpp' 'tests/*.cpp' 'bench/*.cpp')
else
  for file in "$@"; do
    case "$file" in
      *.h) [ -f "${file%.h}.cpp" ] && files+=("${file%.h}.cpp") || echo "skipped (no .cpp of its own): $file" >&2 ;;
      *) files+=("$file") ;;
    esac
  done
fi
((${#files[@]})) || exit 0

started=$SECONDS
# Each file's findings are printed together; clang's own "N warnings generated" counts of
# the (filtered) library headers are dropped.
status=0
printf '%s\0' "${files[@]}" | xargs -0 -P2 -n1 sh -c '
  out=$("$0" -p "$1" --quiet "$2" 2>&1); rc=$?
  printf "%s\n" "$out" | grep -v -e "^[0-9]* warnings\? generated\.$" -e "^$" || true
  exit $rc' "$tidy" "$build" || status=1
echo "clang-tidy: ${#files[@]} files in $((SECONDS - started)) s: $([ $status = 0 ] && echo clean || echo FINDINGS)"
exit $status
