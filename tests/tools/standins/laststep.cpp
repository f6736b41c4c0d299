// The stand-in makedata's stop in the last step: when the variable
// STOP_VARIABLE (MAKEDATA_STOP_IN_LAST_STEP) holds a signal number, that
// signal is sent to the program the moment its last step has begun, as a
// Ctrl-C or a kill that comes just then would be. It serves a mend whose
// last step writes nothing, which no move or write on disk can stop (the
// others are stopped where they move or write, by stophook.cpp).
#include "tools/dataset/stop.h"

#include <cstdlib>
#include <signal.h>
#include <unistd.h>

extern "C" int __real__Z14sBeginLastStepv();

extern "C" int __wrap__Z14sBeginLastStepv()
{
  const int stop = __real__Z14sBeginLastStepv();
  const char* sig = std::getenv(STOP_VARIABLE);
  if (!stop && sig)
    kill(getpid(), std::atoi(sig));
  return stop;
}
