#!/usr/bin/env bash
# Tries Pharnel without the real portal: builds the program and the imitation services
# (pharnel_fake_services), starts the imitation on 127.0.0.1 with a generated month of
# invoices, and starts the program pointed at it. Closing the program stops the imitation.
# Sign in with MST 0312345678, password demo2026 and the captcha's text (it shows "demo26").
#
# PHARNEL_DEMO_BUILD chooses the build folder (default build/demo). The arguments go to Pharnel.
# Hooks for scripts/screenshots.sh: PHARNEL_DEMO_NO_INSTALL=1 skips the package check, and
# PHARNEL_DEMO_PID_FILE names a file that receives the program's process id.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${PHARNEL_DEMO_NO_INSTALL:-0}" = 1 ] || bash scripts/install-deps.sh

build=${PHARNEL_DEMO_BUILD:-build/demo}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# An existing build folder keeps its own settings (it may be a development build).
[ -f "$build/build.ninja" ] ||
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPHARNEL_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" --target pharnel pharnel_fake_services

workdir=$(mktemp -d)
imitation_pid=""
program_pid=""
stop_imitation() {
  exec 3>&-  # its standard input closes: it ends by itself
  if [ -n "$imitation_pid" ]; then
    kill "$imitation_pid" 2>/dev/null || true
    wait "$imitation_pid" 2>/dev/null || true
  fi
  rm -rf "$workdir"
}
trap stop_imitation EXIT
# Programs started in the background of a script ignore Ctrl+C: pass it on.
trap '[ -z "$program_pid" ] || kill "$program_pid" 2>/dev/null; exit 130' INT TERM

# The imitation's standard input is a pipe that only this script holds open, so it also
# ends if this script is killed outright.
mkfifo "$workdir/imitation-input"
imitation_args=()
# PHARNEL_DEMO_TOKEN_USES=N: each login's token is answered N times, then the imitation
# answers 401, so that signing in again can be tried.
[ -z "${PHARNEL_DEMO_TOKEN_USES:-}" ] || imitation_args=(--token-uses "$PHARNEL_DEMO_TOKEN_USES")
"$build/tests/pharnel_fake_services" --address-file "$workdir/addresses.env" "${imitation_args[@]}" \
  <"$workdir/imitation-input" >/dev/null &
imitation_pid=$!
exec 3>"$workdir/imitation-input"

for _ in $(seq 600); do
  [ -s "$workdir/addresses.env" ] && break
  kill -0 "$imitation_pid" 2>/dev/null || { echo "The imitation services did not start." >&2; exit 1; }
  sleep 0.1
done
[ -s "$workdir/addresses.env" ] || { echo "The imitation services did not start in time." >&2; exit 1; }
while IFS='=' read -r name value; do
  case "$name" in
    PHARNEL_PORTAL_URL | PHARNEL_XINVOICE_URL) export "$name=$value" ;;
  esac
done <"$workdir/addresses.env"

# Stand-in credentials, so the taxpayer-status service counts as configured; real ones
# from the environment are never sent to the imitation.
export PHARNEL_XINVOICE_CLIENT_ID=demo-client PHARNEL_XINVOICE_API_KEY=demo-key
echo "Pharnel against the imitation: MST 0312345678, mật khẩu demo2026, captcha as shown." >&2
"$build/pharnel" "$@" 3>&- &
program_pid=$!
[ -z "${PHARNEL_DEMO_PID_FILE:-}" ] || echo "$program_pid" >"$PHARNEL_DEMO_PID_FILE"
wait "$program_pid"
