# Shared by scripts/window-smoke.sh and bench/window-bench.sh, sourced from the repository's top:
#   source scripts/window-harness.sh "$0" "$@"
# Runs the calling script again under a private virtual X server (also from a desktop session, so
# nothing depends on it) and, when there is none, a private session bus as a desktop session has
# (without one every library that asks for the bus launches one of its own, while the window
# waits), gives it a scratch folder as home and helpers to start the window, wait for its lines
# and stop it. The window's output goes to $work/out and $work/err.
BUILD=${BUILD:-build}
bin=$BUILD/desktop/quorin
if [ ! -x "$bin" ]; then
  echo "$(basename "$1"): $bin is missing; build it first (make build)" >&2
  exit 1
fi
if [ -z "${QUORIN_UNDER_XVFB:-}" ]; then
  session_bus=()
  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
    session_bus=(dbus-run-session --)
  fi
  exec env QUORIN_UNDER_XVFB=1 "${session_bus[@]}" xvfb-run -a -s "-screen 0 1280x800x24" "$@"
fi

work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

export HOME=$work XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config
export SDL_AUDIODRIVER=dummy NO_AT_BRIDGE=1

start_window() {
  "$bin" "$@" >"$work/out" 2>"$work/err" &
  pid=$!
}

# Waits up to $1 tenths of a second for a line of the window's output matching $2.
await_line() {
  for _ in $(seq 1 "$1"); do
    grep -q "$2" "$work/out" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Ends the window with SIGTERM (SIGKILL after 10 s); its exit code goes to window_rc.
stop_window() {
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "the window did not end on SIGTERM" >&2
    kill -KILL "$pid" 2>/dev/null || true
  fi
  window_rc=0
  wait "$pid" 2>/dev/null || window_rc=$?
  pid=""
}

# Starts the window with its QUORIN_BENCH script, has the script run once the page is idle (on
# SIGUSR2: the JavaScript engine in the window's process uses SIGUSR1 for itself, and dies of one
# sent from outside) and waits up to $1 tenths of a second for its figures. When the page never goes
# idle or the figures never come, ends the calling script with the window's errors.
run_bench_script() {
  local name
  name=$(basename "$0" .sh)
  start_window
  await_line 600 '^bench: idle' || { echo "$name: the page never went idle" >&2; cat "$work/err" >&2; exit 1; }
  kill -USR2 "$pid"
  if ! await_line "$1" '^bench: done'; then
    echo "$name: the measurements did not finish" >&2
    grep '^bench: ' "$work/out" >&2 || true
    cat "$work/err" >&2
    exit 1
  fi
}
