#!/usr/bin/env bash
# The voice tuner's latency in the real window under a virtual X server: from a pitch step of an
# oscillator standing in for the microphone to the new swara on screen, through the shell's
# QUORIN_BENCH hook and bench/tuner-latency.js (the script the Chromium benchmark runs too).
# Goal under 60 ms.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/window-harness.sh "$0" "$@"
export QUORIN_SELF_CHECK_TIMEOUT_S=300 QUORIN_BENCH=$PWD/bench/tuner-latency.js QUORIN_BENCH_ARGS='{}'
run_bench_script 1200
echo "the voice tuner in the window, pitch step to the new swara painted (goal under 60 ms):"
sed -n 's/^bench: tuner-/  /p' "$work/out"
grep -e "^bench: FAIL" -e "^bench: error" "$work/out" || true
echo "load average while measuring: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
stop_window
