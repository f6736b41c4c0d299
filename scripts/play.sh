#!/usr/bin/env bash
# Installs what is missing, builds, makes the default data set (once) and
# plays the show on it. Extra arguments go to the show (for example -w for a
# window). With -e (the editing tool) it plays the loose data set, so that
# the tool's Save writes there; otherwise the pack. The show starts in the
# folder play.sh was typed in, so the paths and commands it prints, and the
# relative paths of its platform settings, are as typed there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd -P)
bash "$root/scripts/setup.sh"
mkdir -p "$root/build"
bash "$root/scripts/build.sh" "$root/build"
bash "$root/scripts/data.sh" "$root/build"
set +e
vss=$(bash "$root/scripts/vss.sh" "$@") "$root/build/bin/show" "$@"   # the data set's folder: <vss>/tulbrine
rc=$?
echo "play: show exited with code $rc"
exit $rc
