#!/usr/bin/env bash
# Runs every suite: native unit tests, the sanitizer build, the front end's type check and unit
# tests, browser tests through the bridge, and the real window under Xvfb. Stops at the first
# failing suite.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C
JOBS=${JOBS:-$(nproc)}
BUILD=${BUILD:-build}
SAN_BUILD=${SAN_BUILD:-build-san}
stage() { printf '\n=== %s\n' "$*"; }

stage "native tests"
(cd "$BUILD" && ctest --output-on-failure -j "$JOBS" --timeout 600)

if [ "${QUORIN_SKIP_SANITIZERS:-0}" != 1 ]; then
  stage "native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  cmake -S . -B "$SAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORIN_SANITIZE=ON \
    -DQUORIN_BUILD_SHELL=OFF -DQUORIN_BUILD_BENCH=OFF >/dev/null
  cmake --build "$SAN_BUILD" -j "$JOBS"
  (cd "$SAN_BUILD" && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$JOBS" --timeout 900 -LE no-sanitize)
fi

if [ -x scripts/run-fuzz.sh ]; then
  stage "fuzz targets, briefly"
  FUZZ_SECONDS=${FUZZ_SECONDS:-10} bash scripts/run-fuzz.sh
fi

if [ -f app/package.json ]; then
  stage "front end: type check and unit tests"
  (cd app && npm run --silent typecheck && npm run --silent test:unit)
  if [ -d app/test/e2e ]; then
    stage "browser tests through the bridge"
    (cd app && npm run --silent test:e2e)
  fi
fi

if [ -x scripts/window-smoke.sh ]; then
  stage "the real window under Xvfb"
  bash scripts/window-smoke.sh
fi
if [ -x scripts/window-audio-formats.sh ]; then
  stage "every offered kind of recording decodes in the real window"
  bash scripts/window-audio-formats.sh
fi
stage "all suites passed"
