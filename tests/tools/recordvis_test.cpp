// recordvis as the README shows it: from the repository's root after a
// build, "build/bin/recordvis build/data/loose/tulbrine" in a shell with no
// display and no platform settings records the visibility stream the data
// set was made with, byte for byte, every time, and so it does whatever
// settings the shell holds (the recorder sets its own) and whatever stream
// the data set holds already, if any. A folder that is not a loose data
// set's is refused before anything is written or the show starts, and a run
// that fails or is stopped keeps the stream the folder held.
#include <gtest/gtest.h>

#include "tests/showdata.h"
#include "tests/tools/recordvis_fixture.h"
#include "tools/pack.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace recordvis_fixture;
using RecordVis = MadeDataSet;

TEST_F(RecordVis, TheReadmesCommandRecordsTheDataSetsOwnStreamEveryTime)
{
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
    EXPECT_EQ(code, 0) << Said(start);
    if (code != 0)
      continue;
    EXPECT_TRUE(Slurp(stream) == shipped) << Slurp(stream).size() << " bytes recorded, " << shipped.size()
                                          << " in the data set";
    EXPECT_FALSE(fs::exists(start / "dump"));
    ExpectTheShowsLogOnce(Slurp(start / "run.err"));
  }
  std::ofstream(stream, std::ios::binary) << shipped;
}

// The command a show's message says to run, in the form
// 'Make it again with "COMMAND", which records it from the data set's
// timeline.' after what it says of the file; empty when it says none.
std::string RemakeCommand(const std::string& said, const std::string& file)
{
  return Between(said, file + "Make it again with \"", "\", which records it from the data set's timeline.\n");
}

// The show's message over a loose data set's stream that is missing, empty
// or damaged names the command that records it again (the recorder beside
// the show, on the data set's folder as typed where the show was started);
// run there as written, it makes the stream again, and the show and the
// tool start. (That it records the same bytes over an empty or a damaged
// stream is the table above.)
TEST_F(RecordVis, TheLostStreamMessageNamesTheCommandThatMendsIt)
{
  const fs::path stream = start / "build/data/loose/tulbrine/tulbrine.vis";
  const std::string shipped = Slurp(stream);
  const std::string show = "vss=build/data/loose PLATFORM_DISPLAY=headless PLATFORM_FRAMES=5 build/bin/show -w";
  const struct {
    const char* what;
    const char* held;   // null: no file
    const char* said;
  } kCases[] = {
      {"missing", nullptr, "The data set \"tulbrine\" has no file \"tulbrine.vis\". "},
      {"empty", "", "visibility stream tulbrine.vis is damaged at byte 0: the stream is empty. "},
      {"damaged", "abc", "visibility stream tulbrine.vis has an odd size (3 bytes). "},
  };
  // build/bin is a link here, and the program's own path is the real one.
  const std::string command = ShellWord(fs::canonical(RECORDVIS).string()) + " build/data/loose/tulbrine";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    fs::remove(stream);
    if (c.held)
      std::ofstream(stream, std::ios::binary) << c.held;
    EXPECT_EQ(RunInShell(start, show + " -e"), 1);
    EXPECT_EQ(RemakeCommand(Said(start), c.said), command) << Said(start);
  }
  fs::remove(stream);
  ASSERT_EQ(RunInShell(start, command), 0) << Said(start);
  EXPECT_TRUE(Slurp(stream) == shipped);
  EXPECT_EQ(RunInShell(start, show), 0) << Said(start);
  EXPECT_EQ(RunInShell(start, show + " -e"), 0) << Said(start);
}

// build/data laid out as makedata lays it out, but from the small test
// data set that draws nothing and with no stream recorded: loose/tulbrine,
// and pack/tulbrine with its pack "tulbrine.dat".
void MakeSmallData(const fs::path& data)
{
  const fs::path loose = data / "loose/tulbrine";
  sWriteShowBasics(loose.string());
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(loose))
    if (entry.is_regular_file())
      names.push_back(fs::relative(entry.path(), loose).string());
  fs::create_directories(data / "pack/tulbrine");
  std::string error;
  ASSERT_TRUE(sPackFiles(loose.string(), names, (data / "pack/tulbrine/tulbrine.dat").c_str(), &error)) << error;
}

// A folder that is not a loose data set's is refused before anything is
// written or the show starts: exit code 1, one line on stderr naming the
// folder as given, why, and what FOLDER must be, nothing on stdout (the
// show's log and "recordvis: N codes" never come), and every file as it
// was (no tulbrine.vis, no tulbrine.vis.tmp).
TEST(RecordVisFolder, RefusesAFolderThatIsNotALooseDataSetBeforeTheShowStarts)
{
  const fs::path start = MakeRoot("refused");
  ASSERT_NO_FATAL_FAILURE(MakeSmallData(start / "build/data"));
  fs::create_directories(start / "empty");
  fs::create_directories(start / "font only/fonts");
  fs::copy_file(start / "build/data/loose/tulbrine/fonts/quz_08.scl", start / "font only/fonts/quz_08.scl");
  fs::create_directories(start / "cased pack");   // the file layer finds the pack under any case
  fs::copy_file(start / "build/data/pack/tulbrine/tulbrine.dat", start / "cased pack/TulBrine.DAT");
  const struct {
    const char* folder;
    const char* why;
  } kFolders[] = {
    {"empty", "it has no file \"fonts/quz_08.scl\""},
    {"build/data/loose", "it has no file \"fonts/quz_08.scl\""},   // the vss= folder, above the data set
    {"build/data", "it has no file \"fonts/quz_08.scl\""},
    {"font only", "it has no file \"softexp/tulbrine.3d\""},
    {"build/data/pack/tulbrine", "it holds the pack \"tulbrine.dat\" (a pack data set is read-only)"},
    {"cased pack", "it holds the pack \"tulbrine.dat\" (a pack data set is read-only)"},
    {"no such folder", "it cannot be entered (No such file or directory)"},
    {"build/data/loose/tulbrine/tulbrine.vis", "it cannot be entered (Not a directory)"},
  };
  const std::string isNot = " is not a loose data set's folder: ",
                    mustBe = "; FOLDER must be a loose data set's folder, such as build/data/loose/tulbrine\n";
  for (const auto& refused : kFolders) {
    SCOPED_TRACE(refused.folder);
    const auto before = Snapshot(start);
    EXPECT_EQ(RunInShell(start, "build/bin/recordvis " + ShellWord(refused.folder)), 1) << Said(start);
    EXPECT_EQ(Slurp(start / "run.err"), "recordvis: " + std::string(refused.folder) + isNot + refused.why + mustBe);
    EXPECT_EQ(Slurp(start / "run.out"), "");
    EXPECT_TRUE(Snapshot(start) == before) << "files changed";
  }
  fs::remove_all(start);
}

// A run that fails exits 1 and keeps the stream the folder held, byte for
// byte: one whose save fails (a folder "tulbrine.vis.tmp" is in the way of
// the save's temporary file, for any user, root too) over a damaged stream,
// and one whose recording holds no codes (the test data set that draws
// nothing), over that data set's stream.
TEST_F(RecordVis, AFailingRunKeepsTheOldStreamByteForByte)
{
  const fs::path blocked = start / "blocked", nothing = start / "draws nothing";
  const fs::path shipped = start / "build/data/loose/tulbrine";
  fs::remove_all(blocked);
  fs::copy(shipped, blocked, fs::copy_options::recursive);
  const std::string damaged = Slurp(shipped / "tulbrine.vis").substr(0, 5);
  std::ofstream(blocked / "tulbrine.vis", std::ios::binary | std::ios::trunc) << damaged;
  fs::create_directory(blocked / "tulbrine.vis.tmp");
  sWriteShowBasics(nothing.string());
  const struct {
    const char* what;
    fs::path folder;
    const char* why;
  } kRuns[] = {
    {"the save fails", blocked, "recordvis: the recorded stream could not be saved: "},
    {"no codes", nothing, "recordvis: the recorded stream could not be saved: the recording holds no codes\n"},
  };
  for (const auto& run : kRuns) {
    SCOPED_TRACE(run.what);
    const std::string held = Slurp(run.folder / "tulbrine.vis");
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(RunInShell(start, "build/bin/recordvis " + ShellWord(run.folder.string())), 1) << Said(start);
    EXPECT_NE(Slurp(start / "run.err").find(run.why), std::string::npos) << Said(start);
    EXPECT_TRUE(Slurp(run.folder / "tulbrine.vis") == held) << "the stream the folder held is lost";
  }
}

// A run on a folder without a stream writes a starting one first (the
// show's start needs the file); when the run fails, the folder is left as
// it was: the show's start ends the program (a picture it loads is
// missing), or the recording holds no codes. What the show's failed start
// said stays on stderr, its boxes too: the fatal message and the log again.
TEST_F(RecordVis, AFailingRunOnAFolderWithoutAStreamLeavesNone)
{
  const fs::path noPointer = start / "no pointer", nothing = start / "draws nothing, no stream";
  fs::remove_all(noPointer);
  fs::copy(start / "build/data/loose/tulbrine", noPointer, fs::copy_options::recursive);
  fs::remove(noPointer / "tulbrine.vis");
  fs::remove(noPointer / "mouseptr.bmp");
  sWriteShowBasics(nothing.string());
  fs::remove(nothing / "tulbrine.vis");
  for (const fs::path& folder : {noPointer, nothing}) {
    SCOPED_TRACE(folder.filename().string());
    const auto before = Snapshot(folder);
    EXPECT_EQ(RunInShell(start, "build/bin/recordvis " + ShellWord(folder.string())), 1) << Said(start);
    EXPECT_FALSE(fs::exists(folder / "tulbrine.vis")) << Said(start);
    const auto after = Snapshot(folder);
    for (const auto& [name, bytes] : after)
      EXPECT_TRUE(before.count(name) && before.at(name) == bytes) << name << " was written";
    EXPECT_EQ(after.size(), before.size());
    if (folder == noPointer) {
      const std::string said = Slurp(start / "run.err"), fatal = "finally could not load texture <mouseptr.bmp>\n";
      EXPECT_NE(said.find("[Loader]\n" + fatal), std::string::npos) << said;
      const size_t box = said.find("[error:]\n");
      ASSERT_NE(box, std::string::npos) << said;
      EXPECT_NE(said.find(fatal, box), std::string::npos) << said;
    }
  }
}

// A run stopped part-way (the show's start has written its starting stream
// and texture cache files into the folder) by Ctrl-C, kill or a hang-up
// ends by that signal, with no process of it left, and leaves the folder as
// it was: the old stream byte for byte, or no stream where there was none.
TEST_F(RecordVis, AStopPartWayLeavesTheFolderAsItWas)
{
  const fs::path held = start / "held stream", none = start / "no stream";
  for (const fs::path& folder : {held, none}) {
    fs::remove_all(folder);
    fs::copy(start / "build/data/loose/tulbrine", folder, fs::copy_options::recursive);
  }
  std::ofstream(held / "tulbrine.vis", std::ios::binary | std::ios::trunc) << "an old stream";
  fs::remove(none / "tulbrine.vis");
  for (const StopCase& stop : kStops)
    for (const fs::path& folder : {held, none}) {
      SCOPED_TRACE(std::string(stop.what) + ", " + folder.filename().string());
      const auto before = Snapshot(folder);
      const pid_t run = StartInGroup(start, {"build/bin/recordvis", folder.string()});
      ASSERT_GT(run, 0);
      ASSERT_TRUE(WaitUntil(run, [&] { return HoldsCacheFile(folder) && fs::exists(folder / "tulbrine.vis"); }))
          << Said(start);
      const int status = StopAndWait(run, stop.sig, stop.group);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == stop.sig) << Ended(status) << "\n" << Said(start);
      EXPECT_FALSE(GroupRuns(run)) << "a process of the run is left";
      EXPECT_TRUE(Snapshot(folder) == before) << "the folder changed";
    }
}

// The stand-in recordvis (tests/tools/standins): recordvis itself, whose
// show child can be made to fail after it handed the stream on. (A stop at
// its save, the last step, is in laststep_test.cpp.)
const std::string kStandIn = std::string(STANDINS) + "/recordvis";

// A copy of the data set as makedata made it (no texture cache files), with
// an old stream of its own, for a run of the stand-in.
fs::path CopyWithOldStream(const fs::path& start, const char* name)
{
  const fs::path folder = start / name;
  fs::remove_all(folder);
  fs::copy(start / "build/data/loose/tulbrine", folder, fs::copy_options::recursive);
  std::ofstream(folder / "tulbrine.vis", std::ios::binary | std::ios::trunc) << "an old stream";
  return folder;
}

// A show child that hands on a whole recording and then fails, by an exit
// code or killed, gets nothing saved: exit code 1, the child's end told
// ("after the recording": the stream was handed on), the old stream byte for
// byte and the texture cache files it wrote removed. What the show said
// stays: its log, and a show that ended with an exit code shows its exit
// box (the log again) before the child's end is told.
TEST_F(RecordVis, AShowThatFailsAfterHandingOnItsStreamKeepsTheOldOne)
{
  const fs::path folder = CopyWithOldStream(start, "failing show");
  const struct {
    const char* end;
    const char* said;
    bool box;   // the show's exit box comes before what is said
  } kEnds[] = {
    {"exit", "recordvis: the show failed after the recording (exit code 3)\n", true},
    {"killed", "recordvis: the show ended by signal 9 after the recording\n", false},
  };
  for (const auto& end : kEnds) {
    SCOPED_TRACE(end.end);
    const auto before = Snapshot(folder);
    EXPECT_EQ(RunInShell(start, std::string("RECORDVIS_SHOW_END=") + end.end + " " + ShellWord(kStandIn) + " " +
                                    ShellWord(folder.string())),
              1);
    const std::string said = Slurp(start / "run.err");
    EXPECT_NE(said.find(end.said), std::string::npos) << Said(start);
    EXPECT_NE(said.find("vok cleanup\n"), std::string::npos) << said;
    if (end.box) {
      const size_t box = said.find("[error:]\n");
      EXPECT_NE(box, std::string::npos) << said;
      EXPECT_NE(said.find("vok cleanup\n", box), std::string::npos) << said;
      EXPECT_LT(box, said.find(end.said)) << said;
    }
    EXPECT_TRUE(Snapshot(folder) == before) << "the folder changed";
  }
  fs::remove_all(folder);
}

} // namespace
