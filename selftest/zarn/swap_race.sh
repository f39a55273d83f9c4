#!/usr/bin/env bash
# Swap race: while one command runs on perch p, a loop swaps a part of the perch (the perch
# itself, inbox, wake, senders, info.json) for a symbolic link to a directory outside the
# home and back, again and again. A directory outside the home is watched byte for byte:
# every command is counted that wrote into it (a file added or changed), deleted from it, or
# printed what only it holds.
#   selftest/zarn/swap_race.sh ZARN [ROUNDS]
# A figure, not a test: every count should be 0.
set -euo pipefail
zarn=${1:?usage: swap_race.sh ZARN [ROUNDS]}
rounds=${2:-20}

work=$(mktemp -d "${TMPDIR:-/tmp}/zarn-swap-XXXXXX")
swapper=
cleanup() {
  [ -n "$swapper" ] && kill "$swapper" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
unset ZARN_SESSION_ID
export HOME=$work/home QMR_HOME=$work/home/.qmr
outside=$work/outside
perch=$QMR_HOME/zarnery/p

# What the outside directory holds: a message, a description and a sender record only it has.
fill_outside() {
  rm -rf "$outside"
  mkdir -p "$outside"
  printf 'from: victim\ndeferred: no\n\nOUTSIDE-SECRET\n' >"$outside/00000000000000000001-1-0.msg"
  printf '{"zarn_id":"OUTSIDE-SECRET","pid":1,"state":"listener"}' >"$outside/info.json"
  : >"$outside/victim"
}
snapshot() { (cd "$outside" && find . -print0 | sort -z | xargs -0 ls -ld --time-style=+%s%N 2>/dev/null | awk '{print $1, $5, $6, $7}'; cat ./* 2>/dev/null) | md5sum; }

swap_loop() {  # part: swaps it for a link to the outside directory and back until killed
  local part=$1 target=$perch
  [ "$part" = perch ] && target=$perch || target=$perch/$part
  while :; do
    mv "$target" "$target.real" 2>/dev/null || true
    ln -s "$outside" "$target" 2>/dev/null || true
    rm -f "$target" 2>/dev/null || true
    mv "$target.real" "$target" 2>/dev/null || true
  done
}

declare -A writes deletions reads
operations=("deliver p me" "poll p --once" "setup p" "reboot p" "list --all --verbose"
            "live psyche-download p" "stop p")
for operation in "${operations[@]}"; do
  for part in perch inbox wake senders info.json; do
    key="$operation|$part"
    writes[$key]=0 deletions[$key]=0 reads[$key]=0
    for ((r = 0; r < rounds; r++)); do
      rm -rf "$QMR_HOME"
      "$zarn" setup p 2>/dev/null
      echo inside | "$zarn" deliver p me 2>/dev/null
      fill_outside
      before=$(snapshot)
      files_before=$(ls -A "$outside" | sort)
      swap_loop "$part" &
      swapper=$!
      # shellcheck disable=SC2086
      echo body | timeout 10 "$zarn" $operation >"$work/out" 2>&1 || true
      kill "$swapper" 2>/dev/null || true
      wait "$swapper" 2>/dev/null || true
      swapper=
      files_after=$(ls -A "$outside" | sort)
      if [ "$(snapshot)" != "$before" ]; then
        if comm -23 <(echo "$files_before") <(echo "$files_after") | grep -q .; then
          deletions[$key]=$((${deletions[$key]} + 1))
        else
          writes[$key]=$((${writes[$key]} + 1))
        fi
      fi
      grep -q OUTSIDE-SECRET "$work/out" && reads[$key]=$((${reads[$key]} + 1))
    done
    echo "$operation, $part swapped: writes=${writes[$key]} deletions=${deletions[$key]} reads=${reads[$key]} of $rounds"
  done
done
