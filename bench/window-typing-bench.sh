#!/usr/bin/env bash
# Typing into the 1 MiB note (bench_ipc_text's, or NOTE=path.md) in the real window under a virtual
# X server, through the shell's QUORIN_BENCH hook and bench/window-typing.js: the jump to the
# note's last line, then 200 keys in its middle and 200 at its end, each from the editor's
# transaction to the next frame drawn (frames come at the display's rate, so up to one frame of
# each figure is the wait for the next one).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/window-harness.sh "$0" "$@"
note=$work/note.md
if [ -n "${NOTE:-}" ]; then cp "$NOTE" "$note"; else "$BUILD/bench/bench_ipc_text" --write-note="$note"; fi
export QUORIN_SELF_CHECK_TIMEOUT_S=300 QUORIN_BENCH=$PWD/bench/window-typing.js QUORIN_BENCH_ARGS="{\"note\":\"$note\"}"
run_bench_script 1800
echo "typing into a $(stat -c %s "$note")-byte note in the window, ms:"
sed -n 's/^bench: \(far-jump\|key-\)/  \1/p' "$work/out"
grep -e "^bench: FAIL" -e "^bench: error" "$work/out" || true
echo "load average while measuring: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
stop_window
