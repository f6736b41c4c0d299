#!/usr/bin/env bash
# Makes the default data set of the build tree TREE (default: build; a
# relative TREE is taken in the repository's root) into TREE/data:
# TREE/data/pack/tulbrine holds the pack and the song,
# TREE/data/loose/tulbrine every file loose. It is made when the pack or the
# loose folder is missing, and the pack again when the builder is newer than
# it. A loose data set that is there is never changed: the editing tool saves
# into it. The builder runs into TREE/data/.remake and what it made is moved
# into place only when it succeeded, so a failure or a stop (Ctrl-C, SIGTERM,
# SIGHUP) keeps the old data set. One run at a time holds TREE/data/.lock
# from its check to its end: a second run waits, then finds the data set
# made. Paths and commands are printed as typed in the folder data.sh was
# typed in.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd -P)
here=$(pwd -P)
tree=${1:-build}
case $tree in
  /*) ;;
  *) tree=$root/$tree ;;
esac
data=$tree/data
pack=$data/pack/tulbrine
loose=$data/loose/tulbrine
makedata=$tree/bin/makedata
remake=$data/.remake

# A path as typed in the folder data.sh was typed in: relative below it,
# otherwise as it is.
seen() {
  case $1 in
    "$here") echo . ;;
    "$here"/*) echo "${1#"$here"/}" ;;
    /*) [ "$here" = / ] && echo "${1#/}" || echo "$1" ;;
    *) echo "$1" ;;
  esac
}

# A path as one word of a shell command: quoted when it holds anything but
# letters, digits and / . _ + -, as the show quotes its own.
word() {
  local quote=\' escaped="'\\''"
  case $1 in
    "" | *[!abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._+-]*)
      printf "'%s'" "${1//$quote/$escaped}" ;;
    *) printf '%s' "$1" ;;
  esac
}

# A program as the command that runs it where data.sh was typed ("./"
# before a bare name, which the shell would look up on PATH).
program() {
  local shown
  shown=$(seen "$1")
  case $shown in
    */*) ;;
    *) shown=./$shown ;;
  esac
  word "$shown"
}

# Removes the builder's folder, first putting back a pack that a stopped
# swap took aside and nothing replaced; also what a killed run left.
tidy() {
  if [ -e "$remake/old-pack" ] && [ ! -e "$pack" ] && [ ! -L "$pack" ]; then
    mv "$remake/old-pack" "$pack"
  fi
  rm -rf "$remake"
}

mkdir -p "$data"
exec 9> "$data/.lock"
flock 9
if [ -f "$pack/tulbrine.dat" ] && { [ -e "$loose" ] || [ -L "$loose" ]; } && [ ! "$makedata" -nt "$pack/tulbrine.dat" ]; then
  exit 0
fi
trap tidy EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
tidy
if ! "$makedata" "$remake" > /dev/null; then
  log=""
  if [ -f "$remake/recordvis.log" ]; then
    mv "$remake/recordvis.log" "$data/recordvis.log"
    log=" (the recorder's log is $(seen "$data/recordvis.log"))"
  fi
  echo "data: making the data set failed; the data set in $(seen "$data") is as it was$log" >&2
  exit 1
fi
mv "$remake/recordvis.log" "$data/recordvis.log"
mkdir -p "$data/pack"
if [ -e "$pack" ] || [ -L "$pack" ]; then
  mv "$pack" "$remake/old-pack"
fi
mv "$remake/pack/tulbrine" "$pack"
echo "data: made the pack $(seen "$pack/tulbrine.dat")"
if [ -e "$loose" ] || [ -L "$loose" ]; then
  echo "data: kept the loose data set $(seen "$loose") as it is (the editing tool saves there);" \
       "\"$(program "$makedata") $(word "$(seen "$data")")\" makes it anew, replacing it with the default data" \
       "set and losing what the tool saved there (an edited timeline, saved scenes, a recorded visibility stream)"
else
  mkdir -p "$data/loose"
  mv "$remake/loose/tulbrine" "$loose"
  echo "data: made the loose data set $(seen "$loose")"
fi
