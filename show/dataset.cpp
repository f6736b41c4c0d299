// The files without which the show cannot start. A missing one ends the
// program at once with one message naming it and how to make the data set,
// rather than with whatever the first reader of the file would report. When
// a command-line error kept the data set from being selected, or its folder
// could not be entered, that comes first: it is why the files are not found.
#include "base/loadsave.h"
#include "base/log.h"
#include "base/shell.h"
#include "scene/director.h"
#include "show/hooks.h"

static const char kOptions[] = "Options: -w a window, -f W H D full screen of W x H pixels at D bits, -p NAME the data "
                               "set, -c N the device's feature bits, -h the log on the console, -e the editing tool";

static void sMissingFile(const char* name)
{
  char cause[2 * OPTION_WORD_SIZE] = "";
  if (sCommandLineError()[0])
    sFormat(cause, sizeof cause, "%s\n%s\n", sCommandLineError(), kOptions);
  else if (sDataSetFolderError()[0])
    sFormat(cause, sizeof cause, "%s\n", sDataSetFolderError());
  // A loose data set's stream is recorded again from its own timeline;
  // anything else comes with the default data set.
  std::string advice = sStrCmp(name, VIS_FILE_NAME) == 0 ? sVisRemakeAdvice() : "";
  if (advice.empty())
    advice = "Make and play the default data set with \"bash scripts/play.sh\" (it is made into "
             "build/data/pack/tulbrine; vss=build/data/pack starts the show on it).";
  char text[4 * OPTION_WORD_SIZE];
  sFormat(text, sizeof text, "%sThe data set \"%s\" has no file \"%s\". ", cause, gOptions.dataSetName, name);
  sFatalExit((text + advice).c_str());
}

const char* sMissingDataSetFile(bool withStream)
{
  static const char* const kNeeded[] = {"fonts/quz_08.scl", "softexp/tulbrine.3d", VIS_FILE_NAME};
  for (const char* name : kNeeded) {
    if (!withStream && name == kNeeded[2])
      continue;
    u8* bytes = sLoadFile(name);
    delete[] bytes;
    if (!bytes)
      return name;
  }
  return nullptr;
}

void sCheckDataSet()
{
  if (const char* name = sMissingDataSetFile(true))
    sMissingFile(name);
}
