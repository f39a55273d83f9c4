#!/usr/bin/env bash
# Concurrent setups: IDS perches of different ids set up at once in an empty zarnery, ROUNDS
# times. Counts the setups that failed (exit not 0), the perches a setup said READY of that
# are incomplete or absent (no inbox, wake or senders directory, no info.json or ready
# marker), and the perches a send then cannot reach.
#   selftest/zarn/setup_storm.sh ZARN [ROUNDS] [IDS]
# A figure, not a test: every count but the setups started should be 0.
set -euo pipefail
zarn=${1:?usage: setup_storm.sh ZARN [ROUNDS] [IDS]}
rounds=${2:-100}
ids=${3:-16}

work=$(mktemp -d "${TMPDIR:-/tmp}/zarn-storm-XXXXXX")
trap 'rm -rf "$work"' EXIT
unset ZARN_SESSION_ID
export HOME=$work/home
failed=0 incomplete=0 unreachable=0 started=0
for ((r = 0; r < rounds; r++)); do
  export QMR_HOME=$work/home/r$r
  for ((i = 0; i < ids; i++)); do
    "$zarn" setup "s$i" >"$work/out.$i" 2>&1 &
  done
  wait || true
  for ((i = 0; i < ids; i++)); do
    started=$((started + 1))
    perch=$QMR_HOME/zarnery/s$i
    if ! grep -qx "READY:s$i" "$work/out.$i"; then
      failed=$((failed + 1))
      continue
    fi
    for part in inbox wake senders; do [ -d "$perch/$part" ] || { incomplete=$((incomplete + 1)); continue 2; }; done
    for part in info.json ready; do [ -f "$perch/$part" ] || { incomplete=$((incomplete + 1)); continue 2; }; done
    echo hi | "$zarn" deliver "s$i" me 2>/dev/null || unreachable=$((unreachable + 1))
  done
  rm -rf "$QMR_HOME"
done
echo "setups=$started failed=$failed incomplete=$incomplete unreachable=$unreachable"
