#!/usr/bin/env bash
# Builds the benchmarks in Release and prints every figure as a table; writes the plot of
# runner time against the number of cases to bench/runner_cost.png. Takes a few minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-release
cmake --preset release >/dev/null
cmake --build --preset release -j2 --target benchmarks >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

echo "machine: $(nproc) logical processors, $(uname -sr)," \
  "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)," \
  "$(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo)"
python3 bench/figures.py "$build" "$out" bench/runner_cost.png
