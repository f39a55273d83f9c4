#!/usr/bin/env python3
"""Measures README's first command as a new user meets it: a fresh clone of SOURCE (its
committed state), configured, built with two jobs and the suite run, all on two logical
processors. Prints the processor time (user and system, of every process of the command)
and the wall time.

Usage: first_build.py SOURCE WORK_DIR [--json]. The clone is made in WORK_DIR/clone and
removed at the end; --json prints the figures as one JSON object.
"""
import json
import os
import resource
import shutil
import subprocess
import sys
import time

source, work = sys.argv[1], sys.argv[2]
as_json = "--json" in sys.argv[3:]
clone = os.path.join(work, "clone")
# README's first command, word for word.
COMMAND = ("cmake -S . -B build-suite -DSUITE_BUILD_SELFTESTS=OFF && "
           "cmake --build build-suite -j2 && ./build-suite/tests/native_zarn")


def two_processors():
    """The first two processors this process may run on: a two-core machine."""
    allowed = sorted(os.sched_getaffinity(0))
    if len(allowed) < 2:
        sys.exit("first_build.py: needs two logical processors")
    return set(allowed[:2])


def children_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


shutil.rmtree(clone, ignore_errors=True)
subprocess.run(["git", "clone", "--quiet", source, clone], check=True)
try:
    processors = two_processors()
    before = children_seconds()
    start = time.perf_counter()
    # The shell waits for every step, so their times are counted in its children's.
    result = subprocess.run(["sh", "-c", COMMAND], cwd=clone, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL,
                            preexec_fn=lambda: os.sched_setaffinity(0, processors))
    wall = time.perf_counter() - start
    processor = children_seconds() - before
finally:
    shutil.rmtree(clone, ignore_errors=True)

if as_json:
    print(json.dumps({"processor_s": processor, "wall_s": wall, "status": result.returncode}))
else:
    print(f"processor {processor:.1f} s, wall {wall:.1f} s, status {result.returncode}")
sys.exit(0 if result.returncode == 0 else 1)
