#!/usr/bin/env bash
# The credential store against a real Secret Service: gnome-keyring in a private session bus with
# a fresh HOME, then the same program with no session bus at all. Exits 77 (skipped) when the
# programs are not installed.
set -euo pipefail
probe=$1
for tool in dbus-run-session gnome-keyring-daemon; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY

dbus-run-session -- bash -c '
  set -e
  eval "$(printf "\n" | gnome-keyring-daemon --unlock --components=secrets)"
  export GNOME_KEYRING_CONTROL
  "$0" --gtest_filter="SecretService.*"
' "$probe"

env -u DBUS_SESSION_BUS_ADDRESS "$probe" --gtest_filter="NoSessionBus.*"
