#!/usr/bin/env bash
# The deterministic headless runs: ten stepped frames, ten PNG files, exit 0;
# then a scripted Escape ends the run through the show's frame hook and the
# key handler, long before the frame limit; captures that lose frames or
# sound end with code 3; a 3840 x 2160 mode starts; and without any display
# the window is refused.
#   headless_run_test.sh SHOW MAKE_SHOW_DATA WORKDIR
set -uo pipefail
show=$1 make_data=$2 work=$3
rm -rf "$work" && mkdir -p "$work" && "$make_data" "$work" && cd "$work" || exit 1

# run NAME FRAMES KEYS: show -w on a data set of its own in folder NAME; sets
# code and count.
run() {
  "$make_data" "$1" && (cd "$1" &&
    PLATFORM_DISPLAY=headless PLATFORM_STEP_MS=20 PLATFORM_FRAMES=$2 PLATFORM_DUMP=out PLATFORM_AUDIO=none \
      PLATFORM_KEYS=$3 "$show" -w > show.log 2>&1)
  code=$?
  count=$(ls "$1"/out/frame-*.png 2> /dev/null | wc -l)
  echo "$1: show exited with code $code and left $count frames"
}

run frames 10 ""
[ $code -eq 0 ] && [ "$count" -eq 10 ] && [ -f frames/out/frame-000000.png ] && [ -f frames/out/frame-000009.png ] ||
  { cat frames/show.log; exit 1; }

# The key scripted for frame 3 is in the queue after the fourth present; the
# next frame hook hands it on and the program quits before another present.
run escape 100 "3:Escape"
[ $code -eq 0 ] && [ "$count" -eq 4 ] || { cat escape/show.log; exit 1; }

# Captures: a dump folder is made with every missing folder above it; a
# capture that loses frames or sound says why once and the run ends with
# code 3. capture NAME SETTING...: show -w for 5 frames in folder NAME with
# the settings, its output in NAME/show.log (through a pipe, so that the
# file-size limit of a run does not cut the log itself); sets code.
capture() {
  local name=$1
  shift
  "$make_data" "$name" || exit 1
  (cd "$name" && env PLATFORM_DISPLAY=headless PLATFORM_STEP_MS=20 PLATFORM_FRAMES=5 PLATFORM_AUDIO=none "$@" \
    "$show" -w 2>&1) | cat > "$name/show.log"
  code=${PIPESTATUS[0]}
  echo "$name: show exited with code $code"
}
said() { grep -c -F "$2" "$1/show.log"; }
# box_ends NAME LINES: the exit box's text, which a headless run prints
# after "[error:]" (the log), ends with the lines.
box_ends() { [ "$(sed -n '/^\[error:\]$/,$p' "$1/show.log" | grep -v '^$' | tail -n 2)" = "$2" ]; }

capture deep PLATFORM_DUMP=deep/er/frames
[ $code -eq 0 ] && [ "$(ls deep/deep/er/frames | wc -l)" -eq 5 ] || { cat deep/show.log; exit 1; }

# The reason is said when the capture fails, and both it and the count end
# the log, so the exit box says them; the count is not said again after it.
capture nope PLATFORM_DUMP=/proc/nope
reason="platform: PLATFORM_DUMP: cannot make folder /proc/nope: No such file or directory"
count="platform: 5 frames were not written; exit code 3"
[ $code -eq 3 ] && [ "$(said nope "$reason")" -eq 3 ] && box_ends nope "$reason
$count" && [ "$(said nope "$count")" -eq 2 ] && [ "$(said nope "cannot write")" -eq 0 ] ||
  { cat nope/show.log; exit 1; }

# A small full disk: no file may grow past 40 KB (and the signal that would
# end the program at the limit is ignored, so the write fails as on a full
# disk). The sound of 5 frames, 17,640 bytes, fits; 50 frames do not.
"$make_data" full || exit 1
(cd full && trap '' XFSZ && ulimit -f 40 && PLATFORM_DISPLAY=headless PLATFORM_STEP_MS=20 PLATFORM_FRAMES=50 \
  PLATFORM_DUMP=out PLATFORM_AUDIO=wav:song.wav "$show" -w 2>&1) | cat > full/show.log
code=${PIPESTATUS[0]}
size=$(stat -c %s full/song.wav) data=$(od -An -tu4 -j40 -N4 full/song.wav | tr -d ' ')
echo "full: show exited with code $code; song.wav holds $size bytes, its header says $data bytes of sound"
[ $code -eq 3 ] && [ "$size" -eq 40960 ] && [ "$data" -eq $((size - 44)) ] && [ $((data % 4)) -eq 0 ] &&
  box_ends full "music: could not write \"$PWD/full/song.wav\": File too large; it holds the first 0.23 s of the sound
platform: sound was lost from the sound file; exit code 3" &&
  [ "$(said full "platform: sound was lost from the sound file; exit code 3")" -eq 2 ] &&
  [ "$(ls full/out | wc -l)" -eq 50 ] || { cat full/show.log; exit 1; }

capture whole PLATFORM_DUMP=out PLATFORM_AUDIO=wav:song.wav
[ $code -eq 0 ] && [ "$(od -An -tu4 -j40 -N4 whole/song.wav | tr -d ' ')" -eq 17640 ] || { cat whole/show.log; exit 1; }

# A large desktop mode starts under the default video memory.
(PLATFORM_DISPLAY=headless PLATFORM_STEP_MS=20 PLATFORM_FRAMES=2 PLATFORM_AUDIO=none "$show" -f 3840 2160 32 \
  > large.log 2>&1)
code=$?
echo "large mode: show exited with code $code"
[ $code -eq 0 ] || { cat large.log; exit 1; }

# With no display at all SDL would fall back to a driver that shows nothing:
# the window is refused (message, code 1) instead of running unseen.
(env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u PLATFORM_DISPLAY PLATFORM_AUDIO=none PLATFORM_FRAMES=5 \
  timeout 300 "$show" -w > nodisplay.log 2>&1)
code=$?
echo "no display: show exited with code $code"
[ $code -eq 1 ] && grep -q "The window could not be created" nodisplay.log || { cat nodisplay.log; exit 1; }
exit 0
