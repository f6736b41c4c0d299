#!/usr/bin/env bash
# Prints the folder scripts/play.sh gives the show as vss for the show's
# arguments: the loose data set with -e, since the editing tool saves into
# its data set and nothing can be saved into the pack (it is read-only);
# the pack otherwise. The show starts in the folder play.sh was typed in,
# so the folder is given from there: the shorter of its path relative to
# that folder and its absolute path (the show takes a vss of at most 127
# characters with the data set's name).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd -P)
kind=pack
for arg in "$@"; do
  if [ "$arg" = -e ]; then
    kind=loose
  fi
done
folder=$root/build/data/$kind
relative=$(realpath -m --relative-to="$(pwd -P)" "$folder")
if [ ${#relative} -lt ${#folder} ]; then
  folder=$relative
fi
echo "$folder"
