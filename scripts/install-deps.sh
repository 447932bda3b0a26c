#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Pharnel needs, and any
# further packages named as arguments (scripts/screenshots.sh asks for its own tools so).
set -euo pipefail
packages=(
  build-essential cmake pkg-config ninja-build ccache
  qt6-base-dev qt6-svg-dev qt6-qpa-plugins libgl-dev
  qcoro-qt6-dev nlohmann-json3-dev libxlsxwriter-dev libspdlog-dev libfmt-dev
  libzip-dev zlib1g-dev ca-certificates locales
  # The invoice PDF embeds DejaVu, whose Sans and Serif cover every Vietnamese letter and the
  # đồng sign; a fresh machine without it would write the PDF in a font lacking them.
  fonts-dejavu-core fontconfig
  clang-format  # the test suite checks that every source is formatted
  python3-minimal  # and that no co_await operand builds a capturing lambda
  clang-tidy-14  # scripts/tidy.sh
  # Vietnamese text is covered by DejaVu; the emoji on the buttons need a colour emoji font.
  fonts-noto-color-emoji
  dpkg-dev file desktop-file-utils lintian  # the Debian package: CPack's dependency scan, desktop entry check, lintian
  libqt6sql6-sqlite
  qt6-l10n-tools qt6-tools-dev  # lrelease and CMake's qt_add_lrelease build Qt's texts in Vietnamese
  # The office store: Qt's PostgreSQL driver, and a server that the tests start for themselves
  # (psql runs the administrator's script scripts/office-store-setup.sh).
  libqt6sql6-psql postgresql postgresql-client
  poppler-utils  # the PDF tests read written invoices back (pdftotext, pdffonts, pdftoppm)
  qtkeychain-qt6-dev  # kept passwords and the status service's key, in the desktop keyring
  # The keyring tests run a real Secret Service in a private D-Bus session and read it back.
  dbus-daemon gnome-keyring libsecret-tools
  "$@"
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# Workbook tests run one case under a Vietnamese locale (decimal comma) to prove numbers
# are still written with a dot.
if ! locale -a 2>/dev/null | grep -qi '^vi_VN\.utf-\?8$'; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  if ! grep -q '^vi_VN.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'vi_VN.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen
fi
