#!/usr/bin/env bash
# Builds the benchmarks in Release and prints every figure as a table; writes the plot of
# runner time against the number of cases to bench/runner_cost.png.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-release
cmake --preset release >/dev/null
cmake --build --preset release -j2 >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

echo "machine: $(nproc) logical processors, $(uname -sr), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)" >&2
"$build/bench/runner_bench" --benchmark_format=json --benchmark_out="$out/runner.json" >/dev/null
"$build/bench/tool_run_bench" --benchmark_format=json --benchmark_out="$out/tool.json" >/dev/null
"$build/bench/zarn_bench" --benchmark_format=json --benchmark_out="$out/zarn.json" >/dev/null
python3 bench/figures.py "$build" "$out" bench/runner_cost.png
