// The files without which the show cannot start. A missing one ends the
// program at once with one message naming it and how to make the data set,
// rather than with whatever the first reader of the file would report. When
// a command-line error kept the data set from being selected, or its folder
// could not be entered, that comes first: it is why the files are not found.
// A loose data set is mended where it is, keeping the user's files (the
// tool saves there), also when it lacks a picture the start loads later; a
// folder that cannot be entered is told just that (a mend could not write
// into it either); a start where no data set is in sight is told to make
// and play the default one.
#include "base/loadsave.h"
#include "base/log.h"
#include "base/shell.h"
#include "images/bitmap.h"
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

// Whether the folder vss named, which the start could not enter, is there
// all the same (a folder without the right to enter it, a path through a
// file): only a folder that does not exist is made by a mend.
static bool sFolderIsThere(const char* folder)
{
  sFileFindData entry;
  sFileFind* find = sFileFindFirst(folder, &entry);
  bool listed = find != nullptr;
  sFileFindClose(find);
  return listed || sFileLastError() != FILE_ERROR_NOT_FOUND;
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

// A data set's folder that cannot be entered: nothing in it can be read,
// nor mended.
static std::string sEnterAdvice()
{
  char folder[4096];
  if (!sFileStartPath(sDataSetFolderMissed(), folder, sizeof folder))
    return "";
  return "Its folder " + sFileSeenFromStart(folder) + " cannot be entered, so no file in it can be read, and a mend "
         "could not write there either: make it a folder you can enter, or start the show on another data set.";
}

// What a loose data set is told over a file it lacks: its stream is
// recorded again from its own timeline, its other files come from the
// default data set; a folder that is there but cannot be entered is told
// that. Empty when there is no loose data set to mend (a pack is open, or
// none is in sight).
static std::string sLooseAdvice(const char* name)
{
  if (sDataSetFolderMissed()[0] && sFolderIsThere(sDataSetFolderMissed()))
    return sEnterAdvice();
  return sStrCmp(name, VIS_FILE_NAME) == 0 ? sVisRemakeAdvice() : sMendAdvice();
}

// How to make the default data set: the play script of the repository this
// program was built from (or, that one gone, of the one it sits in), as
// typed in the start folder, which makes it in that repository's build/
// whatever folder this program was built in; a program away from both
// names it as typed in a repository's root.
static std::string sMakeDefaultAdvice()
{
  std::string root = sRepositoryRoot();
  if (root.empty())
    return "Make and play the default data set with \"bash scripts/play.sh\" (it is made into "
           "build/data/pack/tulbrine; vss=build/data/pack starts the show on it).";
  return "Make and play the default data set with \"bash " + sShellPath(root + "/scripts/play.sh") +
         "\" (it is made into " + sFileSeenFromStart(root + "/build/data/pack/tulbrine") + "; vss=" +
         sShellPath(root + "/build/data/pack") + " starts the show on it).";
}

static void sMissingFile(const char* name)
{
  char cause[2 * OPTION_WORD_SIZE] = "";
  if (sCommandLineError()[0])
    sFormat(cause, sizeof cause, "%s\n%s\n", sCommandLineError(), kOptions);
  else if (sDataSetFolderError()[0])
    sFormat(cause, sizeof cause, "%s\n", sDataSetFolderError());
  std::string advice = sLooseAdvice(name);
  if (advice.empty())
    advice = sMakeDefaultAdvice();
  char text[4 * OPTION_WORD_SIZE];
  sFormat(text, sizeof text, "%sThe data set \"%s\" has no file \"%s\". ", cause, gOptions.dataSetName, name);
  sFatalExit((text + advice).c_str());
}

// The line the loader's message over a missing picture gets after its own
// for a loose data set, as over its other files; none while a pack is open.
// The model loader logs it after its line over a missing model file.
static const char* sPictureAdvice(const char* name)
{
  static std::string line;
  std::string advice = sLooseAdvice(name);
  line = "";
  if (!advice.empty())
    line = "The data set \"" + std::string(gOptions.dataSetName) + "\" has no file \"" + name + "\". " + advice;
  return line.c_str();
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
  sSetMissingPictureAdvice(sPictureAdvice);
}
