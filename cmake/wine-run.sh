#!/bin/sh
# Runs a Windows program under Wine: the cross build's emulator for tests and discovery.
#
#   wine-run.sh WINE_LOADER PROGRAM [ARGUMENT...]
#
# Wine's server and services start with the first program and inherit its standard
# streams; they would hold a test's output pipes open long after the test ended, and the
# test runner would wait for them. So they are started here first, detached from every
# stream and under a lock, and the server stays 30 seconds after the last program ends.
set -e
loader=$1
shift
: "${WINEDEBUG:=-all}"
export WINEDEBUG
(
  flock 9
  # Exits with 0 only when no server was running and it started one. Neither it nor the
  # services may keep the lock.
  if wineserver -p30 </dev/null >/dev/null 2>&1 9>&-; then
    "$loader" wineboot </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>"${TMPDIR:-/tmp}/suite-wine-start-$(id -u).lock"

# Under Wine a program's descendants inherit its Unix descriptors, whatever Windows says of
# inheritance: a process it leaves behind (as some tests make the tool do) would hold the
# runner's output pipes open, and the runner would wait for it. So output that goes to a
# pipe passes through files, copied out once the program has ended. A terminal is passed
# as it is: Wine gives a program started in one its console.
if [ -t 1 ]; then
  exec "$loader" "$@"
fi
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
status=0
"$loader" "$@" >"$out" 2>"$err" || status=$?
cat "$out"
cat "$err" >&2
exit "$status"
