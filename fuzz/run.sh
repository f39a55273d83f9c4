#!/usr/bin/env bash
# Runs every fuzz target for a fixed number of inputs, starting from its committed seed
# corpus (read only: what a run discovers goes to a scratch directory).
#   fuzz/run.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:?usage: fuzz/run.sh BUILD_DIR [RUNS]}
runs=${2:-20000}
corpora="$(cd "$(dirname "$0")" && pwd)/corpus"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

status=0
for seeds in "$corpora"/*/; do
  name=$(basename "$seeds")
  mkdir -p "$scratch/$name"
  log="$scratch/$name.log"
  if "$build/fuzz/fuzz_$name" -runs="$runs" -max_len=4096 -rss_limit_mb=1024 \
      -artifact_prefix="$scratch/$name-" "$scratch/$name" "$seeds" >"$log" 2>&1; then
    # The last status line: executions, coverage and corpus size at the end.
    echo "fuzz_$name: $(grep -E '^#[0-9]+' "$log" | tail -1)"
  else
    status=1
    echo "fuzz_$name: FAILED"
    tail -40 "$log"
    for crash in "$scratch/$name"-*; do
      [ -e "$crash" ] && echo "input ($crash):" && od -A d -c "$crash" | head -20
    done
  fi
done
exit $status
