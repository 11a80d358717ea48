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
# BLINK=1 measures the carets' blink alone: once SETTLE_S (then at least 15 s) has let the launch's
# work end and the carets rest, a click into the editor sets them blinking again, and the sample
# (IDLE_S, then at most 8 s) is taken while they blink (what the click itself sets off in the page
# counts too).
#   Env: RUNS=5 WARMUP=1 IDLE_S=60 SETTLE_S=5 NOTE=path.md (default: bench_ipc_text's 1 MiB note)
#        IDLE_S=0 measures the launch alone.
#        BUILD_B=dir compares two builds in the same run: each run launches $BUILD's window, then
#        BUILD_B's, so that both meet the same load on the machine; every figure is given for each.
#        ENV_B="NAME=value ..." launches the second window with these variables set (without
#        BUILD_B, the same build twice): the engine's own settings, such as its JSC_ options.
#        FLOOR=1 launches, after them in each run, $BUILD's bench_engine_floor: the engine started
#        as the window starts it, showing the note's first screen as plain lines with nothing of
#        the app. Its figures are what no change to the app can go below on this machine.
# Prints one line per launch, the ranges, each step of the launch's time line as the median over
# the runs, and the processes of the last launch with the threads that woke while it sat idle.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/window-harness.sh "$0" "$@"
RUNS=${RUNS:-5}
WARMUP=${WARMUP:-1}
IDLE_S=${IDLE_S:-60}
SETTLE_S=${SETTLE_S:-5}
BLINK=${BLINK:-}
if [ -n "$BLINK" ]; then
  [ "$SETTLE_S" -ge 15 ] || SETTLE_S=15
  [ "$IDLE_S" != 0 ] && [ "$IDLE_S" -le 8 ] || IDLE_S=8
fi
here=$PWD/bench

programs=("$BUILD/desktop/quorin")
labels=("$BUILD")
if [ -n "${BUILD_B:-}" ] || [ -n "${ENV_B:-}" ]; then
  second=${BUILD_B:-$BUILD}
  if [ ! -x "$second/desktop/quorin" ]; then
    echo "window-launch: $second/desktop/quorin is missing" >&2
    exit 1
  fi
  programs+=("$second/desktop/quorin")
  labels+=("$second${ENV_B:+ with $ENV_B}")
fi
if [ -n "${FLOOR:-}" ]; then
  if [ ! -x "$BUILD/bench/bench_engine_floor" ]; then
    echo "window-launch: $BUILD/bench/bench_engine_floor is missing" >&2
    exit 1
  fi
  programs+=("$BUILD/bench/bench_engine_floor")
  labels+=("engine floor (the note's first screen as plain lines)")
fi
# The variables of ENV_B for the second window only.
use_environment_of() {
  local setting
  for setting in ${ENV_B:-}; do
    if [ "$1" = 1 ]; then export "${setting?}"; else unset "${setting%%=*}"; fi
  done
}

note=$work/note-1m.md
if [ -n "${NOTE:-}" ]; then
  cp "$NOTE" "$note"
else
  "$BUILD/bench/bench_ipc_text" --write-note="$note"
fi
export QUORIN_BENCH_PAINT=1

range() {
  sort -n | awk '{ v[NR] = $1 } END { printf "median %s [%s..%s]", v[int((NR + 1) / 2)], v[1], v[NR] }'
}
# The steps of the launch just ended, one "step ms" a line.
launch_steps() { sed -n 's/^bench: step \([^ ]*\) \([0-9.]*\).*/\1 \2/p' "$work/out"; }
# Each step's median over the launches in $1 (lines "step ms"), in the order of those medians.
median_time_line() {
  sort -k1,1 -k2,2n "$1" | awk '
    $1 != step { if (step != "") print v[int((n + 1) / 2)], step; step = $1; n = 0 }
    { v[++n] = $2 }
    END { if (step != "") print v[int((n + 1) / 2)], step }' |
    sort -n | awk '{ printf "  %8.1f  %s\n", $1, $2 }'
}

# Clicks into the middle of the editor, the right-hand part of the window (the largest of the
# window's X windows), and lets the page take it.
click_into_editor() {
  local w best=0 X Y WIDTH HEIGHT at=""
  for w in $(xdotool search --pid "$pid"); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    if [ $((WIDTH * HEIGHT)) -gt "$best" ]; then
      best=$((WIDTH * HEIGHT))
      at="$((X + WIDTH * 4 / 5)) $((Y + HEIGHT / 2))"
    fi
  done
  # shellcheck disable=SC2086
  xdotool mousemove $at click 1
  sleep 0.2
}

echo "# window-launch $(date -u +%FT%TZ): $(nproc) cores, note $(stat -c %s "$note") bytes, $WARMUP warm-up + $RUNS runs"
for b in "${!programs[@]}"; do
  : >"$work/figures-$b"
  : >"$work/steps-$b"
done
for i in $(seq $((1 - WARMUP)) "$RUNS"); do
  for b in "${!programs[@]}"; do
    name=${labels[$b]}
    bin=${programs[$b]}
    use_environment_of "$b"
    t0=$(date +%s%N)
    QUORIN_BENCH_T0_NS=$t0 start_window "$note"
    if ! await_line 600 '^bench: step note-painted'; then
      echo "window-launch: launch $i of $name never painted the note" >&2
      cat "$work/err" >&2
      exit 1
    fi
    ms=$(launch_steps | sed -n 's/^note-painted //p' | head -1)
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    c=- w=- p=- u=- a=-
    if [ "$IDLE_S" != 0 ]; then
      sleep "$SETTLE_S"
      if [ -n "$BLINK" ]; then click_into_editor; fi
      python3 "$here/window-processes.py" "$pid" "$IDLE_S" >"$work/sample"
      c=$(sed -n 's/^cpu-pct //p' "$work/sample")
      w=$(sed -n 's/^wakeups-per-s //p' "$work/sample")
      p=$(sed -n 's/^pss-mib //p' "$work/sample")
      u=$(sed -n 's/^uss-mib //p' "$work/sample")
      a=$(sed -n 's/^anon-mib //p' "$work/sample")
    fi
    label=$([ "$i" -le 0 ] && echo "warm-up" || echo "run $i")
    [ ${#programs[@]} -gt 1 ] && label="$label of $name"
    echo "$label: painted ${ms%.*} ms, idle CPU $c % of one core over ${IDLE_S} s ($w wakeups/s), PSS $p MiB, USS $u MiB, anonymous $a MiB (load $load)"
    if [ "$i" -gt 0 ]; then
      echo "$ms $c $w $p $u $a" >>"$work/figures-$b"
      launch_steps >>"$work/steps-$b"
    fi
    last=$([ "$i" -eq "$RUNS" ] && [ "$b" -eq $((${#programs[@]} - 1)) ] && echo 1 || echo 0)
    if [ "$last" = 0 ]; then stop_window; fi
  done
done

figure_range() { awk -v k="$1" '{ print $k }' "$2" | range; }
for b in "${!programs[@]}"; do
  f=$work/figures-$b
  [ ${#programs[@]} -gt 1 ] && echo "## ${labels[$b]}"
  echo "launch to the note painted, ms: $(figure_range 1 "$f")"
  if [ "$IDLE_S" != 0 ]; then
    echo "idle CPU, % of one core: $(figure_range 2 "$f")"
    echo "idle wakeups (context switches) per second: $(figure_range 3 "$f")"
    echo "PSS of all processes, MiB: $(figure_range 4 "$f")"
    echo "USS of all processes, MiB: $(figure_range 5 "$f")"
    echo "anonymous memory of all processes, MiB: $(figure_range 6 "$f")"
  fi
  echo "time line of a launch, each step's median over the runs, ms since launch:"
  median_time_line "$work/steps-$b"
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
if [ "$IDLE_S" != 0 ]; then
  echo "processes of the last launch (name pid PSS USS RSS anonymous, MiB; the GL driver it loaded):"
  sed -n 's/^process /  /p' "$work/sample"
  echo "threads of the last launch that woke while idle (process pid thread tid wakeups/s CPU ticks):"
  sed -n 's/^thread /  /p' "$work/sample"
fi
stop_window
