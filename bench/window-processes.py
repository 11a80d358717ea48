#!/usr/bin/env python3
# Usage: window-processes.py PID SECONDS
# The window's process PID and every process under it (the sandbox's helpers, the web and network
# processes): the CPU they used over SECONDS, as a percentage of one core, then each one's memory
# from smaps_rollup. Prints
#   cpu-pct N            utime + stime of all of them (exited children included) over the interval
#   wakeups-per-s N      their threads' context switches per second, which the machine's load moves
#                        far less than the CPU figure
#   pss-mib N / uss-mib N / anon-mib N / rss-mib N   summed over the processes alive at the end.
#       PSS splits the libraries' pages among every process that maps them and USS counts only the
#       pages no other process maps, so both move with whatever else on the machine runs the same
#       engine; the anonymous memory (heaps, the engine's own) does not
#   process COMM PID PSS-MiB USS-MiB RSS-MiB ANON-MiB GL   GL names the GL driver the process has
#       loaded (Mesa's DRI driver and the LLVM library its software one uses), - for none
#   thread COMM PID THREAD TID WAKEUPS-PER-S CPU-TICKS   every thread that woke during the interval,
#       busiest first, so that each remaining wake-up can be put down to its thread
# A process that appears during the interval counts with all the CPU it used.
import os
import sys
import time

TICK = os.sysconf("SC_CLK_TCK")


def stat(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
    except OSError:
        return None
    fields = text[text.rindex(")") + 2:].split()
    return {"ppid": int(fields[1]), "cpu": sum(int(x) for x in fields[11:15]) / TICK,
            "comm": text[text.index("(") + 1:text.rindex(")")]}


def tree(root):
    stats = {int(d): s for d in os.listdir("/proc") if d.isdigit() and (s := stat(int(d)))}
    children = {}
    for pid, s in stats.items():
        children.setdefault(s["ppid"], []).append(pid)
    found, pending = {}, [root]
    while pending:
        pid = pending.pop()
        if pid in stats and pid not in found:
            found[pid] = stats[pid]
            pending += children.get(pid, [])
    return found


def switches(pids):
    """Context switches and CPU ticks so far, and the name, of every thread of these processes,
    by (pid, tid)."""
    counts = {}
    for pid in pids:
        try:
            tids = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tids:
            try:
                with open(f"/proc/{pid}/task/{tid}/status") as f:
                    switched = sum(int(line.split()[1]) for line in f if "ctxt_switches" in line)
                with open(f"/proc/{pid}/task/{tid}/stat") as f:
                    text = f.read()
            except OSError:
                continue
            ticks = sum(int(x) for x in text[text.rindex(")") + 2:].split()[11:13])
            counts[(pid, tid)] = (switched, ticks, text[text.index("(") + 1:text.rindex(")")])
    return counts


def rollup(pid):
    fields = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                parts = line.split()
                if len(parts) == 3 and parts[2] == "kB":
                    fields[parts[0].rstrip(":")] = int(parts[1]) / 1024
    except OSError:
        return None
    return fields


def gl_driver(pid):
    """The GL driver's libraries mapped by the process, as "libLLVM-15.so.1+swrast_dri.so", or -."""
    try:
        with open(f"/proc/{pid}/maps") as f:
            paths = {fields[5] for line in f if len(fields := line.split()) >= 6}
    except OSError:
        return "-"
    names = sorted({os.path.basename(p) for p in paths if p.endswith("_dri.so") or "/libLLVM" in p})
    return "+".join(names) or "-"


def uss(fields):
    return fields.get("Private_Clean", 0) + fields.get("Private_Dirty", 0)


def main():
    root, seconds = int(sys.argv[1]), float(sys.argv[2])
    before = tree(root)
    switched = switches(before)
    start = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - start
    after = tree(root)
    used = sum(s["cpu"] - (before[p]["cpu"] if p in before else 0) for p, s in after.items())
    threads = []
    for key, (n, ticks, name) in switches(after).items():
        was, was_ticks, _ = switched.get(key, (0, 0, name))
        threads.append((n - was, ticks - was_ticks, name, key))
    woken = sum(t[0] for t in threads)
    print(f"cpu-pct {100 * used / elapsed:.3f}")
    print(f"wakeups-per-s {woken / elapsed:.1f}")
    rows = [(s["comm"], pid, m) for pid, s in after.items() if (m := rollup(pid))]
    print(f"pss-mib {sum(m.get('Pss', 0) for _, _, m in rows):.1f}")
    print(f"uss-mib {sum(uss(m) for _, _, m in rows):.1f}")
    print(f"anon-mib {sum(m.get('Anonymous', 0) for _, _, m in rows):.1f}")
    print(f"rss-mib {sum(m.get('Rss', 0) for _, _, m in rows):.1f}")
    for comm, pid, m in sorted(rows, key=lambda r: -r[2].get("Pss", 0)):
        print(f"process {comm} {pid} {m.get('Pss', 0):.1f} {uss(m):.1f} {m.get('Rss', 0):.1f} {m.get('Anonymous', 0):.1f} {gl_driver(pid)}")
    for n, ticks, name, (pid, tid) in sorted(threads, key=lambda t: (-t[0], -t[1])):
        if n or ticks:
            print(f"thread {after[pid]['comm']} {pid} {name.replace(' ', '_')} {tid} {n / elapsed:.2f} {ticks}")


if __name__ == "__main__":
    main()
