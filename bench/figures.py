#!/usr/bin/env python3
"""Turns the benchmark outputs and a few whole-process timings into one table of figures."""
import json
import os
import statistics
import subprocess
import sys
import time

build, out, plot = sys.argv[1], sys.argv[2], sys.argv[3]
suite = os.path.join(build, "tests", "native_zarn")


def load(name):
    with open(os.path.join(out, name)) as f:
        return {b["name"]: b for b in json.load(f)["benchmarks"]}


def wall(command, env=None):
    """Wall time of one run and the peak resident memory of that process (KiB)."""
    start = time.perf_counter()
    proc = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            env=env)
    _, status, usage = os.wait4(proc.pid, 0)
    return time.perf_counter() - start, usage.ru_maxrss, os.waitstatus_to_exitcode(status)


rows = []

# 1. The whole default run against its bound, the deferred scenario alone; interleaved pairs.
ratios, full_times, peak = [], [], 0
for _ in range(7):
    full, rss, code = wall([suite])
    alone, _, _ = wall([suite, "--exact", "deferred_send_does_not_wake_idle_poll"])
    ratios.append(full / alone)
    full_times.append(full)
    peak = max(peak, rss)
    if code != 0:
        print(f"warning: the default run exited with {code}", file=sys.stderr)
rows.append(("whole run / deferred scenario alone (median of 7 pairs)",
             f"{statistics.median(ratios):.3f}", "<= 1.05"))
rows.append(("default run wall time (median)", f"{statistics.median(full_times):.2f} s", ""))
rows.append(("peak resident memory of the default run", f"{peak / 1024:.1f} MiB", "<= 8 MiB"))

# 2. A tool run against a bare spawn of the same program.
tool = load("tool.json")
tool_us = tool["BM_ToolCommand"]["real_time"]
bare_us = tool["BM_BareSpawn"]["real_time"]
rows.append(("tool_command run / bare spawn+wait+drain", f"{tool_us / bare_us:.2f}x "
             f"({tool_us:.0f} us vs {bare_us:.0f} us)", "<= 1.2x"))

# 3. Runner cost per case and its growth, against a bare thread and GoogleTest.
runner = load("runner.json")
points = []
for n in (1000, 10000, 100000):
    bare = runner[f"BM_BareThread/{n}/real_time"]["real_time"] / n * 1000
    for w in (1, 2):
        per_case = runner[f"BM_RunLoop/{n}/{w}/min_time:1.000/real_time"]["real_time"] / n * 1000
        rows.append((f"runner per case, {n} cases, W={w} (bare thread {bare:.1f} us)",
                     f"{per_case:.1f} us = {per_case / bare:.2f}x", "<= 2x"))
        points.append((n, w, per_case * n / 1000))
    env = dict(os.environ, GTEST_PEER_CASES=str(n))
    seconds, _, _ = wall([os.path.join(build, "bench", "gtest_peer_bench"), "--gtest_brief=1"], env)
    rows.append((f"GoogleTest peer, {n} trivial tests", f"{seconds / n * 1e6:.1f} us per test", ""))
    points.append((n, "gtest", seconds * 1000))
    points.append((n, "bare", bare * n / 1000))

# 5. The reference zarn.
zarn = load("zarn.json")
wake = next(b for name, b in zarn.items() if name.startswith("BM_WakeLatency"))
rows.append(("zarn wake latency, send end to poller exit (median)", f"{wake['median_ms']:.1f} ms",
             "< 10 ms"))
deliveries = next(b for name, b in zarn.items() if name.startswith("BM_Deliveries"))
rows.append(("zarn deliveries per second into one perch", f"{deliveries['items_per_second']:.0f}", ""))

width = max(len(r[0]) for r in rows)
print(f"| {'figure'.ljust(width)} | value | goal |")
print(f"|{'-' * (width + 2)}|---|---|")
for name, value, goal in rows:
    print(f"| {name.ljust(width)} | {value} | {goal} |")

# The plot: runner time against the number of cases.
data = os.path.join(out, "points.dat")
with open(data, "w") as f:
    for series in (1, 2, "gtest", "bare"):
        for n, s, ms in points:
            if s == series:
                f.write(f"{n} {ms}\n")
        f.write("\n\n")
script = f"""
set terminal png size 800,500
set output '{plot}'
set logscale xy
set xlabel 'cases'
set ylabel 'wall time (ms)'
set key left top
plot '{data}' index 0 with linespoints title 'run loop, W=1', \\
     '' index 1 with linespoints title 'run loop, W=2', \\
     '' index 2 with linespoints title 'GoogleTest, one process', \\
     '' index 3 with linespoints title 'bare thread per case'
"""
subprocess.run(["gnuplot"], input=script, text=True, check=True)
