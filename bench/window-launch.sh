#!/usr/bin/env bash
# The window as a user meets it, opened on a 1 MiB note under a virtual X server, RUNS launches
# after one warm-up: launch to the note's text painted in the editor (the shell's QUORIN_BENCH_PAINT
# marker, which changes nothing else), then, SETTLE_S seconds later, the CPU that all the window's
# processes (the window, the web process, the network process and the sandbox's helpers) use over
# IDLE_S seconds with nobody typing, from /proc/PID/stat, and their memory (PSS, from smaps_rollup;
# beside it USS and the anonymous memory, the one of the three that other programs running the same
# engine on the machine do not move).
# Goals: painted <= 0.6 s median, idle <= 0.3 % of one core, PSS <= 220 MiB.
# The carets blink until the desktop's blink timeout (10 s by default) has passed since the window
# took focus, so the first seconds of the default idle interval still include their repaints;
# SETTLE_S=10 measures the window at rest.
#   Env: RUNS=5 WARMUP=1 IDLE_S=60 SETTLE_S=5 NOTE=path.md (default: bench_ipc_text's 1 MiB note)
# Prints one line per launch, the ranges, the launch's time line of the last run, its processes and
# the threads that woke while it sat idle.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/window-harness.sh "$0" "$@"
RUNS=${RUNS:-5}
WARMUP=${WARMUP:-1}
IDLE_S=${IDLE_S:-60}
SETTLE_S=${SETTLE_S:-5}
here=$PWD/bench

note=$work/note-1m.md
if [ -n "${NOTE:-}" ]; then
  cp "$NOTE" "$note"
else
  "$BUILD/bench/bench_ipc_text" --write-note="$note"
fi
export QUORIN_BENCH_PAINT=1

ms_of_step() { sed -n "s/^bench: step $1 \([0-9.]*\).*/\1/p" "$work/out" | head -1; }
range() {
  sort -n | awk '{ v[NR] = $1 } END { printf "median %s [%s..%s]", v[int((NR + 1) / 2)], v[1], v[NR] }'
}

echo "# window-launch $(date -u +%FT%TZ): $(nproc) cores, note $(stat -c %s "$note") bytes, $WARMUP warm-up + $RUNS runs"
painted=() cpu=() wakeups=() pss=() uss=() anon=()
for i in $(seq $((1 - WARMUP)) "$RUNS"); do
  t0=$(date +%s%N)
  QUORIN_BENCH_T0_NS=$t0 start_window "$note"
  if ! await_line 600 '^bench: step note-painted'; then
    echo "window-launch: launch $i never painted the note" >&2
    cat "$work/err" >&2
    exit 1
  fi
  ms=$(ms_of_step note-painted)
  sleep "$SETTLE_S"
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  python3 "$here/window-processes.py" "$pid" "$IDLE_S" >"$work/sample"
  c=$(sed -n 's/^cpu-pct //p' "$work/sample")
  w=$(sed -n 's/^wakeups-per-s //p' "$work/sample")
  p=$(sed -n 's/^pss-mib //p' "$work/sample")
  u=$(sed -n 's/^uss-mib //p' "$work/sample")
  a=$(sed -n 's/^anon-mib //p' "$work/sample")
  if [ "$i" -le 0 ]; then
    echo "warm-up: painted ${ms%.*} ms, idle CPU $c % ($w wakeups/s), PSS $p MiB, USS $u MiB, anonymous $a MiB (load $load)"
  else
    echo "run $i: painted ${ms%.*} ms, idle CPU $c % of one core over ${IDLE_S} s ($w wakeups/s), PSS $p MiB, USS $u MiB, anonymous $a MiB (load $load)"
    painted+=("$ms") cpu+=("$c") wakeups+=("$w") pss+=("$p") uss+=("$u") anon+=("$a")
  fi
  if [ "$i" -lt "$RUNS" ]; then stop_window; fi
done

echo "launch to the note painted, ms: $(printf '%s\n' "${painted[@]}" | range)"
echo "idle CPU, % of one core: $(printf '%s\n' "${cpu[@]}" | range)"
echo "idle wakeups (context switches) per second: $(printf '%s\n' "${wakeups[@]}" | range)"
echo "PSS of all processes, MiB: $(printf '%s\n' "${pss[@]}" | range)"
echo "USS of all processes, MiB: $(printf '%s\n' "${uss[@]}" | range)"
echo "anonymous memory of all processes, MiB: $(printf '%s\n' "${anon[@]}" | range)"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
echo "time line of the last launch, ms since launch:"
sed -n 's/^bench: step \([^ ]*\) \([0-9.]*\).*/\2 \1/p' "$work/out" | sort -n | awk '{ printf "  %8.1f  %s\n", $1, $2 }'
echo "processes of the last launch (name pid PSS USS RSS anonymous, MiB):"
sed -n 's/^process /  /p' "$work/sample"
echo "threads of the last launch that woke while idle (process pid thread tid wakeups/s CPU ticks):"
sed -n 's/^thread /  /p' "$work/sample"
stop_window
