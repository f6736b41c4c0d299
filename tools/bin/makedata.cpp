// makedata FOLDER: builds the default data set "tulbrine" into FOLDER:
// FOLDER/loose/tulbrine holds every file as a loose file (the form the
// texture cache can be written beside), FOLDER/pack/tulbrine the pack
// "tulbrine.dat" with the song "tulbrine.xm" beside it. The show plays
// either with vss=FOLDER/loose or vss=FOLDER/pack. The visibility stream is
// recorded by recordvis (beside this program) playing the whole show
// headless on the loose files; its log goes to FOLDER/recordvis.log. Two
// builds give the same bytes. Only those two folders and the log are
// replaced: other data sets under FOLDER/loose and FOLDER/pack stay as they
// are.
//
// makedata --mend FOLDER: writes into the loose data set's folder FOLDER
// (made when it is not there) the default data set's files that it lacks,
// and keeps every file it holds (the scenes the tool saved, the user's own
// timeline). The stream goes with its timeline: the default one is written
// only with the default timeline; a timeline of the user's keeps its own
// stream, which "recordvis FOLDER" records when it is lost, and the mend
// names that command. A folder that cannot be entered, or that holds the
// pack (a pack data set is read-only), is refused before anything is built.
//
// A run that fails or is stopped (Ctrl-C, SIGTERM, SIGHUP) leaves FOLDER as
// it was (a failed recording leaves its log, which the message names):
// everything, the log too, is made in temporary folders or files first
// (beside the two folders and the log, or in the system's temporary folder
// for a mend) and put in place at the end, with the stop signals held
// (tools/dataset/stop.h) so that nothing stops it half-way. A stop is
// passed on to recordvis and waited for, and ends makedata by its signal.
// One that comes once the new files are being put in place is too late:
// they are put in place whole, and makedata says so and exits as the step
// went.
#include "tools/dataset/dataset.h"
#include "tools/dataset/stop.h"

#include "platform/system/files.h"
#include "scene/director.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr char kPackName[] = "tulbrine.dat";
constexpr char kStreamName[] = "tulbrine.vis";
constexpr char kTimelineName[] = "softexp/tulbrine.3d";

// "PATH is a symbolic link to TARGET, which is not there" (PATH as typed
// where makedata was started) when path is a link to nothing, which no file
// or folder can be made in place of; empty otherwise.
std::string sDanglingLink(const fs::path& path)
{
  std::error_code error;
  if (!fs::is_symlink(fs::symlink_status(path, error)) || fs::exists(path, error) || error)
    return "";
  return sFileSeenFromStart(path.string()) + " is a symbolic link to " + fs::read_symlink(path, error).string() +
         ", which is not there";
}

// What a run has made so far, taken back (the last first) when it does not
// end whole: its temporary folders and files whole, a folder it had to make
// for them only while it stays empty.
struct sMadeSoFar {
  std::vector<std::pair<fs::path, bool>> paths;   // true: a temporary, removed whole

  // Makes folder and the folders above it that are missing; false with why
  // when one cannot be made (a link to nothing among them is named).
  bool MakeFolders(const fs::path& folder, std::string* why)
  {
    std::error_code error;
    std::vector<fs::path> missing;
    for (fs::path up = folder; !fs::exists(up, error) && !error && up != up.parent_path(); up = up.parent_path()) {
      if (*why = sDanglingLink(up); !why->empty())
        return false;
      missing.push_back(up);
    }
    for (auto it = missing.rbegin(); it != missing.rend() && !error; ++it)
      if (fs::create_directory(*it, error))
        paths.push_back({*it, false});
    *why = error ? error.message() : "";
    return !error;
  }
  void TakeBack()
  {
    std::error_code ignored;
    for (auto it = paths.rbegin(); it != paths.rend(); ++it)
      it->second ? (void)fs::remove_all(it->first, ignored) : (void)fs::remove(it->first, ignored);
    paths.clear();
  }
};

// The mode a new file or folder gets, by the user's umask.
mode_t sNewMode(mode_t full)
{
  mode_t mask = umask(0);
  umask(mask);
  return full & ~mask;
}

// A new temporary folder "parent/.NAME-XXXXXX" with the mode of a new
// folder (it becomes the data set's), remembered in made; empty when it
// cannot be made.
fs::path sTemporaryFolder(const fs::path& parent, const char* name, sMadeSoFar& made)
{
  std::string path = (parent / (std::string(".") + name + "-XXXXXX")).string();
  if (!mkdtemp(path.data())) {
    std::fprintf(stderr, "makedata: cannot make a temporary folder in %s: %s\n", parent.c_str(), std::strerror(errno));
    return {};
  }
  chmod(path.c_str(), sNewMode(0777));
  made.paths.push_back({path, true});
  return path;
}

// Runs recordvis on the loose folder (it sets its own headless, stepped,
// silent settings), its output into log; true when it recorded the stream,
// and then the texture cache the show wrote there (it is not shipped) is
// removed. *stop is the stop signal that came meanwhile (passed on to it).
bool sRecordVisibility(const std::string& loose, int log, int* stop)
{
  *stop = 0;
  char self[4096];
  if (!sFileGetProgramPath(self, sizeof self))
    return false;
  std::string recorder = (fs::path(self).parent_path() / "recordvis").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, log, 1);
  posix_spawn_file_actions_adddup2(&actions, log, 2);
  posix_spawnattr_t settings;
  posix_spawnattr_init(&settings);
  posix_spawnattr_setsigmask(&settings, sStartMask());
  posix_spawnattr_setflags(&settings, POSIX_SPAWN_SETSIGMASK);
  char* argv[] = {recorder.data(), const_cast<char*>(loose.c_str()), nullptr};
  pid_t pid = 0;
  bool started = posix_spawn(&pid, recorder.c_str(), &actions, &settings, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&settings);
  int status = started ? sWaitChild(pid, 0, stop) : 1 << 8;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return false;
  std::error_code error;
  for (const fs::directory_entry& e : fs::directory_iterator(fs::path(loose) / "textures", error))
    if (e.path().extension() == ".raw")
      fs::remove(e.path(), error);
  return true;
}

// Ends a run that did not end whole: what it made is taken back, and a stop
// ends the program by its signal; exit code 1 otherwise.
int sTakeBack(sMadeSoFar& made, int stop)
{
  made.TakeBack();
  if (stop)
    sEndByStop(stop);
  return 1;
}

// A folder move, for taking it back.
struct sMove {
  fs::path from, to;
};

// Puts the fresh folders (or files) in place of their targets, all or
// none: each old target is moved aside first, beside its fresh one, into
// *aside; false with what went wrong when a move fails, and every move is
// then taken back.
bool sPutInPlace(const std::vector<sMove>& fresh, std::vector<sMove>* aside, std::string* why)
{
  std::vector<sMove> done;
  std::error_code error;
  for (const sMove& set : fresh) {
    struct stat held;
    if (lstat(set.to.c_str(), &held) != 0)
      continue;   // nothing there to move aside
    aside->push_back({set.to, set.from.string() + "-old"});
    fs::rename(set.to, aside->back().to, error);
    if (error)
      break;
    done.push_back(aside->back());
  }
  for (auto it = fresh.begin(); it != fresh.end() && !error; ++it)
    if (fs::rename(it->from, it->to, error), !error)
      done.push_back(*it);
  if (!error)
    return true;
  *why = "cannot put the data set in place: " + error.message();
  for (auto it = done.rbegin(); it != done.rend(); ++it)
    fs::rename(it->to, it->from, error);
  return false;
}

// Removes the old targets that sPutInPlace moved aside; false with what
// went wrong when one cannot be removed.
bool sRemoveAside(const std::vector<sMove>& aside, std::string* why)
{
  std::error_code error;
  for (const sMove& old : aside)
    if (fs::remove_all(old.to, error), error) {
      *why = "the data set is in place, but the old " + old.from.string() + " is left in " + old.to.string() + ": " +
             error.message();
      return false;
    }
  return true;
}

// makedata FOLDER: the data set built, recorded and packed in temporary
// folders beside loose/tulbrine and pack/tulbrine, the recorder's log in a
// temporary file beside recordvis.log, which then take their places.
int sMake(const char* given)
{
  const fs::path root = fs::absolute(given);
  const fs::path loose = root / "loose" / "tulbrine", pack = root / "pack" / "tulbrine", log = root / "recordvis.log";
  sHoldStops();
  sMadeSoFar made;
  std::string why;
  if (!made.MakeFolders(loose.parent_path(), &why) || !made.MakeFolders(pack.parent_path(), &why)) {
    std::fprintf(stderr, "makedata: cannot make the folders in %s: %s\n", given, why.c_str());
    return sTakeBack(made, sTakeStop());
  }
  sDataSetFiles files;
  files.root = sTemporaryFolder(loose.parent_path(), "tulbrine", made).string();
  const fs::path freshPack = sTemporaryFolder(pack.parent_path(), "tulbrine", made);
  std::string freshLog = (root / ".recordvis.log-XXXXXX").string();
  int logFile = mkostemp(freshLog.data(), O_CLOEXEC);
  if (logFile >= 0) {
    made.paths.push_back({freshLog, true});
    fchmod(logFile, sNewMode(0666));
  } else {
    std::fprintf(stderr, "makedata: cannot make a temporary log in %s: %s\n", given, std::strerror(errno));
  }
  if (files.root.empty() || freshPack.empty() || logFile < 0)
    return sTakeBack(made, sTakeStop());
  sBuildLooseDataSet(files);
  int stop = sTakeStop();
  if (files.failed || stop)
    return sTakeBack(made, stop);
  bool recorded = sRecordVisibility(files.root, logFile, &stop);
  close(logFile);
  if (stop)
    return sTakeBack(made, stop);
  if (!recorded) {
    std::error_code error;
    fs::rename(freshLog, log, error);   // a failed recording's log is kept, where the message names it
    std::fprintf(stderr, "makedata: recording the visibility stream failed (see %s)\n", log.c_str());
    return sTakeBack(made, sTakeStop());
  }
  if (!sPackDataSet(files, freshPack.string()))
    return sTakeBack(made, sTakeStop());
  if (int early = sBeginLastStep())
    return sTakeBack(made, early);
  // The log goes in place with the data set it describes.
  std::vector<sMove> aside;
  if (!sPutInPlace({{files.root, loose}, {freshPack, pack}, {freshLog, log}}, &aside, &why)) {
    std::fprintf(stderr, "makedata: %s\n", why.c_str());
    return sTakeBack(made, sTakeStop());   // the old folders are back
  }
  const bool removed = sRemoveAside(aside, &why);
  if (removed)
    std::printf("makedata: %zu files into %s, packed into %s\n", files.names.size(), loose.c_str(),
                (pack / kPackName).c_str());
  else
    std::fprintf(stderr, "makedata: %s\n", why.c_str());
  if (sTakeStop())
    std::fprintf(stderr, "makedata: the stop came while the new data set was being put in place; it is in place\n");
  return removed ? 0 : 1;
}

// Whether the show finds name in folder: its file layer resolves a loose
// path ignoring case, so a file under another case is not lacking.
bool sShowFinds(const fs::path& folder, const std::string& name)
{
  sFileHandle file = sFileOpenRead((folder / name).c_str());
  if (file == FILE_INVALID)
    return false;
  sFileClose(file);
  return true;
}

// Why folder cannot be mended, as the end of "makedata: cannot mend
// FOLDER: ..."; empty when it can (a folder that is not there is made).
std::string sCannotMend(const fs::path& folder)
{
  for (fs::path up = folder; up != up.parent_path(); up = up.parent_path())
    if (std::string link = sDanglingLink(up); !link.empty())
      return link;
  struct stat held = {};
  int error = 0;
  if (stat(folder.c_str(), &held) != 0)
    error = errno == ENOENT ? 0 : errno;
  else if (!S_ISDIR(held.st_mode))
    error = ENOTDIR;
  else if (access(folder.c_str(), X_OK) != 0)
    error = errno;
  if (error)
    return std::string("it cannot be entered (") + std::strerror(error) + ")";
  if (!sShowFinds(folder, kPackName))
    return "";
  std::string why = std::string("it holds the pack \"") + kPackName + "\" (a pack data set is read-only)";
  // The default pack: makedata makes it whole, with the loose data set.
  const fs::path data = folder.parent_path().parent_path();
  const std::string command = sBesideCommand("makedata", sShellPath(data.string()));
  if (folder.filename() == "tulbrine" && folder.parent_path().filename() == "pack" && !command.empty())
    why += "; \"" + command + "\" makes it whole, and " + sFileSeenFromStart((data / "loose" / "tulbrine").string()) +
           " anew (edits saved there are lost)";
  return why;
}

// The default data set's files that folder lacks, in the order they were
// made; the stream only when the timeline is among them.
std::vector<std::string> sLackedFiles(const sDataSetFiles& made, const fs::path& folder)
{
  std::vector<std::string> lacked;
  for (const std::string& name : made.names)
    if (!sShowFinds(folder, name))
      lacked.push_back(name);
  if (std::find(lacked.begin(), lacked.end(), kTimelineName) == lacked.end())
    lacked.erase(std::remove(lacked.begin(), lacked.end(), kStreamName), lacked.end());
  return lacked;
}

// Copies from into the lacking file, making the folders it needs (kept in
// wrote); false with why when it cannot be written.
bool sCopyLackedFile(const fs::path& from, const fs::path& file, sMadeSoFar& wrote, std::string* why)
{
  std::error_code probe, error;   // a folder that cannot be looked at is taken as there
  if (!(fs::exists(file.parent_path(), probe) || probe) && !wrote.MakeFolders(file.parent_path(), why))
    return false;
  if (*why = sDanglingLink(file); !why->empty())
    return false;
  if (fs::copy_file(from, file, error)) {
    wrote.paths.push_back({file, false});
    return true;
  }
  *why = error.message();
  if (error != std::errc::file_exists)
    fs::remove(file, probe);   // a part-written copy; one in the way is not the mend's
  return false;
}

// Copies each of names from the built data set into folder; false with why
// when one cannot be written, after taking back every file and folder
// written so far (deepest first), so that a failing mend leaves the folder
// as it was.
bool sCopyLacked(const sDataSetFiles& built, const std::vector<std::string>& names, const fs::path& folder,
                 std::string* why, std::string* failed)
{
  sMadeSoFar wrote;
  for (const std::string& name : names) {
    *failed = name;
    if (!sCopyLackedFile(built.PathOf(name), folder / name, wrote, why)) {
      wrote.TakeBack();
      return false;
    }
  }
  return true;
}

// What a mend says of a stream the folder still lacks: it goes with the
// data set's own timeline, and recordvis records it.
std::string sStreamAdvice(const fs::path& folder)
{
  return std::string("its visibility stream \"") + kStreamName +
         "\", which a mend does not write (it goes with the data set's timeline): record it with \"" +
         sBesideCommand("recordvis", sShellPath(folder.string())) + "\"";
}

// makedata --mend FOLDER: the default data set built in a temporary folder,
// and what FOLDER lacks copied from it, never over a file; the stream is
// recorded only when it is to be written.
int sMend(const char* given)
{
  fs::path folder = fs::absolute(given).lexically_normal();
  if (folder.filename().empty())
    folder = folder.parent_path();   // a trailing '/'
  std::string refusal = sCannotMend(folder);
  if (!refusal.empty()) {
    std::fprintf(stderr, "makedata: cannot mend %s: %s; nothing was written\n", given, refusal.c_str());
    return 1;
  }
  sHoldStops();
  sMadeSoFar made;
  const fs::path temporary = sTemporaryFolder(fs::temp_directory_path(), "makedata-mend", made);
  if (temporary.empty())
    return sTakeBack(made, sTakeStop());
  sDataSetFiles files;
  files.root = (temporary / "tulbrine").string();
  sBuildLooseDataSet(files);
  if (int stop = sTakeStop(); files.failed || stop)
    return sTakeBack(made, stop);
  std::vector<std::string> lacked = sLackedFiles(files, folder);
  if (std::find(lacked.begin(), lacked.end(), kStreamName) != lacked.end()) {
    // A failed recording keeps its log in the temporary folder.
    const std::string log = (temporary / "recordvis.log").string();
    int logFile = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int stop = 0;
    bool recorded = logFile >= 0 && sRecordVisibility(files.root, logFile, &stop);
    if (logFile >= 0)
      close(logFile);
    if (stop)
      return sTakeBack(made, stop);
    if (!recorded) {
      std::fprintf(stderr, "makedata: recording the visibility stream failed (see %s)\n", log.c_str());
      return 1;
    }
  }
  if (int stop = sBeginLastStep())
    return sTakeBack(made, stop);
  std::string why, failed;
  bool copied = sCopyLacked(files, lacked, folder, &why, &failed);
  made.TakeBack();
  if (!copied) {
    std::fprintf(stderr, "makedata: cannot write %s into %s: %s; nothing was written\n", failed.c_str(), given,
                 why.c_str());
    return sTakeBack(made, sTakeStop());   // what it wrote is taken back
  }
  const int late = sTakeStop();
  if (late && lacked.empty())
    sEndByStop(late);   // nothing was written: the folder is as it was
  const bool streamLacking = !sShowFinds(folder, kStreamName);
  std::string written;
  for (const std::string& name : lacked)
    written += (written.empty() ? "" : ", ") + name;
  int code = 0;
  if (lacked.empty() && streamLacking) {
    std::fprintf(stderr, "makedata: %s lacks only %s; nothing was written\n", given, sStreamAdvice(folder).c_str());
    code = 1;   // nothing was mended
  } else if (lacked.empty()) {
    std::printf("makedata: %s lacks none of the default data set's files; nothing written\n", given);
  } else {
    std::printf("makedata: wrote what %s lacked of the default data set (%s); its other files are as they were%s\n",
                given, written.c_str(), streamLacking ? ("; it still lacks " + sStreamAdvice(folder)).c_str() : "");
  }
  if (late)
    std::fprintf(stderr, "makedata: the stop came while the lacking files were being written; they are written\n");
  return code;
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc == 3 && std::string(argv[1]) == "--mend")
    return sMend(argv[2]);
  // An option is no FOLDER: "makedata --mend" alone makes nothing.
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: makedata FOLDER, or makedata --mend FOLDER\n");
    return 2;
  }
  return sMake(argv[1]);
}
