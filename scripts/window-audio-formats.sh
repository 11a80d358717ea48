#!/usr/bin/env bash
# Every kind of recording the shruti box offers (wav, aif, aiff, mp3, m4a, flac, ogg) decodes in the
# real window, whose engine hands them to GStreamer: a one-second 440 Hz tone of each kind is made
# with Debian's encoders, decoded by the page under a virtual X server through the shell's
# QUORIN_BENCH hook (scripts/window-audio-formats.js), and checked for length and pitch. A broken
# file must leave a status that names its kind.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/window-harness.sh "$0" "$@"

tones=$work/tones
mkdir -p "$tones"
sox -n -r 48000 -c 2 -b 16 "$tones/tone.wav" synth 1 sine 440 vol 0.5
for kind in aif aiff flac ogg; do sox "$tones/tone.wav" "$tones/tone.$kind"; done
lame --silent -b 160 "$tones/tone.wav" "$tones/tone.mp3"
gst-launch-1.0 -q filesrc location="$tones/tone.wav" ! wavparse ! audioconvert ! avenc_aac ! mp4mux \
  ! filesink location="$tones/tone.m4a"
printf 'OggS, and then no audio at all\n' >"$tones/broken.ogg"

args=$(node -e '
  const [dir, ...kinds] = process.argv.slice(1);
  const tones = Object.fromEntries(kinds.map((k) => [k, `${dir}/tone.${k}`]));
  console.log(JSON.stringify({ tones, hz: 440, seconds: 1, broken: `${dir}/broken.ogg` }));
' "$tones" wav aif aiff mp3 m4a flac ogg)
export QUORIN_BENCH=$PWD/scripts/window-audio-formats.js QUORIN_BENCH_ARGS=$args
export QUORIN_BENCH_IDLE_MS=500 QUORIN_SELF_CHECK_TIMEOUT_S=60
run_bench_script 600 || true
stop_window
sed -n 's/^bench: \(decodes\|an undecodable\)/  \1/p' "$work/out"
if [ "$window_rc" -ne 0 ] || grep -q '^bench: FAIL' "$work/out"; then
  echo "window-audio-formats: FAILED (exit code $window_rc)" >&2
  grep '^bench: FAIL' "$work/out" >&2 || true
  exit 1
fi
echo "window-audio-formats: passed"
