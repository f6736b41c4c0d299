// recordvis as the README shows it: from the repository's root after a
// build, "build/bin/recordvis build/data/loose/tulbrine" in a shell with no
// display and no platform settings records the visibility stream the data
// set was made with, byte for byte, every time, and so it does whatever
// settings the shell holds (the recorder sets its own) and whatever stream
// the data set holds already, if any.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs command in folder start with the test's own platform settings
// removed (the SDL drivers stay dummy, so nothing is ever shown or heard);
// its exit code.
int RunInShell(const fs::path& start, const std::string& command)
{
  std::string line = "cd '" + start.string() +
                     "' && env -u DISPLAY -u WAYLAND_DISPLAY -u PLATFORM_DISPLAY -u PLATFORM_AUDIO " + command +
                     " > run.log 2>&1";
  int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RecordVis, TheReadmesCommandRecordsTheDataSetsOwnStreamEveryTime)
{
  fs::path start = fs::temp_directory_path() / ("recordvis-" + std::to_string(getpid()));
  fs::remove_all(start);
  fs::create_directories(start / "build");
  fs::create_directory_symlink(fs::path(RECORDVIS).parent_path(), start / "build/bin");
  ASSERT_EQ(RunInShell(start, "build/bin/makedata build/data"), 0) << Slurp(start / "run.log");
  const fs::path stream = start / "build/data/loose/tulbrine/tulbrine.vis";
  const std::string shipped = Slurp(stream);
  ASSERT_GT(shipped.size(), 64u);

  // What recordvis records depends neither on the shell's settings nor on
  // the stream the folder held: the data set's own, none, an empty file or
  // one the show would refuse as damaged.
  const std::string none, damaged = shipped.substr(0, 5);
  const char* const settings =
      // Settings that would show a window, run on the real clock, stop the
      // run early, write frames, press keys or draw another way.
      "PLATFORM_DISPLAY=sdl PLATFORM_STEP_MS=7 PLATFORM_AUDIO=sdl PLATFORM_FRAMES=5 PLATFORM_DUMP=dump "
      "PLATFORM_DUMP_EVERY=0 PLATFORM_KEYS=3:Escape PLATFORM_MOUSE=2:10:10:1 PLATFORM_SOFTWARE=1 vss=build/data/pack";
  const struct {
    const char* what;
    const char* shell;
    const std::string* held;   // null: no file
  } kRuns[] = {
    {"the data set's stream", "", &shipped},
    {"the data set's stream, settings in the shell", settings, &shipped},
    {"no stream", "", nullptr},
    {"an empty stream", "", &none},
    {"a damaged stream", "", &damaged},
  };
  for (const auto& run : kRuns) {
    SCOPED_TRACE(run.what);
    fs::remove(stream);
    if (run.held)
      std::ofstream(stream, std::ios::binary) << *run.held;
    const int code = RunInShell(start, std::string(run.shell) + " build/bin/recordvis build/data/loose/tulbrine");
    EXPECT_EQ(code, 0) << Slurp(start / "run.log");
    if (code != 0)
      continue;
    EXPECT_TRUE(Slurp(stream) == shipped) << Slurp(stream).size() << " bytes recorded, " << shipped.size()
                                          << " in the data set";
    EXPECT_FALSE(fs::exists(start / "dump"));
  }
  fs::remove_all(start);
}

} // namespace
