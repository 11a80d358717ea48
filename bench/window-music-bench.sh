#!/usr/bin/env bash
# The music plugin's play button to play_audio queued in the real window under a virtual X server
# (the page's binary transport), through the shell's QUORIN_BENCH hook and bench/music-play-bench.js:
# one avartana of 8 swaras (goal under 150 ms), 32 swaras and a 3-minute block.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/window-harness.sh "$0" "$@"
export QUORIN_SELF_CHECK_TIMEOUT_S=300 QUORIN_BENCH=$PWD/bench/music-play-bench.js QUORIN_BENCH_ARGS='{}'
run_bench_script 3000
echo "play button to play_audio queued in the window (binary transport), goal under 150 ms for 8 swaras:"
sed -n 's/^bench: play-to-queued-ms /  /p' "$work/out"
grep -e "^bench: FAIL" -e "^bench: error" "$work/out" || true
echo "load average while measuring: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
stop_window
