// makedata FOLDER: builds the default data set "tulbrine" into FOLDER:
// FOLDER/loose/tulbrine holds every file as a loose file (the form the
// texture cache can be written beside), FOLDER/pack/tulbrine the pack
// "tulbrine.dat" with the song "tulbrine.xm" beside it. The show plays
// either with vss=FOLDER/loose or vss=FOLDER/pack. The visibility stream is
// recorded by recordvis (beside this program) playing the whole show
// headless on the loose files; its log goes to FOLDER/recordvis.log. Two
// builds give the same bytes. Only those two folders are replaced: other
// data sets under FOLDER/loose and FOLDER/pack stay as they are.
//
// makedata --mend FOLDER: writes into the loose data set's folder FOLDER
// (made when it is not there) the default data set's files that it lacks,
// and keeps every file it holds (the scenes the tool saved, the user's own
// timeline). The stream goes with its timeline: the default one is written
// only with the default timeline; a timeline of the user's keeps its own
// stream, which "recordvis FOLDER" records when it is lost.
#include "tools/dataset/dataset.h"

#include "platform/system/files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

// Runs recordvis on the loose folder (it sets its own headless, stepped,
// silent settings), then removes the texture cache the show wrote there (it
// is not shipped).
static bool sRecordVisibility(const fs::path& root, const std::string& loose)
{
  char self[4096];
  if (!sFileGetProgramPath(self, sizeof self))
    return false;
  std::string recorder = (fs::path(self).parent_path() / "recordvis").string();
  std::string log = (root / "recordvis.log").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  char* argv[] = {recorder.data(), const_cast<char*>(loose.c_str()), nullptr};
  pid_t pid = 0;
  int status = 0;
  bool ran = posix_spawn(&pid, recorder.c_str(), &actions, nullptr, argv, environ) == 0 &&
             waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!ran) {
    std::fprintf(stderr, "makedata: recording the visibility stream failed (see %s)\n", log.c_str());
    return false;
  }
  std::error_code error;
  for (const fs::directory_entry& e : fs::directory_iterator(fs::path(loose) / "textures", error))
    if (e.path().extension() == ".raw")
      fs::remove(e.path(), error);
  return true;
}

// Whether the show finds name in folder: its file layer resolves a loose
// path ignoring case, so a file under another case is not lacking.
static bool sShowFinds(const fs::path& folder, const std::string& name)
{
  sFileHandle file = sFileOpenRead((folder / name).c_str());
  if (file == FILE_INVALID)
    return false;
  sFileClose(file);
  return true;
}

// The default data set's files that folder lacks, in the order they were
// made; the stream only when the timeline is among them.
static std::vector<std::string> sLackedFiles(const sDataSetFiles& made, const fs::path& folder)
{
  std::vector<std::string> lacked;
  for (const std::string& name : made.names)
    if (!sShowFinds(folder, name))
      lacked.push_back(name);
  if (std::find(lacked.begin(), lacked.end(), "softexp/tulbrine.3d") == lacked.end())
    lacked.erase(std::remove(lacked.begin(), lacked.end(), "tulbrine.vis"), lacked.end());
  return lacked;
}

// Copies each of names from the built data set into folder, making the
// folders they need; false with error when one cannot be written, after
// taking back every file and folder written so far (deepest first), so that
// a failing mend leaves the folder as it was.
static bool sCopyLacked(const sDataSetFiles& built, const std::vector<std::string>& names, const fs::path& folder,
                        std::error_code& error, std::string* failed)
{
  std::vector<fs::path> wrote;   // in the order made
  for (const std::string& name : names) {
    *failed = name;
    fs::path file = folder / name;
    std::vector<fs::path> missing;
    std::error_code probe;   // a folder that cannot be looked at is taken as there
    for (fs::path up = file.parent_path(); !fs::exists(up, probe) && !probe && up != up.parent_path();
         up = up.parent_path())
      missing.push_back(up);
    for (auto it = missing.rbegin(); it != missing.rend() && !error; ++it)
      if (fs::create_directory(*it, error))
        wrote.push_back(*it);
    if (!error && fs::copy_file(built.PathOf(name), file, error))
      wrote.push_back(file);
    if (error) {
      std::error_code ignored;
      fs::remove(file, ignored);   // a part-written copy (the file was lacking)
      for (auto it = wrote.rbegin(); it != wrote.rend(); ++it)
        fs::remove(*it, ignored);
      return false;
    }
  }
  return true;
}

// Builds the default data set in a temporary folder and copies into
// FOLDER what it lacks, never over a file; records the stream only when it
// is to be written.
static int sMend(const char* given)
{
  const fs::path folder = fs::absolute(given);
  std::string made = (fs::temp_directory_path() / "makedata-mend-XXXXXX").string();
  if (!mkdtemp(made.data())) {
    std::fprintf(stderr, "makedata: no temporary folder to build the default data set in\n");
    return 1;
  }
  std::error_code error;
  sDataSetFiles files;
  files.root = (fs::path(made) / "tulbrine").string();
  sBuildLooseDataSet(files);
  if (files.failed) {
    fs::remove_all(made, error);
    return 1;
  }
  std::vector<std::string> lacked = sLackedFiles(files, folder);
  // A failed recording keeps its log in the temporary folder.
  if (std::find(lacked.begin(), lacked.end(), "tulbrine.vis") != lacked.end() && !sRecordVisibility(made, files.root))
    return 1;
  std::string failed;
  bool copied = sCopyLacked(files, lacked, folder, error, &failed);
  std::error_code ignored;
  fs::remove_all(made, ignored);
  if (!copied) {
    std::fprintf(stderr, "makedata: cannot write %s into %s: %s; nothing was written\n", failed.c_str(), given,
                 error.message().c_str());
    return 1;
  }
  std::string written;
  for (const std::string& name : lacked)
    written += (written.empty() ? "" : ", ") + name;
  if (lacked.empty())
    std::printf("makedata: %s lacks none of the default data set's files; nothing written\n", given);
  else
    std::printf("makedata: wrote what %s lacked of the default data set (%s); its other files are as they were\n",
                given, written.c_str());
  return 0;
}

int main(int argc, char** argv)
{
  if (argc == 3 && std::string(argv[1]) == "--mend")
    return sMend(argv[2]);
  // An option is no FOLDER: "makedata --mend" alone makes nothing.
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: makedata FOLDER, or makedata --mend FOLDER\n");
    return 2;
  }
  fs::path root = fs::absolute(argv[1]);
  std::error_code error;
  for (const fs::path& made : {root / "loose" / "tulbrine", root / "pack" / "tulbrine"})
    if (fs::remove_all(made, error), error) {
      std::fprintf(stderr, "makedata: cannot remove %s: %s\n", made.string().c_str(), error.message().c_str());
      return 1;
    }

  sDataSetFiles files;
  files.root = (root / "loose" / "tulbrine").string();
  sBuildLooseDataSet(files);
  if (files.failed || !sRecordVisibility(root, files.root) || !sPackDataSet(files, (root / "pack" / "tulbrine").string()))
    return 1;
  std::printf("makedata: %zu files into %s, packed into %s\n", files.names.size(), files.root.c_str(),
              (root / "pack" / "tulbrine" / "tulbrine.dat").string().c_str());
  return 0;
}
