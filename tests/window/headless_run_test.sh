#!/usr/bin/env bash
# The deterministic headless run: ten stepped frames, ten PNG files, exit 0.
#   headless_run_test.sh SHOW WORKDIR
set -uo pipefail
show=$1 work=$2
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
PLATFORM_DISPLAY=headless PLATFORM_STEP_MS=20 PLATFORM_FRAMES=10 PLATFORM_DUMP=out PLATFORM_AUDIO=none \
  "$show" -w > show.log 2>&1
code=$?
count=$(ls out/frame-*.png 2> /dev/null | wc -l)
echo "show exited with code $code and left $count frames"
[ $code -eq 0 ] && [ "$count" -eq 10 ] && [ -f out/frame-000000.png ] && [ -f out/frame-000009.png ] && exit 0
cat show.log
exit 1
