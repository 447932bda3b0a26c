#!/bin/sh
# Runs a command against a real Secret Service of its own: a private D-Bus session with a
# gnome-keyring daemon whose login keyring lives in a throwaway folder, so that tests never
# read or write the keyring of the person running them. Works as root and without a display.
set -eu
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT INT TERM
export XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" XDG_RUNTIME_DIR="$dir/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The daemon creates and unlocks the login keyring with the password given on its input.
dbus-run-session -- sh -c 'printf %s pharnel-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
exec "$@"' sh "$@"
