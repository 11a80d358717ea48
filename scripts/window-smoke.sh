#!/usr/bin/env bash
# Starts the real window under a virtual X server with a note path on its command line, lets the
# shell run scripts/window-smoke.js inside the page (the QUORIN_SMOKE test hook), takes a
# screenshot into $BUILD/screenshots/, and fails when any check failed.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
bin=$BUILD/desktop/quorin
shots=$BUILD/screenshots

if [ ! -x "$bin" ]; then
  echo "window-smoke: $bin is missing; build it first (make build)" >&2
  exit 1
fi
# Always a private X server, also from a desktop session: the check must not depend on it.
if [ -z "${QUORIN_SMOKE_UNDER_XVFB:-}" ]; then
  exec env QUORIN_SMOKE_UNDER_XVFB=1 xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi

work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The first argument that names a Markdown file, in any letter case, is the one handed to the page.
note="$work/Notes/Smoke Test.MD"
mkdir -p "$work/Notes"
printf '# Smoke test\n' >"$note"

export HOME=$work XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config
export QUORIN_SMOKE=$PWD/scripts/window-smoke.js QUORIN_SMOKE_EXPECT_OPEN=$note QUORIN_SELF_CHECK_TIMEOUT_S=40
export SDL_AUDIODRIVER=dummy NO_AT_BRIDGE=1

"$bin" notes.txt "$note" later.md >"$work/out" 2>"$work/err" &
pid=$!
# Waits up to $1 tenths of a second for a line of the window's output matching $2.
await_line() {
  for _ in $(seq 1 "$1"); do
    grep -q "$2" "$work/out" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# The shell asks for Ctrl+comma once its page checks are done: a real key press through the X
# server reaches the menu's accelerator as a user's would.
if await_line 450 '^smoke: press Ctrl+comma'; then
  window=$(sed -n 's/^smoke: press Ctrl+comma in window \([0-9]*\)$/\1/p' "$work/out")
  xdotool windowfocus --sync "$window" key ctrl+comma || echo "window-smoke: xdotool could not press the keys"
fi
await_line 100 '^smoke: done' || true

mkdir -p "$shots"
shot=$shots/window-smoke.png
if import -window root "$shot" 2>/dev/null; then
  echo "window-smoke: screenshot $shot"
else
  echo "window-smoke: no screenshot could be taken"
fi

kill -TERM "$pid" 2>/dev/null || true
for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "window-smoke: the window did not end on SIGTERM" >&2
  kill -KILL "$pid" 2>/dev/null || true
fi
rc=0
wait "$pid" || rc=$?
pid=""
cat "$work/out"
if [ "$rc" -ne 0 ] || ! grep -q '^smoke: done' "$work/out"; then
  echo "window-smoke: FAILED (exit code $rc); the window's standard error:" >&2
  cat "$work/err" >&2
  exit 1
fi
echo "window-smoke: passed"
