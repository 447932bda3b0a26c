#!/usr/bin/env bash
# Makes the Debian package from an already built tree and checks it from the outside:
# its name and computed dependencies, its files (program, data, a valid desktop entry,
# theme icons), that no installed file refers back to the build or source tree, and that
# the program, extracted into a temporary folder, starts, finds its icon and ends cleanly.
#   bash scripts/check-package.sh <build folder>
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="$(cd "${1:?usage: check-package.sh <build folder>}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "check-package: $*" >&2; exit 1; }

cpack --config "$build_dir/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")"
deb="$work/cpack/pharnel_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $(basename "$deb"); made: $(ls "$work/cpack")"

# Dependencies are computed from the binary, so the Qt libraries it links appear.
depends="$(dpkg-deb -f "$deb" Depends)"
for library in libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6svg6; do
  grep -q "\b$library\b" <<<"$depends" || fail "Depends lacks $library: $depends"
done

dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$work/files"
expected=(/usr/bin/pharnel /usr/share/pharnel/assets/icon.ico /usr/share/applications/pharnel.desktop)
for size in 16 24 32 48 64 128 256; do expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/pharnel.png"); done
for file in "${expected[@]}"; do grep -qxF "$file" "$work/files" || fail "package lacks $file"; done
# Only what the program needs: no tests, benchmarks or build tools.
unexpected="$(grep -v -e '/$' -e '^/usr/bin/pharnel$' -e '^/usr/share/pharnel/' -e '^/usr/share/applications/pharnel\.desktop$' \
  -e '^/usr/share/icons/hicolor/[0-9]*x[0-9]*/apps/pharnel\.png$' "$work/files" || true)"
[ -z "$unexpected" ] || fail "unexpected files: $unexpected"

root="$work/root"
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$work/control"
desktop-file-validate "$root/usr/share/applications/pharnel.desktop" || fail "desktop entry is not valid"
grep -qx 'Icon=pharnel' "$root/usr/share/applications/pharnel.desktop" || fail "desktop entry names another icon"
for size in 16 24 32 48 64 128 256; do
  file -b "$root/usr/share/icons/hicolor/${size}x${size}/apps/pharnel.png" | grep -q "PNG image data, $size x $size," ||
    fail "icon ${size}x${size} is not a ${size}x${size} PNG"
done
for tree in "$source_dir" "$build_dir"; do
  if grep -rlF "$tree" "$root" "$work/control"; then fail "the files above refer to $tree"; fi
done

# The packaged program, started from the temporary folder, as an installed copy.
PHARNEL_PROGRAM="$root/usr/bin/pharnel" PHARNEL_PROGRAM_INSTALLED=1 QT_QPA_PLATFORM=offscreen \
  QTEST_FUNCTION_TIMEOUT=60000 "$build_dir/tests/tst_program_start" || fail "the packaged program did not start cleanly"
echo "check-package: $(basename "$deb") is complete and starts"
