#!/usr/bin/env bash
# Installs what is missing, builds, makes the default data set (once) and
# plays the show on it. Extra arguments go to the show (for example -w for a
# window). With -e (the editing tool) it plays the loose data set, so that
# the tool's Save writes there; otherwise the pack.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
mkdir -p build
bash scripts/build.sh build
bash scripts/data.sh build
set +e
vss=$(bash scripts/vss.sh "$@") ./build/bin/show "$@"   # the data set's folder: <vss>/tulbrine
rc=$?
echo "play: show exited with code $rc"
exit $rc
