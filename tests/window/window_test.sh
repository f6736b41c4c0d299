#!/usr/bin/env bash
# The real window, each run under an X server of its own (window_run.sh),
# driven through Xlib as a person would:
# 1. show -w, on a data set that shows nothing, shows its cleared frame in a
#    640 x 480 client area titled "Loader", and closing the window ends it
#    with code 0;
# 2. window_show (the test's hooks paint every frame one colour, chosen by
#    the keys 1 to 5) is moved, then resized: around the picture the client
#    area is the black background, no pixels of earlier frames; then
#    deactivated, moved while inactive and activated again: the picture is
#    where the window is, not shifted; Escape ends it with code 0;
# 3. window_show with frame dumps into a folder that cannot be made: closed
#    after its first picture, it shows its real exit box "error:" (gone with
#    Return) after the log has said why and how many frames were lost, and
#    ends with code 3.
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
# the program presents again: each check presses the key of another colour
# (1 2080C0, 2 C06020, 3 40A060, 4 A040A0, 5 6060E0) until it sees it, so it
# sees a frame presented after the move, the resize or the activation (keys
# are taken only with the focus). SDL takes a focus change only after a
# fifth of a second without another: the waits around the move while
# inactive let it take the deactivation before the move. The move while inactive goes
# up and left, so a picture presented at the old place would leave a black
# band at the top and left. Escape ends this run.
run moved "$picture" \
  expect=640x480:000000:640x480:2080C0 \
  move=200,150 press=2:640x480:000000:640x480:C06020 \
  move=50,40 press=3:640x480:000000:640x480:40A060 \
  resize=900x700 press=4:900x700:000000:640x480:A040A0 shot=resized.png \
  unfocus wait=1000 move=20,10 wait=500 focus press=5:900x700:000000:640x480:6060E0 \
  shot=reactivated.png key=Escape || exit 1

mkdir -p lost || exit 1
printf -v quoted %q "$shot"
steps="$quoted Loader 120 expect=640x480:000000:640x480:2080C0 close && $quoted error: 30 dialog inside shot=box.png key=Return"
(cd lost && WINDOW_RUN_BOXES=1 WINDOW_RUN_CODE=3 PLATFORM_DUMP=/proc/nope \
  bash "$here/window_run.sh" "$picture" -w -- bash -c "$steps" > run.log 2>&1)
status=$?
[ $status -ne 77 ] || exit 77
reason=$(grep -n -x -F "platform: PLATFORM_DUMP: cannot make folder /proc/nope: No such file or directory" lost/run.log |
  tail -n 1 | cut -d: -f1)
count=$(grep -n -x -E "platform: ([0-9]+ frames were|1 frame was) not written; exit code 3" lost/run.log | cut -d: -f1)
box=$(grep -n "window_shot: step 2: the window is" lost/run.log | cut -d: -f1)
echo "lost: exit box shown at line ${box:-none} of run.log, after the reason (${reason:-none}) and the count (${count:-none})"
[ $status -eq 0 ] && [ -n "$box" ] && [ -n "$reason" ] && [ "$(echo "$count" | wc -w)" -eq 1 ] &&
  [ "$reason" -lt "$count" ] && [ "$count" -lt "$box" ] || { echo "--- lost/run.log"; cat lost/run.log; exit 1; }
exit 0
