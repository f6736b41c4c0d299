#!/usr/bin/env bash
# The deterministic headless runs: ten stepped frames, ten PNG files, exit 0;
# then a scripted Escape ends the run through the show's frame hook and the
# key handler, long before the frame limit; a 3840 x 2160 mode starts; and
# without any display the window is refused.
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
