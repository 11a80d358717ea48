#!/usr/bin/env bash
# search_vault's full scan (a needle found nowhere) of a generated 5,000-note folder through a whole
# quorin-ipc process, start included, beside ripgrep on one thread (rg -i -j1) and on all
# (rg -i), each counting matches per file. Warm (pages cached, 3 warm-up runs) and cold (the page
# cache dropped before every run: needs root and a writable /proc/sys, else the cold rows are left
# out and the script says so). Prints each tool's median and fastest..slowest run in ms, the load
# at the time, and quorin's time over each peer's. Goal: quorin at most rg -i, warm and cold.
#   RUNS=10 (timed runs per row, at least 5), NOTES=5000, NEEDLE=zzqqxxj, DIR (a folder to search
#   instead of the generated one), TOOL (another quorin-ipc, e.g. a build of main, timed as its own
#   row for a before/after in the same run).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
RUNS=${RUNS:-10}
NOTES=${NOTES:-5000}
NEEDLE=${NEEDLE:-zzqqxxj}
ipc=$BUILD/desktop/quorin-ipc
exec_tool=$BUILD/bench/bench_search_exec
for f in "$ipc" "$exec_tool" "$BUILD/bench/bench_write_folder"; do
  [ -x "$f" ] || { echo "search-bench: $f is missing; build it first" >&2; exit 1; }
done
command -v hyperfine >/dev/null && command -v rg >/dev/null || { echo "search-bench: needs hyperfine and ripgrep (scripts/install-deps.sh)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dir=${DIR:-$work/notes}
[ -n "${DIR:-}" ] || "$BUILD/bench/bench_write_folder" "$dir" "$NOTES"
dir=$(cd "$dir" && pwd)

names=(quorin "rg -i -j1" "rg -i")
cmds=("$exec_tool $ipc $NEEDLE $dir" "rg -i -j1 -c $NEEDLE $dir" "rg -i -c $NEEDLE $dir")
if [ -n "${TOOL:-}" ]; then names+=("quorin (TOOL)"); cmds+=("$exec_tool $TOOL $NEEDLE $dir"); fi
args=()
for i in "${!names[@]}"; do args+=(-n "${names[$i]}" "${cmds[$i]}"); done

notes=$(find "$dir" -name node_modules -prune -o -type f \( -iname '*.md' -o -iname '*.markdown' \) -print | wc -l)
bytes=$(find "$dir" -name node_modules -prune -o -type f \( -iname '*.md' -o -iname '*.markdown' \) -printf '%s\n' | awk '{s+=$1} END{print s+0}')
echo "# search-bench $(date -u +%FT%TZ): $(nproc) cores; $notes notes, $bytes bytes; needle '$NEEDLE'; $RUNS runs"
echo "# load before: $(uptime | sed 's/.*load average/load average/')"
hyperfine -N -i --style none --warmup 3 --runs "$RUNS" --export-json "$work/warm.json" "${args[@]}" >/dev/null 2>&1
echo "# load after warm: $(uptime | sed 's/.*load average/load average/')"
cold=cold
if sync && (echo 3 >/proc/sys/vm/drop_caches) 2>/dev/null; then
  hyperfine -N -i --style none --runs "$RUNS" --prepare "sh -c 'sync; echo 3 > /proc/sys/vm/drop_caches'" \
    --export-json "$work/cold.json" "${args[@]}" >/dev/null 2>&1
  echo "# load after cold: $(uptime | sed 's/.*load average/load average/')"
else
  cold=""
  echo "# cold: not permitted to drop the page cache here (needs root); cold rows left out"
fi

python3 - "$work" $cold <<'PY'
import json, os, statistics, sys
work, kinds = sys.argv[1], ["warm"] + sys.argv[2:]
for kind in kinds:
    results = {r["command"]: r["times"] for r in json.load(open(os.path.join(work, kind + ".json")))["results"]}
    print(f"\n{kind:5} {'tool':16} {'median ms':>10} {'fastest..slowest ms':>22}")
    for name, times in results.items():
        t = [x * 1e3 for x in times]
        print(f"{kind:5} {name:16} {statistics.median(t):10.1f} {min(t):10.1f}..{max(t):<10.1f}")
    q = statistics.median(results["quorin"])
    for peer in ("rg -i -j1", "rg -i"):
        print(f"{kind:5} quorin / {peer:9} {q / statistics.median(results[peer]):.2f}  (goal for rg -i: at most 1.00)")
PY
