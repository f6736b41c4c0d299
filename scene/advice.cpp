// Commands that the messages over a data set give the user: a program
// beside this one run on a folder, or a script of the repository the
// program was built from (or, that one gone, the one it sits in), written
// as the user types it in the folder the program was started in.
#include "scene/director.h"

#include "platform/system/files.h"
#include "scene/sourcefolder.h"

// A path as one word of a shell command: quoted when it holds anything
// but letters, digits and / . _ + -.
static std::string sShellWord(const std::string& path)
{
  bool plain = !path.empty();
  for (char c : path)
    plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::string("/._+-").find(c) != std::string::npos);
  if (plain)
    return path;
  std::string word = "'";
  for (char c : path)
    word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

std::string sShellCommand(const std::string& program, const std::string& arguments)
{
  std::string shown = sFileSeenFromStart(program);
  // A bare name would be looked up on PATH.
  if (shown.find('/') == std::string::npos)
    shown = "./" + shown;
  return sShellWord(shown) + " " + arguments;
}

std::string sShellPath(const std::string& path)
{
  return sShellWord(sFileSeenFromStart(path));
}

std::string sBesideCommand(const char* tool, const std::string& arguments)
{
  char program[4096];
  if (!sFileGetProgramPath(program, sizeof program))
    return "";
  std::string path = program;
  return sShellCommand(path.substr(0, path.rfind('/') + 1) + tool, arguments);
}

// The folder above path's last component; "" when there is none.
static std::string sFolderOf(const std::string& path)
{
  size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? "" : path.substr(0, slash);
}

// Whether folder holds the play script.
static bool sHoldsPlayScript(const std::string& folder)
{
  if (folder.empty())
    return false;
  sFileHandle script = sFileOpenRead((folder + "/scripts/play.sh").c_str());
  sFileClose(script);
  return script != FILE_INVALID;
}

// The repository's root is the source folder recorded by the build, so
// that a build folder anywhere names the play script of the sources it was
// built from. When that folder is gone (a clone moved or renamed with its
// build inside it), it is the repository the program sits in, three
// folders above it (build/bin/show).
std::string sRepositoryRoot()
{
  const std::string recorded = sRecordedSourceFolder();
  if (sHoldsPlayScript(recorded))
    return recorded;
  char program[4096];
  if (!sFileGetProgramPath(program, sizeof program))
    return "";
  const std::string root = sFolderOf(sFolderOf(sFolderOf(program)));
  return sHoldsPlayScript(root) ? root : "";
}
