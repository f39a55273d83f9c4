#!/usr/bin/env bash
# Runs the whole suite N times in a row, as a user runs it (default settings, 24 workers),
# while both processors are kept busy, and reports how many runs failed.
#   tools/stress.sh N [SUITE_EXECUTABLE]
# The suite executable defaults to build/tests/native_zarn. The output of every failed run
# is kept in a directory the summary names.
set -euo pipefail
runs=${1:?usage: tools/stress.sh N [SUITE_EXECUTABLE]}
suite=${2:-"$(cd "$(dirname "$0")/.." && pwd)/build/tests/native_zarn"}
[ -x "$suite" ] || { echo "no suite executable at $suite" >&2; exit 2; }

failures_dir=$(mktemp -d "${TMPDIR:-/tmp}/suite-stress-out-XXXXXX")
load_pids=()
stop_load() {
  for pid in "${load_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap stop_load EXIT
for _ in 1 2; do
  yes >/dev/null &
  load_pids+=($!)
done

# The runner's own settings would change what a default run does.
unset SUITE_TEST_NOCAPTURE SUITE_TEST_SHUFFLE SUITE_TEST_SHUFFLE_SEED SUITE_TEST_TIME_UNIT \
      SUITE_TEST_TIME_INTEGRATION SUITE_TEST_TIME_DOCTEST SUITE_UNSTABLE_OVERRIDE \
      SUITE_MIN_STACK SUITE_BACKTRACE ZARN_SESSION_ID
export SUITE_TEST_THREADS=24
# A temporary-files directory of the runs' own: whatever a run leaves there is counted.
runs_tmp=$(mktemp -d "${TMPDIR:-/tmp}/suite-stress-tmp-XXXXXX")
export TMPDIR=$runs_tmp

failed=0
slowest=0
for ((i = 1; i <= runs; i++)); do
  start=$(date +%s%N)
  status=0
  "$suite" >"$failures_dir/run-$i.out" 2>&1 || status=$?
  elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
  (( elapsed_ms > slowest )) && slowest=$elapsed_ms
  if ((status == 0)); then
    rm -f "$failures_dir/run-$i.out"
  else
    failed=$((failed + 1))
    echo "run $i: exit status $status (output kept in $failures_dir/run-$i.out)"
  fi
done

leftovers=$(find "$runs_tmp" -mindepth 1 -maxdepth 1 | wc -l)
echo "entries left in the temporary-files directory: $leftovers"
echo "$failed of $runs runs failed ($(awk -v f="$failed" -v n="$runs" \
  'BEGIN { printf "%.1f", 100 * f / n }')%); slowest run ${slowest} ms"
((failed == 0)) && rm -rf "$failures_dir"
((leftovers == 0)) && rm -rf "$runs_tmp"
((failed == 0 && leftovers == 0))
