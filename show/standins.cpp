// TEMPORARY stand-in for the director's key handler (see standins.h).
#include "show/standins.h"

#include "base/shell.h"

void sStandInHandleKey(u32 key)
{
  if (key == 27)   // Escape pressed, nothing else held
    sRequestQuit();
}
