#!/usr/bin/env bash
# A notes folder holding one 1 GiB note among 200 generated ones: list_vault, search_vault (a needle
# found only on the note's last line, so all of it is read) and get_vault_graph, each through its own
# quorin-ipc process, beside `dd` reading the same note through a 1 MiB buffer (the speed of the
# disk, or with the page cache warm, of memory). Prints each command's fastest..slowest time over RUNS runs, its MB/s over
# the note, and the process's peak resident memory (goal: under 64 MiB, at the speed of dd).
#   SIZE_MIB=1024; RUNS=5; DENSE=1 writes the note as real lines of text (1 GiB on disk, and cold
#   runs that drop the page cache before each run when permitted) instead of a sparse file, which
#   reads as zeros at memory speed.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
RUNS=${RUNS:-5}
SIZE_MIB=${SIZE_MIB:-1024}
ipc=$BUILD/desktop/quorin-ipc
for f in "$ipc" "$BUILD/bench/bench_write_folder"; do
  [ -x "$f" ] || { echo "giant-note-bench: $f is missing; build it first" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$BUILD/bench/bench_write_folder" "$work/notes" 200
note=$work/notes/giant.md
bytes=$((SIZE_MIB * 1024 * 1024))
tail_line="- [x] the very last line: zzgiantneedle [[note-1]] #giant"
if [ "${DENSE:-0}" = 1 ]; then
  { printf '# Giant\n'; head -c $((bytes - 200)) < <(yes -- '- [ ] a task line of a long export with [[note-2]] and #tag words'); printf '\n%s\n' "$tail_line"; } >"$note"
else
  printf '# Giant\n' >"$note"
  truncate -s $((bytes - ${#tail_line} - 2)) "$note"
  printf '\n%s\n' "$tail_line" >>"$note"
fi
cold=0
if [ "${DENSE:-0}" = 1 ] && sync && (echo 3 >/proc/sys/vm/drop_caches) 2>/dev/null; then cold=1; fi
echo "# giant-note-bench $(date -u +%FT%TZ): $(nproc) cores; note $(stat -c %s "$note") bytes ($([ "${DENSE:-0}" = 1 ] && echo dense || echo sparse)), $RUNS runs, cold: $([ $cold = 1 ] && echo 'page cache dropped before each run' || echo no)"
echo "# load: $(uptime | sed 's/.*load average/load average/')"
python3 - "$ipc" "$work/notes" "$note" "$RUNS" "$cold" <<'PY'
import json, os, subprocess, sys, time
ipc, root, note, runs, cold = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5] == "1"
size = os.path.getsize(note)

def drop():
    if cold:
        subprocess.run(["sh", "-c", "sync; echo 3 > /proc/sys/vm/drop_caches"], check=True)

def peak_mib(pid):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) / 1024
    return float("nan")

def measured(argv, stdin=None):
    # For quorin-ipc, the peak is its own high-water mark (VmHWM), read once it has answered and
    # while it waits for the next request.
    drop()
    t0 = time.perf_counter()
    p = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    peak = float("nan")
    if stdin:
        p.stdin.write(stdin)
        p.stdin.flush()
        p.stdout.readline()
        elapsed = time.perf_counter() - t0
        peak = peak_mib(p.pid)
    p.stdin.close()
    p.stdout.read()
    p.wait()
    if not stdin:
        elapsed = time.perf_counter() - t0
    return elapsed, peak

requests = {
    "list_vault": {"cmd": "list_vault", "args": {"root": root}},
    "search_vault": {"cmd": "search_vault", "args": {"root": root, "query": "ZZgiantNeedle"}},
    "get_vault_graph": {"cmd": "get_vault_graph", "args": {"root": root}},
}
# The answers, once: the search finds the last line, the listing counts its task.
reply = subprocess.run([ipc, "--credential-store=memory"], input=(json.dumps(requests["search_vault"]) + "\n").encode(),
                       capture_output=True).stdout
hits = json.loads(reply)["value"]
print("# search answer:", [(h["rel"], h["line"], h["count"]) for h in hits])
print(f"\n{'what':20} {'fastest..slowest s':>20} {'MB/s (median)':>14} {'peak RSS MiB':>13}")
rows = [("dd bs=1M (reference)", ["/bin/dd", "if=" + note, "of=/dev/null", "bs=1M"], None)]
rows += [(name, [ipc, "--credential-store=memory"], (json.dumps(req) + "\n").encode()) for name, req in requests.items()]
for name, argv, stdin in rows:
    times, peaks = [], []
    for _ in range(runs):
        t, peak = measured(argv, stdin)
        times.append(t)
        peaks.append(peak)
    times.sort()
    median = times[len(times) // 2]
    peak = "-" if peaks[0] != peaks[0] else f"{max(peaks):.1f}"
    print(f"{name:20} {times[0]:9.2f}..{times[-1]:<9.2f} {size / median / 1e6:14.0f} {peak:>13}")
PY
