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
exec "$loader" "$@"
