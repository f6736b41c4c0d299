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
# A stop while the data set is made ends play.sh once data.sh has, without
# the show: one before data.sh's last step ends data.sh by it (and play.sh,
# by set -e, with its exit code), one that comes too late finishes it.
stopped=0
trap 'stopped=130' INT
trap 'stopped=143' TERM
trap 'stopped=129' HUP
bash "$root/scripts/data.sh" "$root/build"
trap - INT TERM HUP
[ "$stopped" = 0 ] || exit "$stopped"
set +e
vss=$(bash "$root/scripts/vss.sh" "$@") "$root/build/bin/show" "$@"   # the data set's folder: <vss>/tulbrine
rc=$?
echo "play: show exited with code $rc"
exit $rc
