// The show as built in a clone that was then moved or renamed with its
// build inside it: the source folder its build recorded is not there (a
// name no one can make).
#include "scene/sourcefolder.h"

const char* sRecordedSourceFolder()
{
  return "/proc/self/moved-sources";
}
