#!/usr/bin/env python3
"""Runs the benchmarks and a few whole-process timings; prints one table of figures and
plots the runner's time against the number of cases.

Usage: figures.py BUILD_DIR OUT_DIR PLOT_PNG. Figures are medians of runs taken side by
side (interleaved) in this one invocation; each carries the load average at its start.
The table, the raw results and the plot's points and gnuplot script are kept in OUT_DIR;
the figures taken are printed even when a later one fails.
"""
import json
import os
import statistics
import subprocess
import sys
import threading
import time

build, out, plot = sys.argv[1], sys.argv[2], sys.argv[3]
suite = os.path.join(build, "tests", "native_zarn")
bench = os.path.join(build, "bench")
rows = []


def load_average():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def note(text):
    print(text, file=sys.stderr, flush=True)


def add(figure, value, goal, load):
    rows.append((figure, value, goal, load))


def peak_resident_kib(pid, peaks):
    """Samples the process's high-water mark of resident memory until it ends."""
    path = f"/proc/{pid}/status"
    while True:
        try:
            with open(path) as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        peaks.append(int(line.split()[1]))
        except OSError:
            return
        if not peaks:
            time.sleep(0.001)
            continue
        time.sleep(0.005)


def wall(command, env=None, stdout=subprocess.DEVNULL, watch_memory=False):
    """Wall time of one run, its peak resident memory (KiB, the process alone) and status."""
    start = time.perf_counter()
    proc = subprocess.Popen(command, stdout=stdout, stderr=subprocess.DEVNULL, env=env)
    peaks = []
    sampler = None
    if watch_memory:
        sampler = threading.Thread(target=peak_resident_kib, args=(proc.pid, peaks))
        sampler.start()
    _, status, _ = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if sampler:
        sampler.join()
    return seconds, max(peaks, default=0), proc.returncode


def run_benchmark(name, *arguments):
    """Runs one benchmark executable; returns its results by name and the load at its start."""
    load = load_average()
    note(f"running {name} (load {load})")
    path = os.path.join(out, name + ".json")
    with open(os.path.join(out, name + ".log"), "w") as log:
        subprocess.run([os.path.join(bench, name), "--benchmark_out_format=json",
                        f"--benchmark_out={path}", *arguments], stdout=log, stderr=log,
                       check=True)
    with open(path) as f:
        return json.load(f)["benchmarks"], load


def medians(results):
    """Median real time (the benchmark's own unit) per run name, from repeated runs."""
    return {b["run_name"]: b for b in results
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median"}


def measure(points):
    """Takes every figure into rows and the runner's times into points."""
    # 1 and 4. The whole default run against its bound, the deferred scenario alone: interleaved
    # pairs. The peak resident memory of the default run is sampled at the same time.
    PAIRS = 7
    load = load_average()
    note(f"running {PAIRS} pairs of the default run and the deferred scenario alone (load {load})")
    ratios, full_times, alone_times, peaks = [], [], [], []
    for _ in range(PAIRS):
        full, peak, code = wall([suite], watch_memory=True)
        if code != 0:
            note(f"warning: the default run exited with {code}")
        alone, _, _ = wall([suite, "--exact", "deferred_send_does_not_wake_idle_poll"])
        ratios.append(full / alone)
        full_times.append(full)
        alone_times.append(alone)
        peaks.append(peak)
    add(f"1. default run / deferred scenario alone (median of {PAIRS} interleaved pairs)",
        f"{statistics.median(ratios):.3f} ({statistics.median(full_times):.3f} s vs "
        f"{statistics.median(alone_times):.3f} s)", "<= 1.05", load)
    add(f"4. peak resident memory of the default run (median of {PAIRS}, max)",
        f"{statistics.median(peaks) / 1024:.1f} MiB, {max(peaks) / 1024:.1f} MiB", "<= 8 MiB", load)

    # 2. A tool run against a bare spawn of the same program, interleaved repetitions.
    results, load = run_benchmark("tool_run_bench", "--benchmark_repetitions=9",
                                  "--benchmark_enable_random_interleaving=true")
    tool = medians(results)
    tool_us = tool["BM_ToolCommand/min_time:0.500/real_time"]["real_time"]
    bare_us = tool["BM_BareSpawn/min_time:0.500/real_time"]["real_time"]
    add("2. tool_command run / bare spawn+wait+drain of /bin/true (median of 9)",
        f"{tool_us / bare_us:.2f}x ({tool_us:.0f} us vs {bare_us:.0f} us)", "<= 1.2x", load)

    # 3. Runner cost per case and its growth, against a bare thread and GoogleTest.
    results, load = run_benchmark("runner_bench", "--benchmark_repetitions=5",
                                  "--benchmark_enable_random_interleaving=true")
    runner = medians(results)


    def per_case_us(name, count):
        return runner[name]["real_time"] / count * 1000  # milliseconds per run to us per case


    per_case = {}
    for n in (1000, 10000, 100000):
        iterations = "iterations:1" if n >= 10000 else "iterations:10"
        bare = per_case_us(f"BM_BareThread/{n}/{iterations}/real_time", n)
        points["bare"].append((n, bare * n / 1000))
        for w in (1, 2):
            cost = per_case_us(f"BM_RunLoop/{n}/{w}/{iterations}/real_time", n)
            per_case[(n, w)] = cost
            points[f"W={w}"].append((n, cost * n / 1000))
            add(f"3. runner per case, {n} cases, W={w} (bare thread {bare:.1f} us)",
                f"{cost:.1f} us = {cost / bare:.2f}x", "<= 2x", load)
    bare_growth = points["bare"][-1][1] / points["bare"][0][1] / 100
    for w in (1, 2):
        growth = per_case[(100000, w)] / per_case[(1000, w)]
        add(f"3. cost per case at 100,000 / at 1,000 cases, W={w} (bare thread {bare_growth:.2f}x)",
            f"{growth:.2f}x", "linear: ~1x", load)

    load = load_average()
    note(f"running the GoogleTest peer (load {load})")
    with open(os.path.join(out, "gtest_peer.txt"), "w") as report:
        for n in (1000, 10000, 100000):
            env = dict(os.environ, GTEST_PEER_CASES=str(n))
            times = [wall([os.path.join(bench, "gtest_peer_bench"), "--gtest_brief=1"], env,
                          stdout=report)[0] for _ in range(3)]
            seconds = statistics.median(times)
            points["gtest"].append((n, seconds * 1000))
            add(f"3. GoogleTest peer, {n} trivial tests in one process (median of 3)",
                f"{seconds / n * 1e6:.1f} us per test", "", load)

    # 5. The reference zarn.
    results, load = run_benchmark("zarn_bench")
    zarn = {b["name"].split("/")[0]: b for b in results}
    add("5. zarn wake latency, end of a normal send to the poller's exit (median of 30)",
        f"{zarn['BM_WakeLatency']['median_ms']:.1f} ms", "< 10 ms", load)
    add("5. zarn deliveries per second into one perch",
        f"{zarn['BM_Deliveries']['items_per_second']:.0f}", "", load)

    # 6. README's first command from a fresh clone of this repository, on two processors,
    # and right after it GoogleTest's own build on the same two.
    load = load_average()
    note(f"building the suite as README's first command does, from a fresh clone, and "
         f"GoogleTest's build right after it (load {load})")
    here = os.path.dirname(os.path.abspath(__file__))
    first = subprocess.run([sys.executable, os.path.join(here, "first_build.py"),
                            os.path.dirname(here), out, "--json"],
                           stdout=subprocess.PIPE, text=True)
    build = json.loads(first.stdout)
    if build["status"] != 0:
        note(f"warning: README's first command or the peer's build exited with {build['status']}")
    ours, peer = build["rounds"][0]["suite"], build["rounds"][0]["peer"]
    ratio = build["ratios_to_peer"]["suite"]
    add("6. README's first command, fresh clone, 2 processors: processor, wall (peer right after)",
        f"{ours['processor_s']:.1f} s, {ours['wall_s']:.1f} s (peer {peer['processor_s']:.1f} s, "
        f"{peer['wall_s']:.1f} s: {ratio['processor']:.2f}, {ratio['wall']:.2f})",
        "processor <= 1x the peer's, wall <= 30 s", f"{ours['load']:.1f}")


def print_table():
    """Prints the figures taken so far, and keeps them beside the raw results."""
    header = ("figure", "value", "goal", "load avg")
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(4)]
    lines = ["| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |"
             for r in [header, tuple("-" * w for w in widths)] + rows]
    print("\n".join(lines), flush=True)
    with open(os.path.join(out, "figures.md"), "w") as f:
        f.write("\n".join(lines) + "\n")


def draw_plot(points):
    """Runner time against the number of cases, on logarithmic axes, where linear growth is
    a line of slope one. The points and the gnuplot script stay in OUT_DIR, so a plot that
    cannot be drawn now can be drawn later without measuring again."""
    data = os.path.join(out, "points.dat")
    titles = {"W=1": "run loop, W=1", "W=2": "run loop, W=2",
              "bare": "bare thread per case", "gtest": "GoogleTest, one process"}
    with open(data, "w") as f:
        for series in titles:
            for n, ms in points[series]:
                f.write(f"{n} {ms}\n")
            f.write("\n\n")
    plots = ", ".join(f"'{data}' index {i} with linespoints title '{title}'"
                      for i, title in enumerate(titles.values()))
    script = os.path.join(out, "runner_cost.gp")
    with open(script, "w") as f:
        f.write(f"""set terminal png size 800,500
set output '{os.path.abspath(plot)}'
set logscale xy
set xlabel 'cases'
set ylabel 'wall time of the whole run (ms)'
set key left top
set grid
plot {plots}
""")
    try:
        subprocess.run(["gnuplot", script], check=True)
    except (OSError, subprocess.CalledProcessError) as error:
        note(f"error: the plot was not drawn ({error}); to draw it: gnuplot {script}")
        return False
    note(f"plot written to {plot}")
    return True


points = {"W=1": [], "W=2": [], "bare": [], "gtest": []}
try:
    measure(points)
finally:
    print_table()
sys.exit(0 if draw_plot(points) else 1)
