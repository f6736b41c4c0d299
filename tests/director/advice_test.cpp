// The commands that the messages over a loose data set give: pasted into a
// shell in the folder the program was started in, each path comes back as
// the one argument it names and the program named is the one run; with a
// pack open there is no recorder command to give.
#include "director_test.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "base/loadsave.h"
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
              AllOf(HasSubstr("has no file \"tulbrine.vis\". Make and play the default data set with \"bash "
                              "scripts/play.sh\""),
                    Not(HasSubstr("Make it again"))));
}

} // namespace
