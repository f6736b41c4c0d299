#!/usr/bin/env bash
# Makes the default data set of the build tree TREE (default: build; a
# relative TREE is taken in the repository's root) into TREE/data:
# TREE/data/pack/tulbrine holds the pack and the song,
# TREE/data/loose/tulbrine every file loose. It is made when the pack or the
# loose folder is missing, and the pack again when the builder is newer than
# it. A loose data set that is there is never changed: the editing tool saves
# into it. The builder runs into TREE/data/.remake and what it made is moved
# into place, with the recorder's log TREE/data/recordvis.log, only when it
# succeeded, so a failure or a stop (Ctrl-C, SIGTERM, SIGHUP) keeps the old
# data set and its log (a failed builder's log is kept, and named). A stop
# that comes once the new folders are being moved into place is held to the
# end of that step and told as too late, and the run ends as it went (0).
# One run at a time holds TREE/data/.lock from its check to its end: a
# second run waits, then finds the data set made. Paths and commands are
# printed as typed in the folder data.sh was typed in.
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

# The last step: the new pack, its recorder's log and a lacking loose data
# set moved into place, and the old pack removed. A stop is held from here
# to its end, then told: the commands of the step ignore it, so that a
# Ctrl-C to the whole group cannot cut one off (one that the stop met before
# it could ignore it is run again).
late=""
trap 'late=1' INT TERM HUP
held() {
  local rc=130
  while [ $rc = 129 ] || [ $rc = 130 ] || [ $rc = 143 ]; do
    rc=0
    (trap '' INT TERM HUP && exec "$@") || rc=$?
  done
  return $rc
}
made_loose=""
held mkdir -p "$data/pack"
if [ -e "$pack" ] || [ -L "$pack" ]; then
  held mv "$pack" "$remake/old-pack"
fi
held mv "$remake/pack/tulbrine" "$pack"
held mv "$remake/recordvis.log" "$data/recordvis.log"
if [ ! -e "$loose" ] && [ ! -L "$loose" ]; then
  held mkdir -p "$data/loose"
  held mv "$remake/loose/tulbrine" "$loose"
  made_loose=1
fi
held rm -rf "$remake"
echo "data: made the pack $(seen "$pack/tulbrine.dat")"
if [ -n "$made_loose" ]; then
  echo "data: made the loose data set $(seen "$loose")"
else
  echo "data: kept the loose data set $(seen "$loose") as it is (the editing tool saves there);" \
       "\"$(program "$makedata") $(word "$(seen "$data")")\" makes it anew, replacing it with the default data" \
       "set and losing what the tool saved there (an edited timeline, saved scenes, a recorded visibility stream)"
fi
if [ -n "$late" ]; then
  echo "data: the stop came while the new data set was being put in place; it is in place" >&2
fi
exit 0
