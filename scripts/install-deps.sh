#!/usr/bin/env bash
# Installs everything the project builds, tests and benchmarks with: Debian packages, then the
# front end's npm packages from the committed lock file. Safe to run again: it only installs what
# is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang-19 libclang-rt-19-dev libfuzzer-19-dev
  # native libraries
  libgtk-3-dev libwebkit2gtk-4.1-dev libicu-dev nlohmann-json3-dev libssl-dev libargon2-dev
  libcurl4-openssl-dev libsdl2-dev libkissfft-dev libsecret-1-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libmd4c-html0-dev libmd4c-dev cmark-gfm
  libcmark-gfm-dev libcmark-gfm-extensions-dev
  ripgrep hyperfine unzip libxml2-utils libreoffice-writer-nogui
  # readers of the music exports (MIDI, LilyPond, WAV) in the browser tests
  lilypond python3-mido sox
  # spoken konnakkol syllables for the trainer's browser test
  espeak-ng
  # the window's decoders of M4A/AAC recordings (a Recommends that --no-install-recommends skips),
  # also the AAC encoder of the window's test of every recording kind
  gstreamer1.0-libav
  # the other encoders of that test: MP3, and the pipelines that write M4A
  lame gstreamer1.0-tools
  # the window's decoders of AIFF recordings picked for the drone
  gstreamer1.0-plugins-bad
  # headless window, screenshots, browser tests, credential store
  xvfb xauth xdotool libgl1-mesa-dri libegl-mesa0 imagemagick chromium
  dbus dbus-x11 gnome-keyring libsecret-tools
)
# The machine's Node.js (20, with its own npm) is kept; Debian's older one only where none is present.
command -v node >/dev/null 2>&1 || PACKAGES+=(nodejs npm)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ -f app/package-lock.json ]; then
  stamp=app/node_modules/.install-stamp
  if [ ! -f "$stamp" ] || [ app/package-lock.json -nt "$stamp" ]; then
    (cd app && ONNXRUNTIME_NODE_INSTALL=skip npm ci --no-audit --no-fund)
    touch "$stamp"
  fi
fi

# ONNX Runtime for vocal separation: only its shared library is used, loaded at run time. The
# package's install script would download extra providers, so it is told to skip.
stamp=scripts/onnxruntime/node_modules/.install-stamp
if [ ! -f "$stamp" ] || [ scripts/onnxruntime/package-lock.json -nt "$stamp" ]; then
  ONNXRUNTIME_NODE_INSTALL=skip npm ci --prefix scripts/onnxruntime --no-audit --no-fund
  touch "$stamp"
fi
