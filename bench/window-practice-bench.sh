#!/usr/bin/env bash
# The repertoire opened on 1,000 notes in the real window under a virtual X server (the page's
# binary transport), through the shell's QUORIN_BENCH hook and bench/music-practice-bench.js:
# one load_document per note, then the drawn list (goal under 1 s).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/window-harness.sh "$0" "$@"
folder=$work/repertoire
mkdir -p "$folder"
ragas=(Mohanam Kalyani Todi Kharaharapriya Hamsadhwani Bhairavi)
talas=(Adi Rupaka "Misra Chapu")
for i in $(seq 0 999); do
  printf '# Piece %d\n\n```carnatic\nraga: %s\ntala: %s\ncomposer: Composer %d\n\nS R G P | D S+ | S+ D ||\n```\n' \
    "$i" "${ragas[i % 6]}" "${talas[i % 3]}" $((i % 17)) >"$folder/piece-$(printf %04d "$i").md"
done
export QUORIN_SELF_CHECK_TIMEOUT_S=300 QUORIN_BENCH=$PWD/bench/music-practice-bench.js QUORIN_BENCH_ARGS="{\"folder\":\"$folder\"}"
run_bench_script 3000
echo "repertoire opened on 1,000 notes to the drawn list in the window (binary transport), goal under 1 s:"
sed -n 's/^bench: repertoire-open-ms /  /p' "$work/out"
grep -e "^bench: FAIL" -e "^bench: error" "$work/out" || true
echo "load average while measuring: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
stop_window
