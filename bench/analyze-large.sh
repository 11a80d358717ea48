#!/usr/bin/env bash
# analyze through quorin-ipc on two pathological notes, as the page calls it (blocks and outline
# off) and with everything: 10 MiB of blank lines, and 2.6 million one-line headings. Prints each
# run's time, peak resident memory, minor page faults (fresh memory touched, 4 KiB each; on a
# virtual machine they can cost most of the time) and reply size. Goal: under 1 GB and under 3 s
# each. TOOL runs another build of quorin-ipc on the same notes; several builds (TOOL="OLD NEW")
# take turns on each row, for a before/after comparison under the same machine load.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
read -r -a tools <<<"${TOOL:-$BUILD/desktop/quorin-ipc}"
for tool in "${tools[@]}"; do
  [ -x "$tool" ] || { echo "analyze-large: $tool is missing; build it first (make build)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One request line with the note's lines as a JSON string (\n between them).
request() {  # $1 file of note text produced by $2..., $3 extra arguments
  printf '{"cmd":"analyze","args":{"source":"'
  cat "$1"
  printf '"%s}}\n' "$2"
}
head -c $((10 * 1024 * 1024)) /dev/zero | tr '\0' 'x' | sed 's/x/\\n/g' | tr -d '\n' >"$work/blank.txt"
seq 0 2599999 | awk '{ printf "# Heading %s\\n", $1 }' >"$work/headings.txt"

for note in blank headings; do
  for shape in page everything; do
    extra=""
    [ "$shape" = page ] && extra=',"blocks":false,"outline":false'
    request "$work/$note.txt" "$extra" >"$work/request.jsonl"
    for tool in "${tools[@]}"; do
      /usr/bin/time -f "%e %M %R" -o "$work/time" "$tool" <"$work/request.jsonl" >"$work/reply"
      read -r seconds kib faults <"$work/time"
      label=""
      [ ${#tools[@]} -gt 1 ] && label="$tool: "
      printf '%s%-9s %-10s %6.2f s, peak RSS %5d MB, %7d page faults, reply %5d MB, %s\n' "$label" "$note" "$shape" \
        "$seconds" $((kib / 1024)) "$faults" $(($(stat -c %s "$work/reply") / 1024 / 1024)) "$(head -c 20 "$work/reply")"
    done
  done
done
