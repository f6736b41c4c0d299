#!/usr/bin/env bash
# The real window: show -w under Xvfb, on a data set that shows nothing,
# shows its cleared frame in a 640 x 480 client area titled "Loader", and
# closing the window ends it with code 0.
#   window_test.sh SHOW WINDOW_SHOT MAKE_SHOW_DATA WORKDIR
set -uo pipefail
show=$1 shot=$2 make_data=$3 work=$4
if ! command -v xvfb-run > /dev/null; then
  echo "SKIPPED: xvfb-run is not installed (apt-get install xvfb xauth)"
  exit 77
fi
rm -rf "$work" && mkdir -p "$work" && "$make_data" "$work" && cd "$work" || exit 1
# PLATFORM_FRAMES only guards against a window that never closes; it also
# keeps the exit's log box on stderr.
export PLATFORM_DISPLAY=sdl SDL_VIDEODRIVER=x11 PLATFORM_AUDIO=none SDL_AUDIODRIVER=dummy PLATFORM_FRAMES=20000
xvfb-run -a -s "-screen 0 1024x768x24 -wr" bash -c '
  "$0" -w > show.log 2>&1 & pid=$!
  "$1" Loader 640 480 000000 shot.png 30
  shot=$?
  [ $shot -eq 0 ] || kill $pid
  wait $pid
  code=$?
  echo "show exited with code $code"
  [ $shot -eq 0 ] && [ $code -eq 0 ]
' "$show" "$shot"
status=$?
[ $status -eq 0 ] || { echo "--- show.log"; cat show.log; }
exit $status
