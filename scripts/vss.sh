#!/usr/bin/env bash
# Prints the folder scripts/play.sh gives the show as vss for the show's
# arguments: the loose data set with -e, since the editing tool saves into
# its data set and nothing can be saved into the pack (it is read-only);
# the pack otherwise.
for arg in "$@"; do
  if [ "$arg" = -e ]; then
    echo build/data/loose
    exit 0
  fi
done
echo build/data/pack
