#!/usr/bin/env bash
# Runs every benchmark in bench/ against the Release build; figures and ratios go to stdout.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
for b in "$BUILD"/bench/bench_*; do
  [ -x "$b" ] || continue
  printf '\n=== %s\n' "$(basename "$b")"
  "$b"
done
for s in bench/*.sh bench/*.mjs; do
  [ -f "$s" ] || continue
  printf '\n=== %s\n' "$(basename "$s")"
  case "$s" in *.sh) bash "$s" ;; *.mjs) node "$s" ;; esac
done
