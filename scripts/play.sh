#!/usr/bin/env bash
# Installs what is missing, builds, makes the default data set (once) and
# plays the show on it. Extra arguments go to the show (for example -w for a
# window).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
mkdir -p build
bash scripts/build.sh build
bash scripts/data.sh build
set +e
vss=build/data/pack ./build/bin/show "$@"   # the data set's folder: build/data/pack/tulbrine
rc=$?
echo "play: show exited with code $rc"
exit $rc
