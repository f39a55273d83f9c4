#!/usr/bin/env bash
# clang-tidy over the Windows-only sources (src/platform/win32/, its unit tests and the
# reference zarn's Windows layer) with the compile commands of the windows preset:
# configure it first (cmake --preset windows). Every finding is an error, as for the
# Linux sources.
#   tools/windows-clang-tidy.sh [run-clang-tidy option...]
#
# clang takes the mingw-w64 target from the compiler named in the compile commands, and
# finds that tool chain's C headers, but not its C++ library headers: the distribution
# keeps them under a version directory with a thread-model suffix (such as 12-posix),
# which clang does not read as a version. Without them every file fails to parse, and the
# findings that remain are wrong (fixed-width integer types read as int). So the compiler
# itself is asked for its C++ header directories, and clang is given them.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-windows

# The compiler of the compile commands, where clang reads it too.
compiler=$(sed -n '/^ *"command": "/{s/^ *"command": "\([^ ]*\) .*/\1/p;q}' "$build/compile_commands.json")
if [[ -z $compiler ]]; then
  echo "$build/compile_commands.json names no compiler: run cmake --preset windows first" >&2
  exit 1
fi
header_dirs=$("$compiler" -xc++ -E -v /dev/null 2>&1 >/dev/null |
              sed -n '/^#include <...> search starts here:/,/^End of search list/s/^ //p' |
              grep '/c++' || true)
if [[ -z $header_dirs ]]; then
  echo "$compiler names no C++ header directory (ask it with -xc++ -E -v /dev/null)" >&2
  exit 1
fi
extra_args=()
while read -r dir; do extra_args+=("-extra-arg=-isystem$dir"); done <<<"$header_dirs"

# The files read: paths below the source tree that start with one of these. Each must name
# a compiled file: one that named none (a file compiled in a batch, which the compile
# commands list by the batch's name) would pass unread.
parts=(src/platform/win32/ selftest/unit/win32_ 'zarn/os_win32\.cpp')
for part in "${parts[@]}"; do
  if ! grep -Eq "\"file\": \"$PWD/$part" "$build/compile_commands.json"; then
    echo "$build/compile_commands.json names no file matching $part" >&2
    exit 1
  fi
done
exec run-clang-tidy -p "$build" "${extra_args[@]}" "$@" "^$PWD/($(IFS='|'; echo "${parts[*]}"))"
