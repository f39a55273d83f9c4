#!/usr/bin/env python3
"""Measures README's first command as a new user meets it: a fresh clone of SOURCE (its
committed state), configured, built with two jobs and the suite run, all on two logical
processors. Right after, on the same processors, the peer: GoogleTest and GoogleMock from
/usr/src/googletest, configured and built the same way in RelWithDebInfo (what a project
that adds this suite builds already). Prints the processor time (user and system, of every
process of the command) and the wall time of each, the load average at its start, and the
suite's figures as ratios to the peer's, which hold on a loaded machine where seconds do
not.

Usage: first_build.py SOURCE WORK_DIR [--json] [--before COMMIT] [--rounds N]
  --before COMMIT  measures that commit of SOURCE first, in the same round
  --rounds N       repeats the round (before, committed state, peer) N times; the ratios
                   printed are the medians of the rounds' own ratios
  --json           prints the figures as one JSON object
The clones and the peer's build are made in WORK_DIR and removed at the end.
"""
import argparse
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import time

PEER_SOURCE = "/usr/src/googletest"
# README's first command, word for word.
COMMAND = ("cmake -S . -B build-suite -DSUITE_BUILD_SELFTESTS=OFF && "
           "cmake --build build-suite -j2 && ./build-suite/tests/native_zarn")
# The peer's build the same way: the default generator, two jobs, RelWithDebInfo (the
# suite's default configuration).
PEER_COMMAND = ("cmake -S {source} -B build-peer -DCMAKE_BUILD_TYPE=RelWithDebInfo && "
                "cmake --build build-peer -j2")

parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
parser.add_argument("source")
parser.add_argument("work")
parser.add_argument("--json", action="store_true")
parser.add_argument("--before")
parser.add_argument("--rounds", type=int, default=1)
args = parser.parse_args()


def two_processors():
    """The first two processors this process may run on: a two-core machine."""
    allowed = sorted(os.sched_getaffinity(0))
    if len(allowed) < 2:
        sys.exit("first_build.py: needs two logical processors")
    return set(allowed[:2])


def children_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def load_average():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def timed(command, cwd, processors):
    """Runs `command` in a shell on `processors`: its figures and the load at its start."""
    load = load_average()
    before = children_seconds()
    start = time.perf_counter()
    # The shell waits for every step, so their times are counted in its children's.
    result = subprocess.run(["sh", "-c", command], cwd=cwd, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL,
                            preexec_fn=lambda: os.sched_setaffinity(0, processors))
    return {"processor_s": children_seconds() - before, "wall_s": time.perf_counter() - start,
            "status": result.returncode, "load": load}


def first_command(processors, revision):
    """README's first command in a fresh clone of the source, at `revision` if given."""
    clone = os.path.join(args.work, "clone")
    shutil.rmtree(clone, ignore_errors=True)
    subprocess.run(["git", "clone", "--quiet", args.source, clone], check=True)
    try:
        if revision:
            subprocess.run(["git", "-C", clone, "checkout", "--quiet", revision], check=True)
        return timed(COMMAND, clone, processors)
    finally:
        shutil.rmtree(clone, ignore_errors=True)


def peer_build(processors):
    peer = os.path.join(args.work, "peer")
    shutil.rmtree(peer, ignore_errors=True)
    os.makedirs(peer)
    try:
        return timed(PEER_COMMAND.format(source=PEER_SOURCE), peer, processors)
    finally:
        shutil.rmtree(peer, ignore_errors=True)


def ratios(figures, peer):
    return {"processor": figures["processor_s"] / peer["processor_s"],
            "wall": figures["wall_s"] / peer["wall_s"]}


if not os.path.isfile(os.path.join(PEER_SOURCE, "CMakeLists.txt")):
    sys.exit(f"first_build.py: the peer's sources are not in {PEER_SOURCE} (Debian: googletest)")
processors = two_processors()
names = (["before"] if args.before else []) + ["suite"]
rounds = []
for _ in range(args.rounds):
    measured = {}
    if args.before:
        measured["before"] = first_command(processors, args.before)
    measured["suite"] = first_command(processors, None)
    measured["peer"] = peer_build(processors)
    rounds.append(measured)


def median_ratio(name, kind):
    return statistics.median(ratios(r[name], r["peer"])[kind] for r in rounds)


summary = {name: {"processor": median_ratio(name, "processor"),
                  "wall": median_ratio(name, "wall")} for name in names}
failed = [r[n]["status"] for r in rounds for n in r if r[n]["status"] != 0]
if args.json:
    print(json.dumps({"rounds": rounds, "ratios_to_peer": summary, "status": failed[0]
                      if failed else 0}))
else:
    titles = {"before": f"README's first command at {args.before}",
              "suite": "README's first command", "peer": "GoogleTest's RelWithDebInfo build"}
    for number, measured in enumerate(rounds, 1):
        for name, figures in measured.items():
            print(f"round {number}: {titles[name]}: processor {figures['processor_s']:.1f} s, "
                  f"wall {figures['wall_s']:.1f} s, status {figures['status']}, "
                  f"load {figures['load']:.1f}")
    for name in names:
        print(f"{titles[name]} / the peer's: processor {summary[name]['processor']:.2f}, "
              f"wall {summary[name]['wall']:.2f}")
sys.exit(1 if failed else 0)
