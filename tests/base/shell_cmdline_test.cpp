// The command line: options, numbers, words and where the scan stops.
#include "shell_fixture.h"

#include <cstring>

namespace {

// One command line and what parsing it must leave behind. Each row is run from the start-up
// options, so a field the line does not touch holds its default: 640 x 480 x 32, full screen 1,
// feature bits F, data set "tulbrine", scene "models/full.wdo" and no mono console.
struct CommandLineCase {
  const char* line;
  i32 width, height, depth;
  // The last of -w (0) and -f (1) decides. -f sets it before it reads its numbers, so "-w -f" ends
  // with 1 although the option fails.
  u8 fullScreen;
  // -c N gives N with the top bit set: 5 becomes 0x80000005. Without a valid N the default F
  // stays, whose top bit is clear.
  u32 featureBits;
  const char* dataSet;
  const char* scene;
  u8 mono;
  // An error stands alone here, since a line that fails selects no data set and so logs no
  // "Loading Packfile".
  const char* log;   // what the scan logs: "Loading Packfile <...>" or an error
};

const u32 F = 0x7FFFFFFF;
// A macro and not a constant, so that it joins the string literals on either side of it in the
// rows.
#define NEEDS_NAME "-p needs NAME (a NAME ends at a blank, a control character or a byte above 0x7F)"

// Text that starts no option ends the scan without an error, and the data set is still selected:
// "stray -w" stays full screen, "-wx -h" applies -w and stops at the x before it sees -h, and \r
// is no blank. An unknown option such as -q is passed over. An error quotes the line from where
// the failed read began, with the blank before the word, as in < x>. The literal "\xC3\xBC" "bung"
// is split because the b would otherwise count as another hex digit.
const CommandLineCase gCases[] = {
  {"", 640, 480, 32, 1, F, "tulbrine", "models/full.wdo", 0, "Loading Packfile <tulbrine.dat>\n"},
  {"-w", 640, 480, 32, 0, F, "tulbrine", "models/full.wdo", 0, "Loading Packfile <tulbrine.dat>\n"},
  {"-w -f 800 600 16", 800, 600, 16, 1, F, "tulbrine", "models/full.wdo", 0, "Loading Packfile <tulbrine.dat>\n"},
  {"-f 800 600 16 -w", 800, 600, 16, 0, F, "tulbrine", "models/full.wdo", 0, "Loading Packfile <tulbrine.dat>\n"},
  {"-c", 640, 480, 32, 1, F, "tulbrine", "models/full.wdo", 0, "Command line error at <>: -c needs N\n"},
  {"-c 5 -p demo", 640, 480, 32, 1, 0x80000005, "demo", "models/full.wdo", 0, "Loading Packfile <demo.dat>\n"},
  {"-c -5", 640, 480, 32, 1, F, "tulbrine", "models/full.wdo", 0, "Command line error at < -5>: -c needs N\n"},
  {"-c 4294967301", 640, 480, 32, 1, 0x80000005, "tulbrine", "models/full.wdo", 0,
   "Loading Packfile <tulbrine.dat>\n"},   // 32-bit wrap
  {"-f 800 x", 800, 480, 32, 1, F, "tulbrine", "models/full.wdo", 0, "Command line error at < x>: -f needs W H D\n"},
  {"-w -f", 640, 480, 32, 1, F, "tulbrine", "models/full.wdo", 0, "Command line error at <>: -f needs W H D\n"},
  {"-f 800", 800, 480, 32, 1, F, "tulbrine", "models/full.wdo", 0, "Command line error at <>: -f needs W H D\n"},
  // A width or height no display can have (0, or above a picture's 16,384)
  // is not stored and ends the scan; the numbers before it stay.
  {"-f 99999 480 32", 640, 480, 32, 1, F, "tulbrine", "models/full.wdo", 0,
   "Command line error at < 99999 480 32>: -f needs W and H from 1 to 16384\n"},
  {"-w -f 99999 480 32", 640, 480, 32, 1, F, "tulbrine", "models/full.wdo", 0,
   "Command line error at < 99999 480 32>: -f needs W and H from 1 to 16384\n"},
  {"-f 99999 480 32 -w", 640, 480, 32, 1, F, "tulbrine", "models/full.wdo", 0,
   "Command line error at < 99999 480 32 -w>: -f needs W and H from 1 to 16384\n"},
  {"-f 800 0 16", 800, 480, 32, 1, F, "tulbrine", "models/full.wdo", 0,
   "Command line error at < 0 16>: -f needs W and H from 1 to 16384\n"},
  {"-f 640 16385 32", 640, 480, 32, 1, F, "tulbrine", "models/full.wdo", 0,
   "Command line error at < 16385 32>: -f needs W and H from 1 to 16384\n"},
  {"-f 4294967295 480 32", 640, 480, 32, 1, F, "tulbrine", "models/full.wdo", 0,
   "Command line error at < 4294967295 480 32>: -f needs W and H from 1 to 16384\n"},   // wraps to -1
  {"-w -f 16384 16384 16", 16384, 16384, 16, 1, F, "tulbrine", "models/full.wdo", 0,
   "Loading Packfile <tulbrine.dat>\n"},
  {"-w -f 1 1 32", 1, 1, 32, 1, F, "tulbrine", "models/full.wdo", 0, "Loading Packfile <tulbrine.dat>\n"},
  {"-f 4294967996 480 32", 700, 480, 32, 1, F, "tulbrine", "models/full.wdo", 0,
   "Loading Packfile <tulbrine.dat>\n"},   // wraps to 700
  {"-p abc -p de", 640, 480, 32, 1, F, "de", "models/full.wdo", 0, "Loading Packfile <de.dat>\n"},
  // -p without a NAME (at the end, or before blanks only) ends the scan; an
  // earlier -p's name stays, but no data set is selected.
  {"-p", 640, 480, 32, 1, F, "tulbrine", "models/full.wdo", 0, "Command line error at <>: " NEEDS_NAME "\n"},
  {"-f 640 480 32 -p", 640, 480, 32, 1, F, "tulbrine", "models/full.wdo", 0,
   "Command line error at <>: " NEEDS_NAME "\n"},
  {"-p abc -p \t ", 640, 480, 32, 1, F, "abc", "models/full.wdo", 0, "Command line error at < \t >: " NEEDS_NAME "\n"},
  {"-p \xC3\xBC" "bung -w", 640, 480, 32, 1, F, "tulbrine", "models/full.wdo", 0,
   "Command line error at < \xC3\xBC" "bung -w>: " NEEDS_NAME "\n"},   // a NAME ends at its first byte above 0x7F
  {"-p -w", 640, 480, 32, 1, F, "-w", "models/full.wdo", 0, "Loading Packfile <-w.dat>\n"},   // a NAME is any word
  {"-p demo -s scene", 640, 480, 32, 1, F, "demo", "scene", 0, "Loading Packfile <demo.dat>\n"},
  {"stray -w", 640, 480, 32, 1, F, "tulbrine", "models/full.wdo", 0, "Loading Packfile <tulbrine.dat>\n"},
  {"-wx -h", 640, 480, 32, 0, F, "tulbrine", "models/full.wdo", 0, "Loading Packfile <tulbrine.dat>\n"},
  {"-q -h", 640, 480, 32, 1, F, "tulbrine", "models/full.wdo", 1, ""},   // -h: the log goes to the console
  {"-w -", 640, 480, 32, 0, F, "tulbrine", "models/full.wdo", 0, "Loading Packfile <tulbrine.dat>\n"},
  {"\t-w\r-f 1 2 3", 640, 480, 32, 0, F, "tulbrine", "models/full.wdo", 0, "Loading Packfile <tulbrine.dat>\n"},
  {"-p na\xE4me -w", 640, 480, 32, 1, F, "na", "models/full.wdo", 0, "Loading Packfile <na.dat>\n"},
};

} // namespace

TEST_F(ShellFixture, CommandLineAppliesOptionsAndSelectsTheDataSet)
{
  for (const CommandLineCase& c : gCases) {
  SCOPED_TRACE(c.line);
  // Needed for each row, as even a failed line leaves its mark: "-f 800 x" keeps width 800, and
  // the next row, "-w -f", expects 640.
  sResetShell();
  sResetLog();
  sParseCommandLine(c.line);
  EXPECT_EQ(gOptions.width, c.width);
  EXPECT_EQ(gOptions.height, c.height);
  EXPECT_EQ(gOptions.depth, c.depth);
  EXPECT_EQ(gOptions.fullScreen, c.fullScreen);
  EXPECT_EQ(gOptions.featureBits, c.featureBits);
  EXPECT_STREQ(gOptions.dataSetName, c.dataSet);
  EXPECT_STREQ(gOptions.sceneName, c.scene);
  EXPECT_EQ(gOptions.monoConsole, c.mono);
  // The whole log is compared, so a second line behind the expected one fails too.
  EXPECT_EQ(Log(), c.log);
  // An error is kept, as logged, for the data-set check to name.
  std::string kept = sCommandLineError();
  // The kept error has no line end, so one is added before it is compared with the log. Rows that
  // expect no "Command line error" must keep an empty text.
  EXPECT_EQ(kept.empty() ? "" : kept + "\n", std::strncmp(c.log, "Command", 7) == 0 ? c.log : "");
  }
}

TEST_F(ShellFixture, OverlongWordsAreCutToTheirBuffers)
{
  std::string longName(300, 'n');
  // -w comes last on purpose: if the cut-off rest of a name were left in the line, it would end
  // the scan as a stray word and -w would not be applied.
  std::string line = "-s " + longName + " -p " + longName + " -w";
  sParseCommandLine(line.c_str());
  // One byte of the buffer is for the terminating zero.
  EXPECT_EQ(std::strlen(gOptions.sceneName), size_t(OPTION_WORD_SIZE - 1));
  EXPECT_EQ(std::strlen(gOptions.dataSetName), size_t(OPTION_WORD_SIZE - 1));
  EXPECT_EQ(gOptions.fullScreen, 0) << "the scan goes on behind a cut word";
  EXPECT_EQ(std::string(gOptions.dataSetName), longName.substr(0, OPTION_WORD_SIZE - 1));
}

TEST_F(ShellFixture, NumbersSkipBlanksAndFailWithoutMoving)
{
  const char* text = " \t42x";
  const char* p = text;
  i32 v = -1;
  EXPECT_TRUE(sParseNumber(&p, &v));
  EXPECT_EQ(v, 42);
  EXPECT_STREQ(p, "x");
  // A failed read must leave both the pointer and the value alone: the parser's error text quotes
  // the line from that place, and numbers stored earlier have to survive.
  EXPECT_FALSE(sParseNumber(&p, &v));
  EXPECT_STREQ(p, "x");
  EXPECT_EQ(v, 42);
}
