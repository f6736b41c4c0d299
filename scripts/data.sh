#!/usr/bin/env bash
# Makes the default data set of the build tree TREE (default: build) into
# TREE/data once: again only when the builder is newer than the pack.
# TREE/data/pack/tulbrine holds the pack and the song, TREE/data/loose/tulbrine
# every file loose.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build}
pack="$tree/data/pack/tulbrine/tulbrine.dat"
if [ ! -f "$pack" ] || [ "$tree/bin/makedata" -nt "$pack" ]; then
  "$tree/bin/makedata" "$tree/data"
fi
