#!/usr/bin/env bash
# Real message boxes under an X server of its own (window_run.sh), on
# screens of 1024 x 768 and 1366 x 768: show started where it finds no data
# set meets the first message a new user meets, one line of over 200
# characters, in the box "Loader" and then in the log box "error:". Each box
# must lie wholly on the screen (its long line wrapped to the screen's width)
# and go with Return; the program then ends with code 1, and stderr has the
# message as it is, on one line.
#   box_test.sh SHOW WINDOW_SHOT SOURCE_DIR WORKDIR
set -uo pipefail
show=$1 shot=$2 source_dir=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../shellword.sh"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
# The play script and the data set of the repository the show was built
# from (SOURCE_DIR, wherever the build folder is), named by their whole
# paths: the work folder is never above them.
root=$(cd "$source_dir" && pwd -P) || exit 1
message="The data set \"tulbrine\" has no file \"fonts/quz_08.scl\". Make and play the default data set with \"bash $(shell_word "$root/scripts/play.sh")\" (it is made into $root/build/data/pack/tulbrine; vss=$(shell_word "$root/build/data/pack") starts the show on it)."

# Each box is measured, then closed with Return also when it lies off the
# screen, so that the program goes on to the next box and ends.
printf -v quoted %q "$shot"
boxes="ok=0
for title in Loader error:; do
  $quoted \$title 120 dialog inside || ok=1
  $quoted \$title 30 dialog key=Return || ok=1
done
exit \$ok"

for screen in 1024x768 1366x768; do
  mkdir -p "$screen" && (cd "$screen" && WINDOW_RUN_SCREEN=$screen WINDOW_RUN_BOXES=1 WINDOW_RUN_CODE=1 \
    env -u vss bash "$here/window_run.sh" "$show" -w -- \
    bash -c "$boxes" > run.log 2>&1)
  status=$?
  grep "the window is" "$screen/run.log" | sed "s/^/$screen: /"
  [ $status -ne 77 ] || exit 77
  [ $status -eq 0 ] && [ "$(grep -c -x -F "$message" "$screen/run.log")" -ge 1 ] ||
    { echo "--- $screen/run.log"; cat "$screen/run.log"; exit 1; }
done
exit 0
