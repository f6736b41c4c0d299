#!/usr/bin/env bash
# Installs what is missing, builds, and plays the show. Extra arguments go to
# the show (for example -w for a window).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
mkdir -p build
bash scripts/build.sh build
set +e
./build/bin/show "$@"
rc=$?
echo "play: show exited with code $rc"
exit $rc
