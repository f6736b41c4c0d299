// The commands that the messages over a loose data set give: pasted into a
// shell in the folder the program was started in, each path comes back as
// the one argument it names and the program named is the one run; with a
// pack open there is no recorder command to give. A missing picture of a
// loose data set is told to mend it, as its other files are; a data set's
// folder that is there but cannot be entered is told so, never to mend.
#include "director_test.h"
#include "tests/fataltext.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "base/loadsave.h"
#include "images/bitmap.h"
#include "platform/system/files.h"
#include "show/hooks.h"
#include "tools/pack.h"

namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;
using ::testing::Not;

// Taken when the test program was loaded, as the file layer takes its own.
const fs::path kStartFolder = fs::current_path();

struct ShellRun {
  int status;          // the shell's exit code, -1 when it did not exit
  std::string output;  // its standard output
};

// command run by "sh -c" in the start folder, as a user pastes it there
// (these tests stay in the folder they were started in).
ShellRun RunPasted(const std::string& command)
{
  EXPECT_EQ(fs::current_path(), kStartFolder);
  FILE* shell = popen(command.c_str(), "r");
  if (!shell)
    return {-1, ""};
  std::string output;
  char buffer[256];
  while (size_t n = fread(buffer, 1, sizeof buffer, shell))
    output.append(buffer, n);
  int status = pclose(shell);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// The path shows as typed in the start folder (relative below it, else as
// given), and the shell takes its word back as exactly that one argument:
// blanks, quotes and the characters the shell expands or splits at stay in
// it. A path of plain characters is shown unquoted.
TEST(ShellAdvice, APathIsOneWordThatTheShellGivesBackWhole)
{
  const std::string start = kStartFolder.string();
  const struct {
    std::string path, shown;
    bool plain;
  } kCases[] = {
      {start + "/data/loose/tulbrine", "data/loose/tulbrine", true},
      {start, ".", true},
      {"/elsewhere/build-2_x+y/tulbrine.d", "/elsewhere/build-2_x+y/tulbrine.d", true},
      {start + "/my data/loose/tulbrine", "my data/loose/tulbrine", false},
      {start + "/it's/tulbrine", "it's/tulbrine", false},
      {"/elsewhere/two  blanks\tand a tab/tulbrine", "/elsewhere/two  blanks\tand a tab/tulbrine", false},
      {"/elsewhere/'quoted' \"twice\"", "/elsewhere/'quoted' \"twice\"", false},
      {"/elsewhere/$HOME/`id`/$(id)/*.vis", "/elsewhere/$HOME/`id`/$(id)/*.vis", false},
      {"/elsewhere/a;b&c|d/back\\slash/~", "/elsewhere/a;b&c|d/back\\slash/~", false},
      {"/elsewhere/line\nbreak", "/elsewhere/line\nbreak", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    const std::string word = sShellPath(c.path);
    if (c.plain) {
      EXPECT_EQ(word, c.shown);
    }
    const ShellRun run = RunPasted("printf '<%s>\\n' " + word);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "<" + c.shown + ">\n") << word;
  }
}

// A program in the start folder itself is "./name": the shell would look a
// bare name up on PATH. Below that folder and elsewhere it is the path as
// typed there, quoted as one word when it needs to be.
TEST(ShellAdvice, AProgramInTheStartFolderItselfIsRunAsDotSlashName)
{
  const std::string start = kStartFolder.string();
  const struct {
    std::string program, command;
  } kCases[] = {
      {start + "/recordvis", "./recordvis data/loose/tulbrine"},
      {start + "/record vis", "'./record vis' data/loose/tulbrine"},
      {start + "/bin/recordvis", "bin/recordvis data/loose/tulbrine"},
      {start + "/my bin/recordvis", "'my bin/recordvis' data/loose/tulbrine"},
      {"/opt/show/recordvis", "/opt/show/recordvis data/loose/tulbrine"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(sShellCommand(c.program, "data/loose/tulbrine"), c.command) << c.program;
  // The program beside this one, by the same rules.
  const fs::path self = fs::canonical("/proc/self/exe");
  EXPECT_EQ(sBesideCommand("recordvis", "x"), sShellCommand((self.parent_path() / "recordvis").string(), "x"));
}

// A whole command pasted into the shell runs the program named, however
// its path and its argument are spelt, with the argument in one piece.
TEST(ShellAdvice, APastedCommandRunsTheProgramOnTheWholePath)
{
  std::string pattern = (fs::temp_directory_path() / "advice-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  const fs::path program = root / "it's my tools" / "say args";
  fs::create_directories(program.parent_path());
  std::ofstream(program) << "#!/bin/sh\nfor a; do printf '<%s>\\n' \"$a\"; done\n";
  fs::permissions(program, fs::perms::owner_all);
  const std::string folder = (kStartFolder / "my data" / "loose tulbrine").string();
  const ShellRun run = RunPasted(sShellCommand(program.string(), sShellPath(folder)));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "<my data/loose tulbrine>\n");
  fs::remove_all(root);
}

// The advice over a loose data set's stream is the recorder beside this
// program on the current folder; a pack open has none to give (the
// recorder refuses a pack's folder), and the messages then say what they
// say over a pack: Load Visibility its reason alone, a stream missing at
// the start how to make the default data set.
class PackAdviceTest : public DirectorTest {
 protected:
  void TearDown() override
  {
    sOpenPackfile(nullptr);
    DirectorTest::TearDown();
  }
  void OpenPack()
  {
    sPackWriter pack;
    ASSERT_TRUE(pack.Add("readme.txt", "pack", 4));
    ASSERT_TRUE(pack.Write("tulbrine.dat"));
    sOpenPackfile("tulbrine.dat");
    ASSERT_GT(sPackfileEntries(), 0);
  }
};

// The start's check passed (it gives the loader the advice); the loader's
// message over a picture the data set lacks then names the mend command
// after its own line: the pointer, a texture, one member of an alpha pair.
// With a pack open the message is the loader's line alone.
TEST_F(PackAdviceTest, AMissingPictureOfALooseDataSetIsToldTheMend)
{
  WriteFile(VIS_FILE_NAME, {0, 0});
  sCheckDataSet();
  fs::create_directories("textures");
  fs::rename("mouseptr.bmp", "textures/000000e8.bma");
  char folder[4096];
  ASSERT_GT(sFileGetCurrentFolder(folder, sizeof folder), 0);
  const std::string mend = "Mend it with \"" + sBesideCommand("makedata", "--mend " + sShellPath(folder)) +
                           "\", which writes the default data set's files it lacks and keeps the others.";
  const struct {
    const char* name;    // asked for
    const char* named;   // the line the loader names it by
    const char* lacks;   // the file the data set lacks
  } kCases[] = {
      {"mouseptr.bmp", "finally could not load texture <mouseptr.bmp>", "mouseptr.bmp"},
      {"textures/0badf00d.bmp", "finally could not load texture <textures/0badf00d.bmp>", "textures/0badf00d.bmp"},
      {"textures/000000e8.bmp", "textures/000000e8.bmp: finally could not load texture <textures/000000e8.bmc>",
       "textures/000000e8.bmc"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(sLoadBMP(c.name), ExitedWithCode(1),
                FatalText(std::string(c.named) + "\nThe data set \"tulbrine\" has no file \"" + c.lacks + "\". " + mend));
  }
  OpenPack();
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " with a pack open");
    EXPECT_EXIT(sLoadBMP(c.name), ExitedWithCode(1),
                AllOf(FatalText(std::string(c.named) + "\n"), Not(HasSubstr("Mend it"))));
  }
  sSetMissingPictureAdvice(nullptr);
}

// The start could not enter the data set's folder vss names and finds no
// file of it where it was started. A folder that is there all the same is
// told so, and not told to mend: a mend could not write there either. One
// that does not exist is told to mend, which makes it.
class EnterAdviceTest : public DirectorTest {
 protected:
  void TearDown() override
  {
    unsetenv("vss");
    sSetDataSet(nullptr);
    DirectorTest::TearDown();
  }
  // The start's check, started in an empty folder with vss at sets.
  void CheckFrom(const fs::path& sets)
  {
    fs::create_directories(dir_ / "empty");
    fs::current_path(dir_ / "empty");
    setenv("vss", sets.c_str(), 1);
    sSetDataSet("tulbrine");
    sCheckDataSet();
  }
  // What the start says over a folder that is there but cannot be entered.
  static std::string CannotBeEntered(const fs::path& folder)
  {
    return "The data set's folder <" + folder.string() + "> cannot be entered\nThe data set \"tulbrine\" has no file "
           "\"fonts/quz_08.scl\". Its folder " + folder.string() + " cannot be entered, so no file in it can be read, "
           "and a mend could not write there either: make it a folder you can enter, or start the show on another "
           "data set.";
  }
};

TEST_F(EnterAdviceTest, APathThroughAFileIsToldItCannotBeEnteredAndAMissingFolderToMend)
{
  std::ofstream(dir_ / "plain") << "not a folder";
  EXPECT_EXIT(CheckFrom(dir_ / "plain"), ExitedWithCode(1),
              AllOf(FatalText(CannotBeEntered(dir_ / "plain/tulbrine")), Not(HasSubstr("--mend"))));
  const fs::path none = dir_ / "none/tulbrine";
  EXPECT_EXIT(CheckFrom(dir_ / "none"), ExitedWithCode(1),
              FatalText("The data set's folder <" + none.string() + "> does not exist\nThe data set \"tulbrine\" has no "
                        "file \"fonts/quz_08.scl\". Mend it with \"" +
                        sBesideCommand("makedata", "--mend " + sShellPath(none.string())) +
                        "\", which writes the default data set's files it lacks and keeps the others."));
}

TEST_F(EnterAdviceTest, AFolderWithoutTheRightToEnterItIsToldSo)
{
  if (geteuid() == 0)
    GTEST_SKIP() << "run as root, whom a folder's permissions do not keep out";
  const fs::path locked = dir_ / "sets/tulbrine";
  fs::create_directories(locked);
  fs::permissions(locked, fs::perms::none);
  EXPECT_EXIT(CheckFrom(dir_ / "sets"), ExitedWithCode(1),
              AllOf(FatalText(CannotBeEntered(locked)), Not(HasSubstr("--mend"))));
  fs::permissions(locked, fs::perms::owner_all);
}

TEST_F(PackAdviceTest, ALooseDataSetIsToldTheRecorderAndAPackNothing)
{
  char folder[4096];
  ASSERT_GT(sFileGetCurrentFolder(folder, sizeof folder), 0);
  const std::string command = sBesideCommand("recordvis", sShellPath(folder));
  ASSERT_FALSE(command.empty());
  EXPECT_EQ(sVisRemakeAdvice(), "Make it again with \"" + command + "\", which records it from the data set's timeline.");
  OpenPack();
  EXPECT_EQ(sVisRemakeAdvice(), "");
}

TEST_F(PackAdviceTest, WithAPackOpenTheStreamMessagesGiveThePacksAdvice)
{
  OpenPack();
  sDirector* d = MakeDirector();
  WriteFile(VIS_FILE_NAME, {'a', 'b', 'c'});
  const std::string why = "visibility stream tulbrine.vis has an odd size (3 bytes)";
  sResetLog();
  d->DoCommand(ID_LOAD_VISIBILITY, 0);
  EXPECT_EQ(sLogLines("Load Visibility refused"), std::vector<std::string>{"Load Visibility refused: " + why});
  EXPECT_EXIT(d->Play(), ExitedWithCode(1), AllOf(HasSubstr(why + "\n"), Not(HasSubstr("Make it again"))));
  fs::remove(dir_ / VIS_FILE_NAME);
  EXPECT_EXIT(sCheckDataSet(), ExitedWithCode(1),
              AllOf(HasSubstr("has no file \"tulbrine.vis\". Make and play the default data set with \"bash "),
                    Not(HasSubstr("Make it again"))));
}

} // namespace
