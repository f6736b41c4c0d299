// The stand-in recordvis's show child: the show itself, which records and
// hands the stream on; when RECORDVIS_SHOW_END is set, its end is then
// changed: "exit" makes the show end with exit code 3, "killed" ends the
// child by SIGKILL, as a show that fails or is killed after the recording.
#include "base/shell.h"

#include <cstdlib>
#include <cstring>
#include <signal.h>

extern "C" i32 __real__Z7WinMainPvS_PKci(sWinHandle instance, sWinHandle previous, const char* line, i32 show);

extern "C" i32 __wrap__Z7WinMainPvS_PKci(sWinHandle instance, sWinHandle previous, const char* line, i32 show)
{
  const i32 rc = __real__Z7WinMainPvS_PKci(instance, previous, line, show);
  const char* end = std::getenv("RECORDVIS_SHOW_END");
  if (end && std::strcmp(end, "killed") == 0)
    raise(SIGKILL);
  return end && std::strcmp(end, "exit") == 0 ? 3 : rc;
}
