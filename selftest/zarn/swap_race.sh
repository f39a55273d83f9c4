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

# What the outside directory holds, laid out as a perch (so that a link to it or to one of
# its parts leads somewhere): a message, a description and a sender record only it has.
fill_outside() {
  rm -rf "$outside"
  mkdir -p "$outside/inbox" "$outside/wake" "$outside/senders"
  printf 'from: victim\ndeferred: no\n\nOUTSIDE-SECRET\n' >"$outside/inbox/00000000000000000001-1-0.msg"
  printf '{"zarn_id":"OUTSIDE-SECRET","pid":1,"state":"listener"}' >"$outside/info.json"
  : >"$outside/senders/victim"
  : >"$outside/ready"
}
# Every name, kind, size and modification time, and every byte of every file.
snapshot() {
  (cd "$outside" && find . -printf '%p %y %s %T@\n' | sort && find . -type f -print0 | sort -z | xargs -0 cat) | md5sum
}

swap_loop() {  # part: swaps it for a link to its place in the outside directory and back
  local target=$perch/$1 link_to=$outside/$1
  [ "$1" = perch ] && target=$perch link_to=$outside
  exec python3 -c '
import os, sys, time
target, link_to = sys.argv[1], sys.argv[2]
open(sys.argv[3], "w").close()  # swapping from now on
while True:
    try:
        os.rename(target, target + ".real")
        os.symlink(link_to, target)
        time.sleep(0.0002)
        os.unlink(target)
        os.rename(target + ".real", target)
        time.sleep(0.0002)
    except OSError:
        pass
' "$target" "$link_to" "$work/swapping"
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
      files_before=$(cd "$outside" && find . | sort)
      rm -f "$work/swapping"
      swap_loop "$part" &
      swapper=$!
      while [ ! -e "$work/swapping" ]; do sleep 0.01; done
      # shellcheck disable=SC2086
      echo body | timeout 10 "$zarn" $operation >"$work/out" 2>&1 || true
      kill "$swapper" 2>/dev/null || true
      wait "$swapper" 2>/dev/null || true
      swapper=
      # The swapper may have been stopped with the part set aside: put back (rm -rf removes a
      # link itself, and what a command made in the part's place while it was aside).
      for aside in "$perch.real" "$perch/$part.real"; do
        [ -e "$aside" ] && { rm -rf "${aside%.real}"; mv "$aside" "${aside%.real}"; }
      done
      files_after=$(cd "$outside" && find . | sort)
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
