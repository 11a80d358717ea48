#!/usr/bin/env bash
# The AI panel in the real window under a virtual X server, against a fake Ollama server on a
# loopback port (bench/ai-window-server.mjs), through the shell's QUORIN_BENCH hook and
# bench/ai-window-bench.js: from the server's write of a reply's first line to the paint after the
# chat bubble shows it, on the wall clock both share (goal: median and p95 under 50 ms), and
# unlocking five stored keys, from the dialog's OK to the key shown ready (goal: under 1 s).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/window-harness.sh "$0" "$@"
ROUNDS=${ROUNDS:-30}

# The native HTTP client reads the proxy variables and would send loopback requests away.
for name in http_proxy https_proxy all_proxy no_proxy; do unset "$name" "${name^^}"; done
mkdir -p "$work/folder"
node bench/ai-window-server.mjs "$work/folder" >"$work/server" &
server=$!
trap 'kill "$server" 2>/dev/null || true; cleanup' EXIT
for _ in $(seq 1 100); do grep -q '^url ' "$work/server" && break; sleep 0.1; done

export QUORIN_SELF_CHECK_TIMEOUT_S=300 QUORIN_BENCH=$PWD/bench/ai-window-bench.js
export QUORIN_BENCH_ARGS="{\"folder\":\"$work/folder\",\"rounds\":$ROUNDS,\"passphrase\":\"bench passphrase\"}"
run_bench_script 3000
if grep '^bench: FAIL' "$work/out" >&2; then exit 1; fi
paints=$(sed -n 's/^bench: ai-first-paint-wall-ms //p' "$work/out")
shown=$(sed -n 's/^bench: ai-first-shown-wall-ms //p' "$work/out")
unlocks=$(sed -n 's/^bench: ai-unlock-five-keys-ms //p' "$work/out")
writes=$(sed -n 's/^first-write //p' "$work/server" | paste -sd,)
node -e '
  const [paints, writes, unlocks, shown] = process.argv.slice(1).map((s) => s.split(",").map(Number));
  const stats = (v) => {
    const s = [...v].sort((a, b) => a - b);
    const at = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
    return `median ${at(0.5).toFixed(1)} ms, p95 ${at(0.95).toFixed(1)} ms, max ${s.at(-1).toFixed(1)} ms`;
  };
  console.log(`first piece to the panel, server write to the bubble'"'"'s next paint (${paints.length} replies): ${stats(paints.map((t, i) => t - writes[i]))}  (goal: < 50 ms)`);
  console.log(`  of which the server write to the piece in the bubble (before the paint): ${stats(shown.map((t, i) => t - writes[i]))}`);
  console.log(`unlocking five stored keys, OK to the key shown ready (${unlocks.length} times): ${stats(unlocks)}  (goal: < 1 s)`);
' "$paints" "$writes" "$unlocks" "$shown"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
stop_window
