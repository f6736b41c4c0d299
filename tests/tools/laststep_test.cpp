// Where the data-set programs' last step begins, pinned by stops that land
// on what they do on disk: makedata and recordvis run as a user runs them,
// with a library preloaded (tests/tools/standins/stophook.cpp) that sends
// the stop at a chosen move or write and then lets it happen. A stop that
// comes before the last step puts everything back (the data set, the log,
// no temporary or "-old" folder left) and ends the run by its signal; one
// that comes once the new files are being put in place is too late: the
// run finishes, says so in its last line and exits 0, its new files whole
// in place and nothing of its own left.
#include <gtest/gtest.h>

#include "tests/tools/recordvis_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace recordvis_fixture;
using LastStep = MadeDataSet;

// The command words that run words (a program, as a path from the start
// folder, and its arguments) with the stop hook preloaded: the first move
// or write whose path matches pattern gets the stop sig. The hook is
// preloaded by name from a folder put on the library path, which may hold
// blanks; a sanitized program is told that its runtime need not come first.
std::vector<std::string> Hooked(const std::string& pattern, int sig, const std::vector<std::string>& words)
{
  const char* libraries = std::getenv("LD_LIBRARY_PATH");
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> line = {
    "/usr/bin/env",
    std::string("LD_LIBRARY_PATH=") + STOPHOOK_FOLDER + (libraries && *libraries ? ":" + std::string(libraries) : ""),
    std::string("LD_PRELOAD=") + STOPHOOK_NAME,
    "ASAN_OPTIONS=" + (asan && *asan ? std::string(asan) + ":" : std::string()) + "verify_asan_link_order=0",
    "STOPHOOK_PATH=" + pattern,
    "STOPHOOK_SIGNAL=" + std::to_string(sig),
  };
  line.insert(line.end(), words.begin(), words.end());
  return line;
}

// Runs line in the start folder as a terminal starts it, to its end: its
// wait status (-1 when it cannot start).
int RunToEnd(const fs::path& start, const std::vector<std::string>& line)
{
  const pid_t pid = StartInGroup(start, line);
  if (pid < 0)
    return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Whether text's last line is line.
bool EndsWithLine(const std::string& text, const std::string& line)
{
  return text == line + "\n" ||
         (text.size() > line.size() + 1 && text.substr(text.size() - line.size() - 2) == "\n" + line + "\n");
}

// The temporary files and old folders left in a snapshot: entries whose
// name is hidden (but the lock) or ends in "-old".
std::string Leftovers(const std::map<std::string, std::string>& entries)
{
  std::string left;
  for (const auto& entry : entries) {
    const std::string name = fs::path(entry.first).filename().string();
    if ((name[0] == '.' && name != ".lock") || name.ends_with("-old"))
      left += " " + entry.first;
  }
  return left;
}

// "makedata build/data" stopped where it writes the pack, before its last
// step, keeps build/data byte for byte, the recorder's log with it, and
// ends by the stop; stopped at the first move of its last step (the old log
// or the old loose data set moved aside), it finishes: exit code 0, the
// "too late" line last, the data set and log as a whole run makes them
// (the user's saved scene, the old pack's file and the old log gone), no
// temporary or old folder left.
TEST_F(LastStep, MakedataStoppedBeforeItsLastStepKeepsAllAndInItFinishes)
{
  const fs::path data = start / "build/data";
  const auto made = Snapshot(data);
  const std::string late = "makedata: the stop came while the new data set was being put in place; it is in place";
  const struct {
    const char* what;
    const char* at;   // the path the stop lands on, below build/data
    int sig;
    bool tooLate;
  } kStops[] = {
    {"the pack being written", "pack/.tulbrine-*/tulbrine.dat", SIGTERM, false},
    {"the log moved", "recordvis.log", SIGHUP, true},
    {"the loose data set moved", "loose/tulbrine", SIGINT, true},
  };
  for (const auto& stop : kStops) {
    SCOPED_TRACE(stop.what);
    std::ofstream(data / "loose/tulbrine/softexp/splines.3d") << "a scene the tool saved";
    std::ofstream(data / "pack/tulbrine/old") << "a file of the old pack";
    std::ofstream(data / "recordvis.log", std::ios::trunc) << "the old log\n";
    const auto before = Snapshot(data);
    const int status =
        RunToEnd(start, Hooked("*/build/data/" + std::string(stop.at), stop.sig, {"build/bin/makedata", "build/data"}));
    const auto after = Snapshot(data);
    if (!stop.tooLate) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == stop.sig) << Ended(status) << "\n" << Said(start);
      EXPECT_TRUE(after == before) << Differences(after, before);
      continue;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Ended(status) << "\n" << Said(start);
    EXPECT_TRUE(EndsWithLine(Slurp(start / "run.err"), late)) << Said(start);
    EXPECT_TRUE(after == made) << Differences(after, made);
    EXPECT_EQ(Leftovers(after), "");
  }
}

// recordvis stopped where it saves the new stream, its last step, finishes:
// exit code 0, the "too late" line last, the new stream in place of the old
// one with the texture cache files the show wrote, and no temporary file.
TEST_F(LastStep, RecordvisStoppedAtItsSaveFinishes)
{
  const std::string shipped = Slurp(start / "build/data/loose/tulbrine/tulbrine.vis");
  const std::string late = "recordvis: the stop came while the new stream was being put in place; it is in place";
  for (const StopCase& stop : kStops) {
    SCOPED_TRACE(stop.what);
    const fs::path folder = start / "stopped at its save";
    fs::remove_all(folder);
    fs::copy(start / "build/data/loose/tulbrine", folder, fs::copy_options::recursive);
    std::ofstream(folder / "tulbrine.vis", std::ios::binary | std::ios::trunc) << "an old stream";
    const int status = RunToEnd(start, Hooked("*tulbrine.vis", stop.sig, {"build/bin/recordvis", folder.string()}));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Ended(status) << "\n" << Said(start);
    EXPECT_TRUE(EndsWithLine(Slurp(start / "run.err"), late)) << Said(start);
    EXPECT_TRUE(Slurp(folder / "tulbrine.vis") == shipped) << "the new stream is not in place";
    EXPECT_TRUE(HoldsCacheFile(folder));
    EXPECT_FALSE(fs::exists(folder / "tulbrine.vis.tmp"));
    fs::remove_all(folder);
  }
}

}  // namespace
