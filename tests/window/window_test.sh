#!/usr/bin/env bash
# The real window under Xvfb, driven through Xlib as a person would:
# 1. show -w, on a data set that shows nothing, shows its cleared frame in a
#    640 x 480 client area titled "Loader", and closing the window ends it
#    with code 0;
# 2. window_show (the test's hooks paint every frame 2080C0) is moved, then
#    resized: around the picture the client area is the black background,
#    no pixels of earlier frames; then deactivated, moved while inactive and
#    activated again: the picture is where the window is, not shifted.
#   window_test.sh SHOW WINDOW_SHOT WINDOW_SHOW MAKE_SHOW_DATA WORKDIR
set -uo pipefail
show=$1 shot=$2 picture=$3 make_data=$4 work=$5
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

# run NAME PROGRAM STEP...: the program with -w under an X server of its own
# beside window_shot's steps, in folder NAME; both must end well (the
# program with code 0, after the steps' close).
run() {
  local name=$1 program=$2
  shift 2
  mkdir -p "$name" && (cd "$name" && bash "$here/window_run.sh" "$program" -w -- "$shot" Loader 120 "$@" > run.log 2>&1)
  local status=$?
  [ $status -eq 0 ] || { echo "--- $name/run.log"; cat "$name/run.log"; }
  [ $status -ne 77 ] || exit 77
  return $status
}

"$make_data" cleared || exit 1
run cleared "$show" expect=640x480:000000 shot=shot.png close || exit 1

# The picture first where the window starts, then after each move, so that
# the program has presented at the earlier places before the resize. The X
# server moves and keeps the window's last contents, which look right until
# the program presents again: the waits after the resize and the activation
# let it present (it resumes within a fifth of a second) before the check.
# The move while inactive goes up and left, so a picture presented at the
# old place would leave a black band at the top and left.
run moved "$picture" \
  expect=640x480:000000:640x480:2080C0 \
  move=200,150 expect=640x480:000000:640x480:2080C0 \
  move=50,40 expect=640x480:000000:640x480:2080C0 \
  resize=900x700 wait=1000 expect=900x700:000000:640x480:2080C0 shot=resized.png \
  unfocus wait=1000 move=20,10 wait=500 focus wait=1000 expect=900x700:000000:640x480:2080C0 \
  shot=reactivated.png close || exit 1
exit 0
