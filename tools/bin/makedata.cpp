// makedata FOLDER: builds the default data set "tulbrine" into FOLDER:
// FOLDER/loose/tulbrine holds every file as a loose file (the form the
// texture cache can be written beside), FOLDER/pack/tulbrine the pack
// "tulbrine.dat" with the song "tulbrine.xm" beside it. The show plays
// either with vss=FOLDER/loose or vss=FOLDER/pack. The visibility stream is
// recorded by recordvis (beside this program) playing the whole show
// headless on the loose files; its log goes to FOLDER/recordvis.log. Two
// builds give the same bytes.
#include "tools/dataset/dataset.h"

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
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0)
    return false;
  self[n] = 0;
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

int main(int argc, char** argv)
{
  if (argc != 2) {
    std::fprintf(stderr, "usage: makedata FOLDER\n");
    return 2;
  }
  fs::path root = fs::absolute(argv[1]);
  std::error_code error;
  fs::remove_all(root / "loose", error);
  fs::remove_all(root / "pack", error);

  sDataSetFiles files;
  files.root = (root / "loose" / "tulbrine").string();
  sBuildLooseDataSet(files);
  if (files.failed || !sRecordVisibility(root, files.root) || !sPackDataSet(files, (root / "pack" / "tulbrine").string()))
    return 1;
  std::printf("makedata: %zu files into %s, packed into %s\n", files.names.size(), files.root.c_str(),
              (root / "pack" / "tulbrine" / "tulbrine.dat").string().c_str());
  return 0;
}
