#!/usr/bin/env bash
# Starts the real window under a virtual X server with a note path on its command line, lets the
# shell run scripts/window-smoke.js inside the page (the QUORIN_SMOKE test hook) with a fake model
# server to stream from, presses Ctrl+comma
# when the shell asks for it, takes a screenshot into $BUILD/screenshots/, and fails when any
# check failed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/window-harness.sh "$0" "$@"
shots=$BUILD/screenshots

# The first argument that names a Markdown file, in any letter case, is the one handed to the page.
note="$work/Notes/Smoke Test.MD"
mkdir -p "$work/Notes"
# The note frames the page's own address, as a note from someone else may.
printf '# Smoke test\n\n<iframe src="/index.html"></iframe>\n' >"$note"

# A fake Ollama server on a loopback port for the streamed reply (it ends itself after ten minutes
# should this script stop early), with the proxy variables gone (the HTTP client reads them), and
# the key store's envelope code bundled in front of the checks.
for name in http_proxy https_proxy all_proxy no_proxy; do unset "$name" "${name^^}"; done
pieces='["Hel","lo ","wörld","!"]'
node --input-type=module -e "
  import { startFakeProvider } from './app/test/e2e/fake-providers.mjs';
  const fake = await startFakeProvider('ollama');
  fake.script = { pieces: $pieces, delayMs: 20 };
  console.log(fake.url);
  setTimeout(() => process.exit(0), 600000);
" >"$work/ollama" &
ollama_pid=$!
for _ in $(seq 1 100); do [ -s "$work/ollama" ] && break; sleep 0.1; done
app/node_modules/.bin/esbuild app/src/plugins/ai/envelope.ts --bundle --format=iife \
  --global-name=smokeEnvelope --log-level=warning --outfile="$work/envelope.js"
{
  cat "$work/envelope.js"
  printf 'const smokeArgs = {ollama: "%s", pieces: %s, legacy: %s, scratch: "%s"};\n' "$(cat "$work/ollama")" \
    "$pieces" "$(cat vault/tests/fixtures/legacy_webcrypto.json)" "$work"
  cat scripts/window-smoke.js
} >"$work/smoke.js"

export QUORIN_SMOKE=$work/smoke.js QUORIN_SMOKE_EXPECT_OPEN=$note QUORIN_SELF_CHECK_TIMEOUT_S=60
start_window notes.txt "$note" later.md

# The page's check opens a file dialog and expects the user to cancel it.
(
  for _ in $(seq 1 600); do
    dialog=$(xdotool search --name '^Smoke test: cancel me$' 2>/dev/null | tail -1 || true)
    if [ -n "$dialog" ]; then
      sleep 0.5
      xdotool windowfocus --sync "$dialog" key Escape 2>/dev/null && exit 0
    fi
    sleep 0.1
  done
) &
canceller=$!

# A real key press through the X server reaches the menu's accelerator as a user's would.
if await_line 600 '^smoke: press Ctrl+comma'; then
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

stop_window
kill "$canceller" "$ollama_pid" 2>/dev/null || true
cat "$work/out"
if [ "$window_rc" -ne 0 ] || ! grep -q '^smoke: done' "$work/out"; then
  echo "window-smoke: FAILED (exit code $window_rc); the window's standard error:" >&2
  cat "$work/err" >&2
  exit 1
fi
echo "window-smoke: passed"
