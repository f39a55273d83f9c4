#!/usr/bin/env bash
# Builds the benchmarks in the configuration README's first command builds (the default
# one) and prints every figure as a table; writes the plot of runner time against the
# number of cases to bench/runner_cost.png. Takes a few minutes. Installs what a fresh
# Debian machine lacks first, as .ci/run does.
#   bench/run_all.sh [CMAKE_ARGUMENT...]
# Arguments go to the configure of a fresh tree, so another configuration's figures come
# out the same way: bench/run_all.sh -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-packages.sh cmake ninja-build g++ googletest libgtest-dev libbenchmark-dev \
  python3 gnuplot-nox

build=build-bench
rm -rf "$build"
cmake -S . -B "$build" -G Ninja -DSUITE_BUILD_SELFTESTS=OFF -DSUITE_BUILD_BENCHMARKS=ON "$@" \
  >/dev/null
cmake --build "$build" -j2 --target benchmarks >/dev/null
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
echo "configuration: $build_type," \
  "$(sed -n "s/^CMAKE_CXX_FLAGS_${build_type^^}:[A-Z]*=//p" "$build/CMakeCache.txt")"
# The raw results stay when anything fails, so no figure already measured is lost.
out=$(mktemp -d "${TMPDIR:-/tmp}/bench-figures-XXXXXX")
finish() {
  local status=$?
  if ((status == 0)); then
    rm -rf "$out"
  else
    echo "the table, the raw results and the plot's points are in $out" >&2
  fi
}
trap finish EXIT

echo "machine: $(nproc) logical processors, $(uname -sr)," \
  "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)," \
  "$(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo)"
python3 bench/figures.py "$build" "$out" bench/runner_cost.png
