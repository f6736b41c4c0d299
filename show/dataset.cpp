// The files without which the show cannot start. A missing one ends the
// program at once with one message naming it and how to make the data set,
// rather than with whatever the first reader of the file would report.
#include "base/loadsave.h"
#include "base/log.h"
#include "base/shell.h"
#include "scene/director.h"
#include "show/hooks.h"

void sCheckDataSet()
{
  static const char* const kNeeded[] = {"fonts/quz_08.scl", "softexp/tulbrine.3d", VIS_FILE_NAME};
  for (const char* name : kNeeded) {
    u8* bytes = sLoadFile(name);
    if (!bytes)
      sFatal("The data set \"%s\" has no file \"%s\". Make and play the default data set with \"bash "
             "scripts/play.sh\" (it is made into build/data/pack/tulbrine; vss=build/data/pack starts the show on it).",
             gOptions.dataSetName, name);
    delete[] bytes;
  }
}
