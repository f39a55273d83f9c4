#!/usr/bin/env bash
# The time of one live commune to PERCHES listener perches (a figure, not a test): a
# broadcast lists the zarnery once, so the time grows with the number of perches, not with
# its square.
#   selftest/zarn/commune_timing.sh ZARN [PERCHES...]
set -euo pipefail
zarn=${1:?usage: commune_timing.sh ZARN [PERCHES...]}
shift
work=$(mktemp -d "${TMPDIR:-/tmp}/zarn-commune-XXXXXX")
trap 'rm -rf "$work"' EXIT
unset ZARN_SESSION_ID
sizes=("$@")
((${#sizes[@]} > 0)) || sizes=(250 1000 4000)
for perches in "${sizes[@]}"; do
  export HOME=$work/h$perches QMR_HOME=$work/h$perches/.qmr
  "$zarn" setup me 2>/dev/null
  "$zarn" setup t0 2>/dev/null
  for ((i = 1; i < perches; i++)); do cp -r "$QMR_HOME/zarnery/t0" "$QMR_HOME/zarnery/t$i"; done
  start=$(date +%s%N)
  echo hi | "$zarn" live commune me hello >/dev/null 2>"$work/err"
  end=$(date +%s%N)
  echo "perches=$perches seconds=$(((end - start) / 1000000 / 1000)).$(printf %03d $(((end - start) / 1000000 % 1000)))" \
    "$(tail -1 "$work/err")"
  rm -rf "$HOME"
done
