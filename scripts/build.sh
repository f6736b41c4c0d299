#!/usr/bin/env bash
# Configures and builds one tree: build.sh DIR [cmake options...]
set -euo pipefail
dir=$1; shift
# A tree moved or copied with its clone still names the folders it was made
# in, and CMake refuses it: it is configured afresh there (its objects are
# built again; the rest of what it holds, the data set among it, stays).
cache=$dir/CMakeCache.txt
if [ -f "$cache" ]; then
  made_in=$(sed -n 's/^CMAKE_CACHEFILE_DIR:INTERNAL=//p' "$cache")
  [ "$made_in" -ef "$dir" ] || rm -rf "$cache" "$dir/CMakeFiles"
fi
cmake -S "$(dirname "$0")/.." -B "$dir" -G Ninja "$@" > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" -- -k 0
