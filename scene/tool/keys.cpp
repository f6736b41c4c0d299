// The director's key handler: the tool takes Escape alone.
#include "scene/director.h"

#include "base/shell.h"

void sDirector::HandleKey(u32 key)
{
  // Escape with no modifier, repeat or release bit.
  if (key == 27)
    sRequestQuit();
}
