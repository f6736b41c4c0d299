/*
 * The path is fixed at compile time through the SHOW_SOURCE_DIR macro.
 */
#include "scene/sourcefolder.h"

const char* sRecordedSourceFolder()
{
  return SHOW_SOURCE_DIR;
}
