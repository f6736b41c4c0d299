#!/usr/bin/env bash
# Makes the default data set of the build tree TREE (default: build) into
# TREE/data: TREE/data/pack/tulbrine holds the pack and the song,
# TREE/data/loose/tulbrine every file loose. It is made when the pack or the
# loose folder is missing, and the pack again when the builder is newer than
# it. A loose data set that is there is never changed: the editing tool saves
# into it. The builder runs into TREE/data/.remake and what it made is moved
# into place only when it succeeded, so a failure keeps the old data set.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build}
data="$tree/data"
pack="$data/pack/tulbrine"
loose="$data/loose/tulbrine"
makedata="$tree/bin/makedata"
if [ -f "$pack/tulbrine.dat" ] && { [ -e "$loose" ] || [ -L "$loose" ]; } && [ ! "$makedata" -nt "$pack/tulbrine.dat" ]; then
  exit 0
fi
remake="$data/.remake"
rm -rf "$remake"
mkdir -p "$data"
if ! "$makedata" "$remake" > /dev/null; then
  log=""
  if [ -f "$remake/recordvis.log" ]; then
    mv "$remake/recordvis.log" "$data/recordvis.log"
    log=" (the recorder's log is $data/recordvis.log)"
  fi
  rm -rf "$remake"
  echo "data: making the data set failed; the data set in $data is as it was$log" >&2
  exit 1
fi
mv "$remake/recordvis.log" "$data/recordvis.log"
mkdir -p "$data/pack"
if [ -e "$pack" ] || [ -L "$pack" ]; then
  mv "$pack" "$remake/old-pack"
fi
mv "$remake/pack/tulbrine" "$pack"
echo "data: made the pack $pack/tulbrine.dat"
if [ -e "$loose" ] || [ -L "$loose" ]; then
  echo "data: kept the loose data set $loose as it is (the editing tool saves there);" \
       "\"$(printf '%q %q' "$makedata" "$data")\" makes it anew"
else
  mkdir -p "$data/loose"
  mv "$remake/loose/tulbrine" "$loose"
  echo "data: made the loose data set $loose"
fi
rm -rf "$remake"
