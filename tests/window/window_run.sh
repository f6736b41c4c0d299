#!/usr/bin/env bash
# A program in a real window under an X server of its own, driven by
# window_shot as a person would:
#   window_run.sh PROGRAM [ARG...] -- WINDOW_SHOT TITLE TIMEOUT STEP...
# The server is a new Xvfb started with -displayfd: it takes a display number
# that no other server holds and says which once it accepts clients, so tests
# run at the same time never share a server, and window_shot sees only the
# window of the program started here.
#
# The program runs with the window's settings (SDL's X11 driver, no sound)
# beside window_shot; the steps end it (close), and it must then end with
# code 0 on its own. No frame count ends it: PLATFORM_FRAMES=0 sets no limit
# and still marks the run as scripted, so a message box goes to stderr instead
# of waiting for a click. The wall-clock limits (window_shot's TIMEOUT, the
# wait for the end below) are safety nets only.
#
# The leak check stays on; tests/system_leaks.supp names the start-up leaks
# of the X and D-Bus libraries under SDL's X11 driver, none of ours (CTest
# names it for every test; this names it also for a run by hand).
#
# Exit 0 when every step held and the program ended with code 0; 77 when
# Xvfb is not installed; 1 otherwise. The program's and window_shot's output
# come out on stdout and stderr.
#
# For runs that show real message boxes: WINDOW_RUN_BOXES=1 sets no
# PLATFORM_FRAMES, so the program's boxes are real and wait for the steps;
# WINDOW_RUN_CODE=N is the exit code the program must end with (default 0);
# WINDOW_RUN_SCREEN=WxH the screen's size (default 1024x768).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  program+=("$1")
  shift
done
[ $# -gt 1 ] && [ ${#program[@]} -gt 0 ] || { echo "usage: window_run.sh PROGRAM [ARG...] -- WINDOW_SHOT TITLE TIMEOUT STEP..."; exit 1; }
shift
if ! command -v Xvfb > /dev/null; then
  echo "SKIPPED: Xvfb is not installed (apt-get install xvfb)"
  exit 77
fi

# The server's own messages go to a file of their own beside the test's.
coproc server { exec Xvfb -displayfd 1 -screen 0 "${WINDOW_RUN_SCREEN:-1024x768}x24" -wr -nolisten tcp 2> xvfb-server.log; }
server_pid=$server_PID pid=
trap 'kill $pid $server_pid 2> /dev/null' EXIT
trap 'exit 1' INT TERM
if ! read -r -t 120 number <&"${server[0]}"; then
  echo "window_run: the X server did not start"
  cat xvfb-server.log
  exit 1
fi
echo "window_run: X server :$number"

export DISPLAY=:$number PLATFORM_DISPLAY=sdl SDL_VIDEODRIVER=x11 PLATFORM_AUDIO=none SDL_AUDIODRIVER=dummy
# The path in quotes: the sanitizers' options are split at blanks and colons.
export PLATFORM_FRAMES=0 LSAN_OPTIONS=${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=\"$(dirname "$here")/system_leaks.supp\"
[ "${WINDOW_RUN_BOXES:-0}" = 1 ] && unset PLATFORM_FRAMES PLATFORM_KEYS

"${program[@]}" & pid=$!
"$@"
shot=$?
[ $shot -eq 0 ] || kill $pid 2> /dev/null
# Told to close, the program ends by itself; one that does not is stopped.
deadline=$((SECONDS + 120))
while kill -0 $pid 2> /dev/null && [ $SECONDS -lt $deadline ]; do
  sleep 0.1
done
ended=1
if kill -0 $pid 2> /dev/null; then
  # Stopped, it may still exit with code 0 (SDL turns SIGTERM into a quit).
  echo "window_run: the program did not end within two minutes"
  kill $pid
  ended=0
fi
wait $pid
code=$?
pid=
echo "window_run: window_shot exited with code $shot, the program with code $code"
[ $shot -eq 0 ] && [ $ended -eq 1 ] && [ $code -eq "${WINDOW_RUN_CODE:-0}" ]
