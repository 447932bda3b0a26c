#!/usr/bin/env bash
# Fails when a committed C++ source differs from what the committed .clang-format makes of it.
set -euo pipefail
cd "$(dirname "$0")/.."
# The committed .clang-format is read by clang-format 14 (Debian 12's); another version formats
# some constructs differently, so the check names its version rather than whatever is on PATH.
format=clang-format-14
command -v "$format" >/dev/null || { echo "$format is missing: bash scripts/install-deps.sh" >&2; exit 2; }
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if ! "$format" --dry-run --Werror "${sources[@]}" 2>/tmp/pharnel-format.$$; then
  grep -o '^[^:]*:' /tmp/pharnel-format.$$ | sort -u | tr -d ':' | sed 's/^/not formatted: /' >&2
  rm -f /tmp/pharnel-format.$$
  echo "Run: git ls-files '*.cpp' '*.h' | xargs clang-format-14 -i" >&2
  exit 1
fi
rm -f /tmp/pharnel-format.$$
echo "Formatting: ${#sources[@]} files checked."
