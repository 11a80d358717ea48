#!/usr/bin/env bash
# The credential store against a real Secret Service: gnome-keyring in a private session bus with
# a fresh HOME, then the same program with no session bus at all. Exits 77 (skipped) when the
# programs are not installed.
set -euo pipefail
probe=$1
for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY

dbus-run-session -- bash -c '
  set -eu
  bus() { dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus "$@"; }
  printf "\n" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  # Wait until the daemon owns the name: a call before that would start a second, locked keyring.
  for _ in $(seq 100); do
    bus org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q true && break
    sleep 0.1
  done
  keyring=$(bus org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets | awk "{print \$2}")
  status=0
  timeout 60 "$0" --gtest_filter="SecretService.*" || status=$?
  kill "$keyring" 2>/dev/null || true
  exit $status
' "$probe"

env -u DBUS_SESSION_BUS_ADDRESS timeout 60 "$probe" --gtest_filter="NoSessionBus.*"
