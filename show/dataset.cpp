// The files without which the show cannot start. A missing one ends the
// program at once with one message naming it and how to make the data set,
// rather than with whatever the first reader of the file would report. When
// a command-line error kept the data set from being selected, or its folder
// could not be entered, that comes first: it is why the files are not found.
// A loose data set is mended where it is, keeping the user's files (the
// tool saves there); a start where no data set is in sight is told to make
// and play the default one.
#include "base/loadsave.h"
#include "base/log.h"
#include "base/shell.h"
#include "scene/director.h"
#include "show/hooks.h"

#include "platform/system/files.h"

static const char kOptions[] = "Options: -w a window, -f W H D full screen of W x H pixels at D bits, -p NAME the data "
                               "set, -c N the device's feature bits, -h the log on the console, -e the editing tool";

static const char* const kNeeded[] = {"fonts/quz_08.scl", "softexp/tulbrine.3d", VIS_FILE_NAME};

static bool sHasFile(const char* name)
{
  u8* bytes = sLoadFile(name);
  delete[] bytes;
  return bytes != nullptr;
}

// The loose data set's folder, absolute: the one vss named when it could
// not be entered (the current folder then still is the start's), else the
// current folder when it holds any file the show needs. Empty when no data
// set is in sight: a start elsewhere is told to make the default one.
static std::string sLooseFolder()
{
  char folder[4096];
  if (sDataSetFolderMissed()[0])
    return sFileStartPath(sDataSetFolderMissed(), folder, sizeof folder) ? folder : "";
  bool any = false;
  for (const char* name : kNeeded)
    any = any || sHasFile(name);
  return any && sFileGetCurrentFolder(folder, sizeof folder) ? folder : "";
}

// How to mend a loose data set that lacks a file of the default one: the
// builder beside this program writes what it lacks into its folder. Empty
// while a pack is open (the pack is made whole, not mended).
static std::string sMendAdvice()
{
  std::string folder = sPackfileEntries() > 0 ? "" : sLooseFolder();
  std::string command = folder.empty() ? "" : sBesideCommand("makedata", "--mend " + sShellPath(folder));
  if (command.empty())
    return "";
  return "Mend it with \"" + command + "\", which writes the default data set's files it lacks and keeps the others.";
}

static void sMissingFile(const char* name)
{
  char cause[2 * OPTION_WORD_SIZE] = "";
  if (sCommandLineError()[0])
    sFormat(cause, sizeof cause, "%s\n%s\n", sCommandLineError(), kOptions);
  else if (sDataSetFolderError()[0])
    sFormat(cause, sizeof cause, "%s\n", sDataSetFolderError());
  // A loose data set's stream is recorded again from its own timeline, its
  // other files come from the default data set.
  std::string advice = sStrCmp(name, VIS_FILE_NAME) == 0 ? sVisRemakeAdvice() : sMendAdvice();
  if (advice.empty())
    advice = "Make and play the default data set with \"bash scripts/play.sh\" (it is made into "
             "build/data/pack/tulbrine; vss=build/data/pack starts the show on it).";
  char text[4 * OPTION_WORD_SIZE];
  sFormat(text, sizeof text, "%sThe data set \"%s\" has no file \"%s\". ", cause, gOptions.dataSetName, name);
  sFatalExit((text + advice).c_str());
}

const char* sMissingDataSetFile(bool withStream)
{
  for (const char* name : kNeeded)
    if ((withStream || name != kNeeded[2]) && !sHasFile(name))
      return name;
  return nullptr;
}

void sCheckDataSet()
{
  if (const char* name = sMissingDataSetFile(true))
    sMissingFile(name);
}
