#!/usr/bin/env bash
# The real window under a virtual X server: launch to the page's first IPC call (several launches),
# resident memory of all the program's processes once idle, the no-op round trip over 1,000 calls,
# 16 MB byte arrays each way, and the text round trips of a 1 MiB note (load_document,
# render_fragment, analyze as the page calls it, write_file; the note is bench_ipc_text's), through
# the shell's QUORIN_BENCH hook and bench/window-bench.js, which sends its calls with the page's own
# transport (app/src/platform/webkit-transport.ts), then times the ways a call can travel (script
# message, binary POST, and the lane of the window's module in the web process when it is there)
# interleaved, with a trace of each call's phases (page encode, to the
# shell, the command, hand-over, to the page, page decode) from the page's and the shell's clocks.
# Goals: first call under 1 s, memory under 450 MB, no-op median under 1 ms, 16 MB under 1 s each way;
# on the 1 MiB note load_document and write_file <= 15 ms, render_fragment <= 20 ms, analyze <= 30 ms.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/window-harness.sh "$0" "$@"
LAUNCHES=${LAUNCHES:-5}

app/node_modules/.bin/esbuild app/src/platform/webkit-transport.ts --bundle --format=iife \
  --global-name=quorinTransport --log-level=warning --outfile="$work/transport.js"
cat "$work/transport.js" bench/window-bench.js >"$work/bench.js"
size=$((16 * 1024 * 1024))
head -c "$size" /dev/urandom >"$work/bytes.bin"
"$BUILD/bench/bench_ipc_text" --write-note="$work/note.md"
export QUORIN_SELF_CHECK_TIMEOUT_S=180 QUORIN_BENCH=$work/bench.js

median() { sort -n | sed -n "$(((LAUNCHES + 1) / 2))p"; }
first_calls=()
loads=()
for i in $(seq 1 "$LAUNCHES"); do
  t0=$(date +%s%N)
  # The page places its own steps on the launch's time line with launchMs.
  export QUORIN_BENCH_ARGS="{\"file\":\"$work/bytes.bin\",\"size\":$size,\"note\":\"$work/note.md\",\"saved\":\"$work/saved.md\",\"launchMs\":$((t0 / 1000000)).$(printf %06d $((t0 % 1000000)))}"
  QUORIN_BENCH_T0_NS=$t0 start_window
  if ! await_line 600 '^bench: first-ipc-ms' || ! await_line 600 '^bench: page-loaded-ms'; then
    echo "window-bench: launch $i did not load its page and call the shell" >&2
    cat "$work/err" >&2
    exit 1
  fi
  first_calls+=("$(sed -n 's/^bench: first-ipc-ms \([0-9]*\).*/\1/p' "$work/out")")
  loads+=("$(sed -n 's/^bench: page-loaded-ms \([0-9]*\).*/\1/p' "$work/out")")
  if [ "$i" -lt "$LAUNCHES" ]; then stop_window; fi
done
echo "launch to the page's first IPC call, ms: ${first_calls[*]} (median $(printf '%s\n' "${first_calls[@]}" | median))"
echo "launch to the page loaded, ms: ${loads[*]} (median $(printf '%s\n' "${loads[@]}" | median))"
echo "load average while measuring: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"

# The program and every process it started (web, network, sandbox helpers): KiB of RSS and of PSS.
memory_of_tree() {
  local pids=("$1") frontier=("$1") next p
  while ((${#frontier[@]})); do
    next=()
    for p in "${frontier[@]}"; do
      while read -r child; do next+=("$child"); done < <(ps -o pid= --ppid "$p" | tr -d ' ')
    done
    pids+=("${next[@]}")
    frontier=("${next[@]}")
  done
  local rss=0 pss=0 n=0
  for p in "${pids[@]}"; do
    [ -r "/proc/$p/smaps_rollup" ] || continue
    rss=$((rss + $(awk '/^Rss:/ {print $2}' "/proc/$p/smaps_rollup")))
    pss=$((pss + $(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup")))
    n=$((n + 1))
  done
  echo "$rss $pss $n"
}

await_line 600 '^bench: idle' || { echo "window-bench: the page never went idle" >&2; exit 1; }
read -r rss pss count < <(memory_of_tree "$pid")
echo "memory of $count processes once idle: RSS $((rss / 1024)) MB summed, PSS $((pss / 1024)) MB"

kill -USR2 "$pid"
if ! await_line 1800 '^bench: done'; then
  echo "window-bench: the measurements did not finish" >&2
  cat "$work/err" >&2
  exit 1
fi
grep '^bench: ' "$work/out" | grep -v -e '^bench: first-ipc-ms' -e '^bench: page-loaded-ms' -e '^bench: idle' \
  -e '^bench: done' -e '^bench: step' | sed 's/^bench: /  /'
# The shell's steps ("step NAME MS") and the page's ("step:NAME MS") in the order they happened.
echo "time line of the last launch, ms since launch:"
grep -E '^bench: (step|first-ipc-ms|page-loaded-ms)' "$work/out" | awk '
  $2 == "step" { printf "  %8.1f  %s\n", $4, $3; next }
  $2 ~ /^step:/ { sub(/^step:/, "page: ", $2); printf "  %8.1f  %s\n", $3, $2; next }
  { sub(/-ms$/, "", $2); printf "  %8.1f  %s\n", $3, $2 }' | sort -n
stop_window
