#!/bin/sh
# Runs a command in a pseudo-terminal of its own and exits with its status: for Windows
# programs that need a console, which Wine gives a program started in a terminal.
#
#   run-in-terminal.sh PROGRAM [ARGUMENT...]
command=""
for argument in "$@"; do
  quoted=$(printf '%s' "$argument" | sed "s/'/'\\\\''/g")
  command="$command '$quoted'"
done
exec script -qec "$command" /dev/null </dev/null
