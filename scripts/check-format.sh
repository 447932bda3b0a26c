#!/usr/bin/env bash
# Fails when a committed C++ source differs from what the committed .clang-format makes of it.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if ! clang-format --dry-run --Werror "${sources[@]}" 2>/tmp/pharnel-format.$$; then
  grep -o '^[^:]*:' /tmp/pharnel-format.$$ | sort -u | tr -d ':' | sed 's/^/not formatted: /' >&2
  rm -f /tmp/pharnel-format.$$
  echo "Run: git ls-files '*.cpp' '*.h' | xargs clang-format -i" >&2
  exit 1
fi
rm -f /tmp/pharnel-format.$$
echo "Formatting: ${#sources[@]} files checked."
