#!/usr/bin/env bash
# The commands the show prints, started through scripts/play.sh typed in a
# folder other than the repository's root, pasted into "sh -c" in that same
# folder: in a copy of the repository whose set-up and build steps do
# nothing and whose build/bin holds copies of the built show, makedata and
# recordvis (so that the programs' own paths lie in the copy).
# - Started where no data set is in sight, the copy names the play script
#   of the sources it was built from (SOURCE_DIR, not the copy's repository)
#   and the pack folder that script makes there; run as written with the
#   copy's repository in place of SOURCE_DIR (running the sources' script
#   would build them), the script makes the data set and plays it, and the
#   pack folder named holds the pack.
# - A loose data set that lost its font, its pointer, its logo, a texture,
#   one member of an alpha pair or a model file (the show plays on without
#   it) is told to mend itself with makedata --mend;
#   run as written, that writes back exactly what was lost, keeps the user's
#   files (an edited timeline, a saved scene) and the tool starts again.
# - A data set's folder that cannot be entered (a path through a file; a
#   folder without the right to enter it, tried only when not run as root,
#   since root may enter any folder) is told so, and not told to mend.
#   mend_test.sh SOURCE_DIR BIN_DIR
set -euo pipefail
source_dir=$1 bin=$2
work=$(cd "$(mktemp -d)" && pwd -P)
trap 'chmod -R u+rwx "$work"; rm -rf "$work"' EXIT
source "$(dirname "$0")/standin.sh"
source "$(dirname "$0")/../shellword.sh"
repo=$work/repo
stand_in_repo "$source_dir" "$repo" setup build
mkdir -p "$work/elsewhere"
cp "$bin/show" "$bin/makedata" "$bin/recordvis" "$bin/tulbrine.so" "$repo/build/bin/"
loose=$repo/build/data/loose/tulbrine
unset vss DISPLAY WAYLAND_DISPLAY
export PLATFORM_DISPLAY=headless PLATFORM_FRAMES=3 PLATFORM_STEP_MS=100 PLATFORM_AUDIO=none

failed=0
fail() {
  echo "$step: $*" >&2
  failed=1
}
# run FOLDER COMMAND: COMMAND pasted into sh -c in FOLDER; its exit code in
# rc, what it said in said.
run() {
  set +e
  said=$(cd "$1" && sh -c "$2" 2>&1)
  rc=$?
  set -e
}
# between BEFORE AFTER: what said holds between the first BEFORE and the
# AFTER that follows it; empty when it holds no such text.
between() {
  local rest=${said#*"$1"}
  [ "$rest" != "$said" ] && [ "${rest%%"$2"*}" != "$rest" ] && echo "${rest%%"$2"*}" || true
}
# The loose data set's files with their checksums.
snapshot() {
  (cd "$loose" && find . -type f -print0 | sort -z | xargs -0 sha256sum)
}
# The user's files: a scene the tool saved, and the timeline with the colour
# of its last event changed (the 32-byte event before the 4-byte trailer).
user_files() {
  local timeline=$loose/softexp/tulbrine.3d at byte
  cp "$timeline" "$loose/softexp/splines.3d"
  at=$(($(stat -c %s "$timeline") - 4 - 32 + 20))
  byte=$(od -An -tu1 -j "$at" -N1 "$timeline")
  printf "\\$(printf %o $(((byte + 1) % 256)))" | dd of="$timeline" bs=1 seek="$at" conv=notrunc status=none
}

step="no data set in sight"
sources=$(cd "$source_dir" && pwd -P)
run "$work/elsewhere" "../repo/build/bin/show -w"
[ $rc -eq 1 ] || fail "exit code $rc: $said"
script=$(between 'Make and play the default data set with "' '" (it is made into ')
made=$(between '" (it is made into ' '; vss=')
vss=$(between "; vss=" " starts the show on it).")
[ "$script" = "bash $(shell_word "$sources/scripts/play.sh")" ] && [ "$made" = "$sources/build/data/pack/tulbrine" ] &&
  [ "$vss" = "$(shell_word "$sources/build/data/pack")" ] ||
  { fail "no advice to make the default data set in $sources: $said"; exit 1; }
script="bash $(shell_word "$repo/scripts/play.sh")" made=$repo/build/data/pack/tulbrine
vss=$(shell_word "$repo/build/data/pack")
run "$work/elsewhere" "$script -w"
[ $rc -eq 0 ] || fail "<$script -w> as written: exit code $rc: $said"
(cd "$work/elsewhere" && [ -f "$made/tulbrine.dat" ]) || fail "<$made> holds no pack"
run "$work/elsewhere" "vss=$vss ../repo/build/bin/show -w"
[ $rc -eq 0 ] || fail "<vss=$vss> as written: exit code $rc: $said"
[ -d "$loose" ] || { echo "$step: no loose data set to go on with" >&2; exit 1; }

# typed folder, play.sh as typed there, the file lost (below the data set's folder)
cases=(
  "$work|bash repo/scripts/play.sh|fonts/quz_08.scl"
  "$work/elsewhere|bash $repo/scripts/play.sh|mouseptr.bmp"
  "$work/elsewhere|bash $repo/scripts/play.sh|varnolog.bmp"
  "$repo/build/bin|bash ../../scripts/play.sh|textures/00000003.bmp"
  "$work|bash repo/scripts/play.sh|textures/000000e8.bmc"
  "$work/elsewhere|bash $repo/scripts/play.sh|models/yoda.wdo"
)
for c in "${cases[@]}"; do
  IFS='|' read -r typed play lost <<< "$c"
  step="$lost lost, play.sh typed in $typed"
  user_files
  held=$(snapshot)
  rm "$loose/$lost"
  run "$typed" "$play -w -e"
  case $lost in models/*) code=0 ;; *) code=1 ;; esac
  [ $rc -eq $code ] || fail "exit code $rc: $said"
  case $lost in
    *.bm[pc])
      case "$said" in
        *"could not load texture <$lost>"$'\n'"The data set \"tulbrine\" has no file \"$lost\". Mend it with \""*) ;;
        *) fail "the loader's message has no advice after it: $said" ;;
      esac ;;
    models/*)
      case "$said" in
        *"$lost: not loaded, its models keep their places and are not drawn"$'\n'"The data set \"tulbrine\" has no file \"$lost\". Mend it with \""*) ;;
        *) fail "the model loader's line has no advice after it: $said" ;;
      esac ;;
  esac
  command=$(between "The data set \"tulbrine\" has no file \"$lost\". Mend it with \"" \
                    "\", which writes the default data set's files it lacks and keeps the others.")
  [ -n "$command" ] || { fail "no mend command: $said"; continue; }
  run "$typed" "$command"
  [ $rc -eq 0 ] || fail "<$command> as written: exit code $rc: $said"
  [ "$(snapshot)" = "$held" ] || fail "<$command> left the data set
$(diff <(echo "$held") <(snapshot))"
  run "$typed" "$play -w -e"
  [ $rc -eq 0 ] || fail "the tool after the mend: exit code $rc: $said"
done

# what, how to make the folder so, how to undo it
entering=("a path through a file|mv $loose $loose.kept && touch $loose|rm $loose && mv $loose.kept $loose")
if [ "$(id -u)" -ne 0 ]; then
  entering+=("a folder without the right to enter it|chmod 000 $loose|chmod 755 $loose")
else
  echo "skipped as root, whom permissions do not stop: a folder without the right to enter it"
fi
for c in "${entering[@]}"; do
  IFS='|' read -r what make undo <<< "$c"
  step="the data set's folder is $what"
  eval "$make"
  run "$work" "bash repo/scripts/play.sh -w -e"
  [ $rc -eq 1 ] || fail "exit code $rc: $said"
  case "$said" in
    *"The data set's folder <repo/build/data/loose/tulbrine> cannot be entered"$'\n'*"Its folder repo/build/data/loose/tulbrine cannot be entered, so no file in it can be read"*) ;;
    *) fail "not told the folder cannot be entered: $said" ;;
  esac
  case "$said" in *--mend*) fail "told to mend: $said" ;; esac
  eval "$undo"
done
exit $failed
