// makedata as a user runs it, from a folder laid out as the repository's
// root after a build: "build/bin/makedata build/data" makes the default data
// set's two folders anew and leaves everything else under build/data alone;
// the show's message over a loose data set that lost its font or its
// timeline names "makedata --mend FOLDER", which, run as written, writes
// back what the data set lacks and keeps the user's files; a pack, or a
// start where no data set is in sight, keeps the advice to make and play the
// default data set.
#include "tests/showdata.h"
#include "tests/tools/recordvis_fixture.h"
#include "tools/pack.h"

#include "scene/scene.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace recordvis_fixture;
using MakeData = MadeDataSet;

// Starts the editing tool on the loose data set, headless, for 3 frames.
const char kTool[] = "vss=build/data/loose PLATFORM_DISPLAY=headless PLATFORM_STEP_MS=100 PLATFORM_FRAMES=3 "
                     "PLATFORM_AUDIO=none build/bin/show -w -e";

// The command the show's message over a loose data set's lost file names,
// in the form '... has no file "FILE". Mend it with "COMMAND", which ...';
// empty when it names none.
std::string MendCommand(const std::string& said, const std::string& file)
{
  return Between(said, "The data set \"tulbrine\" has no file \"" + file + "\". Mend it with \"",
                 "\", which writes the default data set's files it lacks and keeps the others.\n");
}

// The programs beside the test's, as the messages' commands name them, one
// shell word: build/bin is a link here, and the program's own path is the
// real one.
std::string Beside(const char* program)
{
  return ShellWord((fs::canonical(RECORDVIS).parent_path() / program).string());
}
std::string Recorder()
{
  return Beside("recordvis");
}

// The timeline as the tool saves it after the user deleted its last event.
void EditTimeline(const fs::path& path)
{
  sScene scene;
  scene.Load(path.c_str());
  ASSERT_GT(scene.eventCount, 0u);
  scene.RemEvent(scene.events[scene.eventCount - 1]);
  ASSERT_TRUE(scene.Save(path.c_str()));
}

// The loose data set makedata made, kept aside for a test that changes it
// and put back when the test ends, however it ends.
class KeptDataSet {
public:
  explicit KeptDataSet(const fs::path& start) : loose(start / "build/data/loose/tulbrine"), kept(start / "kept")
  {
    fs::remove_all(kept);
    fs::copy(loose, kept, fs::copy_options::recursive);
  }
  ~KeptDataSet()
  {
    fs::remove_all(loose);
    fs::rename(kept, loose);
  }
  // The data set as makedata made it, with the user's files: the timeline
  // edited (when editTimeline) and a scene the tool saved beside it.
  void PutUsersFiles(bool editTimeline) const
  {
    fs::remove_all(loose);
    fs::copy(kept, loose, fs::copy_options::recursive);
    fs::copy_file(loose / "softexp/tulbrine.3d", loose / "softexp/splines.3d");
    if (editTimeline) {
      ASSERT_NO_FATAL_FAILURE(EditTimeline(loose / "softexp/tulbrine.3d"));
    }
  }

  const fs::path loose, kept;
};

// Lost: the font, the timeline, the whole folder. The show's message names
// the command; run as written where the show was started, it writes back
// what was lost, byte for byte as makedata makes it, changes no other file
// (the edited timeline, the saved scene, the stream of the timeline there),
// and the tool starts.
TEST_F(MakeData, TheLostFileMessageNamesTheCommandThatMendsIt)
{
  const KeptDataSet data(start);
  const fs::path& loose = data.loose;
  const auto shipped = Snapshot(data.kept);
  const std::string command = Beside("makedata") + " --mend build/data/loose/tulbrine";
  const struct {
    const char* what;
    const char* named;   // the file the message names
    const char* lost;    // below the data set's folder; "" the folder itself
  } kCases[] = {
    {"the font", "fonts/quz_08.scl", "fonts/quz_08.scl"},
    {"the timeline", "softexp/tulbrine.3d", "softexp/tulbrine.3d"},
    {"the whole folder", "fonts/quz_08.scl", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string lost = c.lost;
    ASSERT_NO_FATAL_FAILURE(data.PutUsersFiles(lost != "softexp/tulbrine.3d"));
    const auto held = lost.empty() ? shipped : Snapshot(loose);
    fs::remove_all(loose / lost);
    EXPECT_EQ(RunInShell(start, kTool), 1);
    EXPECT_EQ(MendCommand(Said(start), c.named), command) << Said(start);
    ASSERT_EQ(RunInShell(start, command), 0) << Said(start);
    EXPECT_TRUE(Snapshot(loose) == held) << Differences(Snapshot(loose), held);
    EXPECT_EQ(RunInShell(start, kTool), 0) << Said(start);
  }
}

// The default stream belongs to the default timeline: with the user's
// timeline kept, a mend over a lost font and stream writes back the font
// only, and the show's message then names the recorder, which records the
// stream from that timeline.
TEST_F(MakeData, AUsersTimelineKeepsItsStream)
{
  const KeptDataSet data(start);
  const fs::path& loose = data.loose;
  ASSERT_NO_FATAL_FAILURE(data.PutUsersFiles(true));
  auto held = Snapshot(loose);
  held.erase("tulbrine.vis");
  fs::remove(loose / "fonts/quz_08.scl");
  fs::remove(loose / "tulbrine.vis");
  EXPECT_EQ(RunInShell(start, kTool), 1);
  const std::string command = MendCommand(Said(start), "fonts/quz_08.scl");
  ASSERT_NE(command, "") << Said(start);
  ASSERT_EQ(RunInShell(start, command), 0) << Said(start);
  EXPECT_NE(Slurp(start / "run.out").find("(fonts/quz_08.scl); its other files are as they were; it still lacks its "
                                          "visibility stream \"tulbrine.vis\", which a mend does not write (it goes "
                                          "with the data set's timeline): record it with \"" +
                                          Recorder() + " build/data/loose/tulbrine\"\n"),
            std::string::npos)
      << Said(start);
  EXPECT_TRUE(Snapshot(loose) == held) << Differences(Snapshot(loose), held);
  EXPECT_EQ(RunInShell(start, kTool), 1);
  EXPECT_NE(Said(start).find("The data set \"tulbrine\" has no file \"tulbrine.vis\". Make it again with \""),
            std::string::npos)
      << Said(start);
}

// No mend where none is asked for: a pack that lacks the font (a pack is
// made whole), and a start with no vss in a folder that holds no file of a
// data set, give the advice to make and play the default data set with the
// play script of the repository the show was built from, wherever its build
// folder is (outside the start folder here, so named by its whole path).
TEST_F(MakeData, APackOrNoDataSetInSightKeepsTheAdviceToMakeTheDefault)
{
  const fs::path loose = start / "build/data/loose/tulbrine";
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(loose))
    if (entry.is_regular_file() && entry.path().filename() != "quz_08.scl" && entry.path().filename() != "tulbrine.xm")
      names.push_back(fs::relative(entry.path(), loose).string());
  fs::create_directories(start / "lacking/tulbrine");
  std::string error;
  ASSERT_TRUE(sPackFiles(loose.string(), names, (start / "lacking/tulbrine/tulbrine.dat").c_str(), &error)) << error;
  fs::create_directories(start / "empty");
  const std::string repository = fs::canonical(SHOW_SOURCE_DIR).string();
  const std::string advice = "The data set \"tulbrine\" has no file \"fonts/quz_08.scl\". Make and play the default "
                             "data set with \"bash " +
                             ShellWord(repository + "/scripts/play.sh") + "\" (it is made into " + repository +
                             "/build/data/pack/tulbrine; vss=" + ShellWord(repository + "/build/data/pack") +
                             " starts the show on it).\n";
  const struct {
    const char* what;
    fs::path folder;   // where the show starts
    const char* run;
  } kRuns[] = {
    {"a pack", start, "vss=lacking PLATFORM_DISPLAY=headless PLATFORM_FRAMES=3 build/bin/show -w"},
    {"no data set in sight", start / "empty",
     "env -u vss PLATFORM_DISPLAY=headless PLATFORM_FRAMES=3 ../build/bin/show -w"},
  };
  for (const auto& run : kRuns) {
    SCOPED_TRACE(run.what);
    EXPECT_EQ(RunInShell(run.folder, run.run), 1);
    EXPECT_NE(Said(run.folder).find(advice), std::string::npos) << Said(run.folder);
  }
  fs::remove_all(start / "lacking");
  fs::remove_all(start / "empty");
}

// "build/bin/makedata build/data" makes the default data set anew, the
// user's edits and saved scenes in it gone, and keeps every other data set
// under build/data/loose and build/data/pack.
TEST_F(MakeData, MakesOnlyItsOwnFoldersAnew)
{
  const KeptDataSet kept(start);
  const fs::path data = start / "build/data", loose = kept.loose;
  const auto shipped = Snapshot(loose);
  const std::string pack = Slurp(data / "pack/tulbrine/tulbrine.dat");
  fs::copy_file(loose / "softexp/tulbrine.3d", loose / "softexp/splines.3d");
  ASSERT_NO_FATAL_FAILURE(EditTimeline(loose / "softexp/tulbrine.3d"));
  for (const char* other : {"loose/other", "pack/other"}) {
    fs::create_directories(data / other);
    std::ofstream(data / other / "x") << other;
  }
  ASSERT_EQ(RunInShell(start, "build/bin/makedata build/data"), 0) << Said(start);
  EXPECT_TRUE(Snapshot(loose) == shipped) << Differences(Snapshot(loose), shipped);
  EXPECT_TRUE(Slurp(data / "pack/tulbrine/tulbrine.dat") == pack);
  for (const char* other : {"loose/other", "pack/other"}) {
    EXPECT_EQ(Slurp(data / other / "x"), other);
    fs::remove_all(data / other);
  }
}

// What recordvis wrote when makedata ran it, kept as build/data/recordvis.log,
// reads as the recording went, well: the show's log once and no exit box.
TEST_F(MakeData, TheRecordersLogHoldsTheShowsLogOnce)
{
  ExpectTheShowsLogOnce(Slurp(start / "build/data/recordvis.log"));
}

// A mend that cannot write every lacking file writes none: here the font's
// folder and file are made before a plain file "models" stands in the way
// of the models' folder, and both are taken back.
TEST_F(MakeData, AMendThatFailsLeavesTheFolderAsItWas)
{
  const KeptDataSet data(start);
  const fs::path& loose = data.loose;
  ASSERT_NO_FATAL_FAILURE(data.PutUsersFiles(true));
  fs::remove_all(loose / "fonts");
  fs::remove_all(loose / "models");
  std::ofstream(loose / "models") << "the user's";
  const auto held = Snapshot(loose);
  EXPECT_EQ(RunInShell(start, "build/bin/makedata --mend build/data/loose/tulbrine"), 1);
  EXPECT_EQ(Slurp(start / "run.err"), "makedata: cannot write models/tlbrve10.wdo into build/data/loose/tulbrine: Not "
                                      "a directory; nothing was written\n");
  EXPECT_TRUE(Snapshot(loose) == held) << Differences(Snapshot(loose), held);
}

// A mend refuses a folder it must not mend before it builds anything: exit
// code 1, one line naming the folder as given and why, and no file written
// (nor a temporary folder): the pack data set's folder (read-only; the
// default one is made whole by makedata on its data folder, which the line
// names, saying it makes the loose data set anew), a pack under another case
// elsewhere, a file, and a path through a file (which hold as root too).
TEST_F(MakeData, AMendRefusesAFolderItMustNotMendBeforeBuilding)
{
  fs::create_directories(start / "cased pack");
  fs::copy_file(start / "build/data/pack/tulbrine/tulbrine.dat", start / "cased pack/TulBrine.DAT");
  fs::create_directories(start / "tmp");
  const std::string pack = "it holds the pack \"tulbrine.dat\" (a pack data set is read-only)";
  const struct {
    const char* folder;
    std::string why;
  } kFolders[] = {
    {"build/data/pack/tulbrine", pack + "; \"" + Beside("makedata") +
                                     " build/data\" makes it whole, and build/data/loose/tulbrine anew (edits saved "
                                     "there are lost)"},
    {"cased pack", pack},
    {"build/data/loose/tulbrine/tulbrine.vis", "it cannot be entered (Not a directory)"},
    {"build/data/loose/tulbrine/tulbrine.vis/tulbrine", "it cannot be entered (Not a directory)"},
  };
  for (const auto& refused : kFolders) {
    SCOPED_TRACE(refused.folder);
    const auto before = Snapshot(start);
    EXPECT_EQ(RunInShell(start, "TMPDIR=tmp build/bin/makedata --mend " + ShellWord(refused.folder)), 1);
    EXPECT_EQ(Slurp(start / "run.err"),
              "makedata: cannot mend " + std::string(refused.folder) + ": " + refused.why + "; nothing was written\n");
    EXPECT_EQ(Slurp(start / "run.out"), "");
    EXPECT_TRUE(Snapshot(start) == before) << Differences(Snapshot(start), before);
  }
  fs::remove_all(start / "cased pack");
  fs::remove_all(start / "tmp");
}

// A folder that cannot be entered for want of the permission is told so,
// and nothing is written (root enters every folder).
TEST_F(MakeData, AMendRefusesAFolderThatCannotBeEntered)
{
  if (geteuid() == 0)
    GTEST_SKIP() << "running as root, which enters a folder without the permission";
  const fs::path closed = start / "closed";
  fs::create_directories(closed);
  fs::permissions(closed, fs::perms::none);
  EXPECT_EQ(RunInShell(start, "build/bin/makedata --mend closed"), 1);
  fs::permissions(closed, fs::perms::owner_all);
  EXPECT_EQ(Slurp(start / "run.err"),
            "makedata: cannot mend closed: it cannot be entered (Permission denied); nothing was written\n");
  EXPECT_TRUE(fs::is_empty(closed));
  fs::remove_all(closed);
}

// When only its stream is lacking, a mend writes nothing, says so and names
// the command that records it (the recorder beside makedata, on the folder
// as typed where makedata ran, quoted for the shell), exiting 1; run as
// written, that command records the data set's stream, and a mend then
// finds nothing lacking.
TEST_F(MakeData, AMendOfALostStreamNamesTheRecorder)
{
  const fs::path loose = start / "build/data/loose/tulbrine", spaced = start / "build/data/loose/my set";
  const std::string shipped = Slurp(loose / "tulbrine.vis");
  fs::remove_all(spaced);
  fs::copy(loose, spaced, fs::copy_options::recursive);
  fs::remove(spaced / "tulbrine.vis");
  const auto held = Snapshot(spaced);
  EXPECT_EQ(RunInShell(start, "build/bin/makedata --mend 'build/data/loose/my set'"), 1);
  const std::string command = Recorder() + " 'build/data/loose/my set'";
  EXPECT_EQ(Slurp(start / "run.err"), "makedata: build/data/loose/my set lacks only its visibility stream "
                                      "\"tulbrine.vis\", which a mend does not write (it goes with the data set's "
                                      "timeline): record it with \"" +
                                          command + "\"; nothing was written\n");
  EXPECT_TRUE(Snapshot(spaced) == held) << Differences(Snapshot(spaced), held);
  ASSERT_EQ(RunInShell(start, Between(Slurp(start / "run.err"), "record it with \"", "\"; nothing")), 0)
      << Said(start);
  EXPECT_TRUE(Slurp(spaced / "tulbrine.vis") == shipped);
  EXPECT_EQ(RunInShell(start, "build/bin/makedata --mend 'build/data/loose/my set'"), 0) << Said(start);
  EXPECT_NE(Slurp(start / "run.out").find("lacks none of the default data set's files"), std::string::npos);
  fs::remove_all(spaced);
}

// Whether recordvis records in a folder in folder, or in a folder
// "tulbrine" in one: the show's start has written its texture cache there.
bool Recording(const fs::path& folder)
{
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error))
    if (HoldsCacheFile(entry.path()) || HoldsCacheFile(entry.path() / "tulbrine"))
      return true;
  return false;
}

// Whether makedata has begun to build: a temporary folder (its name starts
// with '.') is in folder.
bool Building(const fs::path& folder)
{
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error))
    if (entry.path().filename().string()[0] == '.')
      return true;
  return false;
}

// makedata stopped part-way, while it builds (a temporary folder shows) or
// while recordvis records (the stream's folder shows the texture cache the
// show's start wrote), by Ctrl-C, kill or a hang-up, ends by that signal
// with no process of it left, and leaves the folders as they were, with no
// temporary folder: "makedata build/data" the whole of build/data,
// "makedata --mend" the data set it mends (one that lost its timeline and
// stream, the user's scene kept) and the temporary folder it builds in
// (TMPDIR).
TEST_F(MakeData, AStopPartWayLeavesTheFoldersAsTheyWere)
{
  const KeptDataSet kept(start);
  const fs::path data = start / "build/data", temporary = start / "tmp";
  ASSERT_NO_FATAL_FAILURE(kept.PutUsersFiles(false));
  fs::create_directories(temporary);
  const struct {
    const char* what;
    bool mend;
  } kRuns[] = {{"makedata build/data", false}, {"makedata --mend", true}};
  const struct {
    const char* what;
    bool (*reached)(const fs::path& folder);
  } kMoments[] = {{"building", Building}, {"recording", Recording}};
  for (const auto& run : kRuns)
    for (const auto& moment : kMoments)
      for (const StopCase& stop : kStops) {
        SCOPED_TRACE(std::string(run.what) + ", " + moment.what + ", " + stop.what);
        if (run.mend) {
          fs::remove(kept.loose / "softexp/tulbrine.3d");
          fs::remove(kept.loose / "tulbrine.vis");
        }
        const auto before = Snapshot(start);
        const std::vector<std::string> words =
            run.mend ? std::vector<std::string>{"build/bin/makedata", "--mend", "build/data/loose/tulbrine"}
                     : std::vector<std::string>{"build/bin/makedata", "build/data"};
        const pid_t made = StartInGroup(start, words, {"TMPDIR=" + temporary.string()});
        ASSERT_GT(made, 0);
        ASSERT_TRUE(WaitUntil(made, [&] { return moment.reached(data / "loose") || moment.reached(temporary); }))
            << Said(start);
        const int status = StopAndWait(made, stop.sig, stop.group);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == stop.sig) << Ended(status) << "\n" << Said(start);
        EXPECT_FALSE(GroupRuns(made)) << "a process of the run is left";
        EXPECT_TRUE(Snapshot(start) == before) << Differences(Snapshot(start), before);
        EXPECT_TRUE(fs::is_empty(temporary));
      }
  fs::remove_all(temporary);
}

// The stand-in makedata (tests/tools/standins): makedata itself, which can be
// stopped the moment its last step, putting the new files in place, has
// begun. (Where "makedata FOLDER"'s last step begins is pinned by stops on
// its moves, in laststep_test.cpp.)
const std::string kStandIn = std::string(STANDINS) + "/makedata";

// A stop that comes once a mend's lacking files are being written is too
// late to keep the folder as it was: the run writes back the lost font, says
// so in its last line and exits as the step went (0). Where the last step
// writes nothing (a mend of a folder that lacks only its stream) the folder
// is as it was, and the stop ends the run by its signal as before.
TEST_F(MakeData, AStopOnceTheLackingFilesAreBeingWrittenIsTold)
{
  const KeptDataSet data(start);
  const fs::path& loose = data.loose;
  const auto shipped = Snapshot(data.kept);
  const std::string mended = "makedata: the stop came while the lacking files were being written; they are written\n";
  const struct {
    const char* what;
    const char* lost;       // below the data set's folder; null: none
    std::vector<std::string> arguments;
    const std::string* late;   // null: nothing is put in place, and the run ends by the signal
  } kRuns[] = {
    {"a mend", "fonts/quz_08.scl", {"--mend", "build/data/loose/tulbrine"}, &mended},
    {"a mend that writes nothing", "tulbrine.vis", {"--mend", "build/data/loose/tulbrine"}, nullptr},
  };
  for (const auto& run : kRuns) {
    SCOPED_TRACE(run.what);
    ASSERT_NO_FATAL_FAILURE(data.PutUsersFiles(true));
    const auto held = Snapshot(loose);
    if (run.lost)
      fs::remove(loose / run.lost);
    const auto before = Snapshot(loose);
    std::vector<std::string> words = {kStandIn};
    words.insert(words.end(), run.arguments.begin(), run.arguments.end());
    const pid_t made = StartInGroup(start, words, {"MAKEDATA_STOP_IN_LAST_STEP=" + std::to_string(SIGINT)});
    ASSERT_GT(made, 0);
    int status = 0;
    while (waitpid(made, &status, 0) < 0 && errno == EINTR) {
    }
    if (!run.late) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << Ended(status) << "\n" << Said(start);
      EXPECT_TRUE(Snapshot(loose) == before) << Differences(Snapshot(loose), before);
      continue;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Ended(status) << "\n" << Said(start);
    const std::string said = Slurp(start / "run.err");
    EXPECT_TRUE(said.size() >= run.late->size() && said.substr(said.size() - run.late->size()) == *run.late) << said;
    const auto& expected = run.lost ? held : shipped;
    EXPECT_TRUE(Snapshot(loose) == expected) << Differences(Snapshot(loose), expected);
  }
}

// A symbolic link to nothing where makedata would make a folder or write a
// file is named, with where it points: exit code 1, one line, and nothing
// written (the links stay, no temporary folder is left): FOLDER itself or a
// folder above it, for "makedata FOLDER" and a mend, a folder a mend would
// make in the data set, and a file it would write.
TEST_F(MakeData, ASymbolicLinkToNothingIsNamed)
{
  const fs::path linked = start / "linked";
  fs::remove_all(linked);
  fs::copy(start / "build/data/loose/tulbrine", linked, fs::copy_options::recursive);
  fs::remove_all(linked / "fonts");
  fs::create_symlink("/nowhere/fonts", linked / "fonts");
  fs::create_directories(start / "lacking");
  fs::create_symlink("/nowhere/loose", start / "lacking/loose");
  fs::create_symlink("/nowhere/data", start / "gone");
  fs::create_directories(start / "linked file");
  fs::copy(start / "build/data/loose/tulbrine", start / "linked file", fs::copy_options::recursive);
  fs::remove(start / "linked file/fonts/quz_08.scl");
  fs::create_symlink("/nowhere/quz_08.scl", start / "linked file/fonts/quz_08.scl");
  fs::create_directories(start / "tmp");
  const std::string nowhere = ", which is not there";
  const struct {
    const char* arguments;
    std::string said;
  } kRuns[] = {
    {"gone", "makedata: cannot make the folders in gone: gone is a symbolic link to /nowhere/data" + nowhere},
    {"lacking", "makedata: cannot make the folders in lacking: lacking/loose is a symbolic link to /nowhere/loose" +
                    nowhere},
    {"--mend gone", "makedata: cannot mend gone: gone is a symbolic link to /nowhere/data" + nowhere +
                        "; nothing was written"},
    {"--mend gone/tulbrine", "makedata: cannot mend gone/tulbrine: gone is a symbolic link to /nowhere/data" +
                                 nowhere + "; nothing was written"},
    {"--mend linked", "makedata: cannot write fonts/quz_08.scl into linked: linked/fonts is a symbolic link to "
                      "/nowhere/fonts" + nowhere + "; nothing was written"},
    {"--mend 'linked file'", "makedata: cannot write fonts/quz_08.scl into linked file: linked file/fonts/quz_08.scl "
                             "is a symbolic link to /nowhere/quz_08.scl" + nowhere + "; nothing was written"},
  };
  for (const auto& run : kRuns) {
    SCOPED_TRACE(run.arguments);
    const auto before = Snapshot(start);
    EXPECT_EQ(RunInShell(start, std::string("TMPDIR=tmp build/bin/makedata ") + run.arguments), 1);
    EXPECT_EQ(Slurp(start / "run.err"), run.said + "\n");
    EXPECT_EQ(Slurp(start / "run.out"), "");
    EXPECT_TRUE(Snapshot(start) == before) << Differences(Snapshot(start), before);
  }
  for (const char* made : {"linked", "lacking", "gone", "linked file", "tmp"})
    fs::remove_all(start / made);
}

} // namespace
