// What the tests of the tool programs share: programs run in a shell as a
// user runs them, from a folder laid out as the repository's root after a
// build, and a fixture whose suite has the default data set made there by
// makedata (once for the suite: it takes some seconds).
#pragma once

#include <gtest/gtest.h>

#include "tests/shellword.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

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
  std::string line = "cd " + ShellWord(start.string()) +
                     " && env -u DISPLAY -u WAYLAND_DISPLAY -u PLATFORM_DISPLAY -u PLATFORM_AUDIO " + command +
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

// How many times text holds part.
inline size_t Count(const std::string& text, const std::string& part)
{
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
    count++;
  return count;
}

// Expects what a recordvis run that worked wrote on stderr: the show's log
// once, as the show wrote it (these are lines it logs once a run: its
// start, its play and its end), and no box of the show's (the exit box
// captioned "error:" is the log again, and reads as a failure).
inline void ExpectTheShowsLogOnce(const std::string& said)
{
  EXPECT_EQ(said.find("[error:]"), std::string::npos) << said;
  for (const char* line : {"---------> LoadTextures\n", "vok Play\n", "vok cleanup\n"})
    EXPECT_EQ(Count(said, line), 1u) << line << said;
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

// The entries that differ between two snapshots, for a failure's message.
inline std::string Differences(const std::map<std::string, std::string>& a,
                               const std::map<std::string, std::string>& b)
{
  std::string names;
  for (const auto& [name, bytes] : a)
    if (!b.count(name) || b.at(name) != bytes)
      names += " " + name;
  for (const auto& [name, bytes] : b)
    if (!a.count(name))
      names += " " + name;
  return "differing:" + names;
}

// Starts words (a program, as a path from start, and its arguments) in
// folder start as a terminal starts a command: in a process group of its
// own, the stop signals at their default actions and none blocked, with
// settings ("NAME=VALUE") added to the environment; stdout and stderr go to
// start/run.out and start/run.err. Its process id, -1 when it cannot start.
inline pid_t StartInGroup(const fs::path& start, const std::vector<std::string>& words,
                          const std::vector<std::string>& settings = {})
{
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, start.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "run.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "run.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t stops, none;
  sigemptyset(&stops);
  sigemptyset(&none);
  for (int sig : {SIGINT, SIGTERM, SIGHUP})
    sigaddset(&stops, sig);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigdefault(&attributes, &stops);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::vector<std::string> environment(settings);
  for (char** e = environ; *e; ++e)
    environment.push_back(*e);
  std::vector<char*> argv, envp;
  for (const std::string& word : words)
    argv.push_back(const_cast<char*>(word.c_str()));
  for (const std::string& setting : environment)
    envp.push_back(const_cast<char*>(setting.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, words[0].c_str(), &actions, &attributes, argv.data(), envp.data()) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return pid;
}

// Waits, polling every 10 ms, until ready() holds while pid runs: false
// when pid ended first (it is then waited for) or, as a safety net, after
// ten minutes.
inline bool WaitUntil(pid_t pid, const std::function<bool()>& ready)
{
  for (int polls = 0; polls < 60000; ++polls) {
    if (ready())
      return true;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != 0)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Stops the run pid started as StartInGroup starts it, with sig sent to its
// whole process group (a terminal's Ctrl-C or hang-up) or to pid alone (kill
// PID), and waits for its end: its wait status.
inline int StopAndWait(pid_t pid, int sig, bool group)
{
  kill(group ? -pid : pid, sig);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Whether a process of the group that pid led still runs.
inline bool GroupRuns(pid_t pid)
{
  return kill(-pid, 0) == 0;
}

// How a run's wait status reads, for a failure's message.
inline std::string Ended(int status)
{
  return WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                             : "exit code " + std::to_string(WEXITSTATUS(status));
}

// Whether folder's textures hold a file of the texture cache (".raw"): the
// show's start has written it.
inline bool HoldsCacheFile(const fs::path& folder)
{
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder / "textures", error))
    if (entry.path().extension() == ".raw")
      return true;
  return false;
}

// The stop signals as they come: Ctrl-C and a hang-up from a terminal reach
// the whole process group, SIGTERM from kill the program alone.
struct StopCase {
  const char* what;
  int sig;
  bool group;
};
inline const StopCase kStops[] = {
  {"Ctrl-C", SIGINT, true},
  {"kill", SIGTERM, false},
  {"hang-up", SIGHUP, true},
};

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
