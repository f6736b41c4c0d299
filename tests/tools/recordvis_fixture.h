// What the tests of the tool programs share: programs run in a shell as a
// user runs them, from a folder laid out as the repository's root after a
// build, and a fixture whose suite has the default data set made there by
// makedata (once for the suite: it takes some seconds).
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace recordvis_fixture {

namespace fs = std::filesystem;


inline std::string Slurp(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs command in folder start with the test's own platform settings
// removed (the SDL drivers stay dummy, so nothing is ever shown or heard);
// its exit code. Its stdout goes to start/run.out, its stderr to
// start/run.err.
inline int RunInShell(const fs::path& start, const std::string& command)
{
  std::string line = "cd '" + start.string() +
                     "' && env -u DISPLAY -u WAYLAND_DISPLAY -u PLATFORM_DISPLAY -u PLATFORM_AUDIO " + command +
                     " > run.out 2> run.err";
  int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What the last run wrote, for a failure's message.
inline std::string Said(const fs::path& start)
{
  return Slurp(start / "run.out") + Slurp(start / "run.err");
}

// What said holds between the first before and the after that follows it
// (a command a message names); empty when it holds no such text.
inline std::string Between(const std::string& said, const std::string& before, const std::string& after)
{
  size_t from = said.find(before);
  size_t to = from == std::string::npos ? from : said.find(after, from + before.size());
  return to == std::string::npos ? "" : said.substr(from + before.size(), to - from - before.size());
}

// Every entry under folder but the runs' own output, by its path: a file's
// bytes, or "<folder>".
inline std::map<std::string, std::string> Snapshot(const fs::path& folder)
{
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    if (name != "run.out" && name != "run.err")
      entries[name] = entry.is_directory() ? "<folder>" : Slurp(entry.path());
  }
  return entries;
}

// A folder laid out as the repository's root after a build: build/bin
// holds the built programs.
inline fs::path MakeRoot(const std::string& name)
{
  const fs::path root = fs::temp_directory_path() / ("recordvis-" + name + "-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "build");
  fs::create_directory_symlink(fs::path(RECORDVIS).parent_path(), root / "build/bin");
  return root;
}

// Such a folder, made once for the suite, with build/data as
// "build/bin/makedata build/data" made it.
class MadeDataSet : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    start = MakeRoot("made");
    made = RunInShell(start, "build/bin/makedata build/data") == 0;
    madeSaid = Said(start);
  }
  static void TearDownTestSuite() { fs::remove_all(start); }
  void SetUp() override { ASSERT_TRUE(made) << madeSaid; }

  static inline fs::path start;
  static inline bool made = false;
  static inline std::string madeSaid;
};

} // namespace recordvis_fixture
