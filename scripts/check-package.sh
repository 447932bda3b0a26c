#!/usr/bin/env bash
# Makes the Debian package from an already built tree and checks it from the outside:
# its name, its dependencies (the computed ones and those only the running program needs),
# lintian's verdict (no error), its files (program, data, a valid desktop entry, theme
# icons, copyright, changelog, manual page), that no installed file refers back to the
# build or source tree, and that the program, extracted into a temporary folder, starts,
# finds its icon and ends cleanly.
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
debs=("$work"/cpack/pharnel_"$version"-*_"$(dpkg --print-architecture)".deb)
[ -f "${debs[0]}" ] || fail "no pharnel_${version}-<revision>_$(dpkg --print-architecture).deb; made: $(ls "$work/cpack")"
deb="${debs[0]}"
package_version="$(dpkg-deb -f "$deb" Version)"

# The libraries the binary links are computed; what the program loads or reads only while
# it runs is declared: Qt's SQLite driver (the local store), the CA certificates of HTTPS,
# a font with every Vietnamese letter, libsecret for the keyring; the colour emoji font is
# recommended.
depends="$(dpkg-deb -f "$deb" Depends)"
for package in libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6svg6 libqt6sql6 \
  libqt6sql6-sqlite ca-certificates fonts-dejavu-core libqt6keychain1 libsecret-1-0; do
  grep -qE "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends lacks $package: $depends"
done
recommends="$(dpkg-deb -f "$deb" Recommends)"
grep -qE "(^|, )fonts-noto-color-emoji( |,|$)" <<<"$recommends, $depends" ||
  fail "neither Depends nor Recommends names fonts-noto-color-emoji: $recommends"
# Qt's PostgreSQL driver, for an office store.
grep -qE "(^|, )libqt6sql6-psql( |,|$)" <<<"$recommends" || fail "Recommends lacks libqt6sql6-psql: $recommends"

command -v lintian >/dev/null || fail "lintian is not installed (bash scripts/install-deps.sh)"
# lintian warns when it runs as root; that line is about the check, not the package.
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log" >&2; fail "lintian reports an error"; }
grep -v 'running with root privileges' "$work/lintian.log" || true

dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$work/files"
expected=(/usr/bin/pharnel /usr/share/pharnel/assets/icon.ico /usr/share/applications/pharnel.desktop
  /usr/share/icons/hicolor/scalable/apps/pharnel.svg /usr/share/doc/pharnel/copyright
  /usr/share/doc/pharnel/changelog.Debian.gz /usr/share/man/man1/pharnel.1.gz /usr/share/lintian/overrides/pharnel
  /usr/share/pharnel/office-store.sql /usr/share/pharnel/office-store-setup.sh)
for size in 16 24 32 48 64 128 256; do expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/pharnel.png"); done
for file in "${expected[@]}"; do grep -qxF "$file" "$work/files" || fail "package lacks $file"; done
# Only what the program needs: no tests, benchmarks or build tools.
unexpected="$(grep -v -e '/$' -e '^/usr/share/pharnel/' "$work/files" | grep -vxF -f <(printf '%s\n' "${expected[@]}") || true)"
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
# The office store's administrator script runs as installed and finds its tables beside it.
[ -x "$root/usr/share/pharnel/office-store-setup.sh" ] || fail "the office store's setup script is not executable"
grep -q '^--- version ' "$root/usr/share/pharnel/office-store.sql" || fail "the office store's tables are not installed"
file -b "$root/usr/share/icons/hicolor/scalable/apps/pharnel.svg" | grep -q "SVG" || fail "the scalable icon is not SVG"
doc="$root/usr/share/doc/pharnel"
head -n1 "$doc/copyright" | grep -qxF 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
# The changelog's latest entry is this package's version; compressed with no name or time
# stamp, so the same sources give the same package.
gzip -dc "$doc/changelog.Debian.gz" | sed -n 1p | grep -qF "pharnel ($package_version) " ||
  fail "the changelog's latest entry is not version $package_version (packaging/changelog)"
for compressed in "$doc/changelog.Debian.gz" "$root/usr/share/man/man1/pharnel.1.gz"; do
  [ "$(od -An -tx1 -j3 -N5 "$compressed" | tr -d ' ')" = "0000000000" ] ||
    fail "$(basename "$compressed") keeps a name or time stamp (gzip -n)"
done
for tree in "$source_dir" "$build_dir"; do
  if grep -rlF "$tree" "$root" "$work/control"; then fail "the files above refer to $tree"; fi
done

# The packaged program, started from the temporary folder, as an installed copy.
PHARNEL_PROGRAM="$root/usr/bin/pharnel" PHARNEL_PROGRAM_INSTALLED=1 QT_QPA_PLATFORM=offscreen \
  QTEST_FUNCTION_TIMEOUT=60000 "$build_dir/tests/tst_program_start" || fail "the packaged program did not start cleanly"
echo "check-package: $(basename "$deb") is complete, lintian finds no error, and it starts"
