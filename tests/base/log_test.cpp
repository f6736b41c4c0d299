/*
 * Checks the log, the fatal exit, the monochrome console and the byte, text and rectangle helpers
 * by comparing exact output. The log tests read back what a call left on stderr, in gLogBuffer or
 * in the console's cells and cursor, all of it global state that a fixture resets around every
 * test. Fatal calls end the process, so they run in the child process of EXPECT_EXIT, and their
 * whole stderr must match the expected text. The helper tests need no fixture; several surround
 * their data with filler bytes to catch writes outside the permitted range.
 */
#include "base/log.h"
#include "base/shell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

using ::testing::ExitedWithCode;
using ::testing::StrEq;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

namespace {

// The log, the console option and the release hook outlive a single test, so they are put back
// both before and after it. A hook left installed would add its output to the next fatal text.
class LogTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    sResetLog();
    gOptions.monoConsole = 0;
    sSetFatalReleaseHook(nullptr);
  }
  void TearDown() override
  {
    gOptions.monoConsole = 0;
    sSetFatalReleaseHook(nullptr);
    sResetLog();
  }
};

// What stderr shows for a fatal text: the debugger channel (the text as a
// line of its own), the box captioned "Loader", then the log box.
std::string FatalOutput(const std::string& text, const std::string& log)
{
  // The debugger line gains a line end if the text lacks one, while the box shows the text as
  // given plus its own line end. "Texturen!" therefore gives "Texturen!\n[Loader]\nTexturen!\n".
  // The log argument is used unchanged, so a caller must include the line end that the log adds.
  std::string line = text.empty() || text.back() == '\n' ? text : text + "\n";
  return line + "[Loader]\n" + text + "\n[error:]\n" + log + "\n";
}

// --- Reporting -------------------------------------------------------------

TEST_F(LogTest, FormatCutsToTheBuffer)
{
  // The size counts the terminator: 8 leaves room for the seven characters "42-abcd", and 1 leaves
  // room for the terminator alone.
  char buffer[8];
  sFormat(buffer, 8, "%d-%s", 42, "abcdefgh");
  EXPECT_STREQ(buffer, "42-abcd");
  sFormat(buffer, 1, "%s", "abc");
  EXPECT_STREQ(buffer, "");
  sFormat(buffer, 8, "%s", "ok");
  EXPECT_STREQ(buffer, "ok");
}

TEST_F(LogTest, LogGoesToTheDebuggerChannelAndTheBuffer)
{
  CaptureStderr();
  sLog("frame %d: %s\n", 7, "ready");
  sLogText("plain\n");
  EXPECT_EQ(GetCapturedStderr(), "frame 7: ready\nplain\n");
  EXPECT_STREQ(gLogBuffer, "frame 7: ready\nplain\n");
}

TEST_F(LogTest, LogLineIsCutTo255Characters)
{
  // The cut applies to the formatted result, so a long argument behind a short format is shortened
  // too, on stderr and in the buffer alike.
  std::string longText(300, 'x');
  CaptureStderr();
  sLog("%s", longText.c_str());
  EXPECT_EQ(GetCapturedStderr(), std::string(255, 'x'));
  EXPECT_EQ(std::strlen(gLogBuffer), 255u);
}

TEST_F(LogTest, FullBufferKeepsTheFirst16383Characters)
{
  std::string all;
  CaptureStderr();
  for (i32 i = 0; i < 2000; i++) {
    // Each line is 10 characters long, so 2000 of them overrun the buffer. The oldest text is kept
    // and later text is dropped from the buffer, though stderr still receives it.
    char line[16];
    std::snprintf(line, sizeof line, "line %04d\n", i);
    all += line;
    sLog("%s", line);
  }
  EXPECT_EQ(GetCapturedStderr(), all);   // 20,000 characters, all of them
  ASSERT_EQ(std::strlen(gLogBuffer), size_t(LOG_BUFFER_SIZE - 1));
  EXPECT_EQ(std::string(gLogBuffer), all.substr(0, LOG_BUFFER_SIZE - 1));
}

TEST_F(LogTest, MonoConsoleTakesTheLogInsteadOfTheBuffer)
{
  gOptions.monoConsole = 1;
  CaptureStderr();
  sLog("mono %d\n", 1);
  EXPECT_EQ(GetCapturedStderr(), "mono 1\n");   // the console as the terminal shows it
  EXPECT_STREQ(gLogBuffer, "");
  // A cell holds 0x07 in its high byte and the character in its low byte, so 'm' (0x6D) is stored
  // as 0x076D.
  EXPECT_EQ(sMonoCells()[0], 0x0700 | 'm');
  EXPECT_EQ(sMonoCells()[5], 0x0700 | '1');
  EXPECT_EQ(sMonoRow(), 1);
  EXPECT_EQ(sMonoColumn(), 0);
}

TEST_F(LogTest, ErrorBoxHasNoCaptionOfItsOwn)
{
  CaptureStderr();
  sErrorBox("no adapter");
  // The box supplies "[]\nno adapter\n"; the second "no adapter" is the bare text, with no line
  // end added. None of it enters the log buffer.
  EXPECT_EQ(GetCapturedStderr(), "[]\nno adapter\nno adapter");
  EXPECT_STREQ(gLogBuffer, "");
}

// --- The fatal path --------------------------------------------------------

TEST_F(LogTest, FatalShowsItsTextAndTheLogThenExits1)
{
  // The log was empty before the call, so the log box repeats just the fatal text. The child's
  // logging leaves the parent's buffer untouched.
  EXPECT_EXIT(sFatal("disk %d gone\n", 7), ExitedWithCode(1), StrEq(FatalOutput("disk 7 gone\n", "disk 7 gone\n")));
}

TEST_F(LogTest, FatalReleasesTheDisplayFirstAndEndsTheLogWithItsText)
{
  // Logged before the fatal call, so the log box must show this line ahead of the fatal text.
  sLog("loaded %s\n", "scene");
  sSetFatalReleaseHook([] { std::fputs("release\n", stderr); });
  EXPECT_EXIT(sFatal("bad model\n"), ExitedWithCode(1),
              StrEq("release\n" + FatalOutput("bad model\n", "loaded scene\nbad model\n")));
}

TEST_F(LogTest, FatalTextIsCutTo255Characters)
{
  std::string longText(400, 'f');
  // The cut text has no line end left. The log adds one after the 255 characters, but the box
  // still shows the cut text itself.
  std::string cut(255, 'f');
  EXPECT_EXIT(sFatal("%s", longText.c_str()), ExitedWithCode(1), StrEq(FatalOutput(cut, cut + "\n")));
}

TEST_F(LogTest, FatalTextWithoutLineEndEndsItsLogLine)
{
  // The box caption must not run into the text on stderr, and the log box
  // shows the text as its own last line.
  EXPECT_EXIT(sFatal("Texturen!"), ExitedWithCode(1), StrEq("Texturen!\n[Loader]\nTexturen!\n[error:]\nTexturen!\n\n"));
  // With the console on, the expected output stops after the first box: the log went to the
  // console, so there is no log box.
  gOptions.monoConsole = 1;
  EXPECT_EXIT(sFatal("no device"), ExitedWithCode(1), StrEq("no device\n[Loader]\nno device\n"));
}

TEST_F(LogTest, FatalWithMonoConsoleShowsOnlyItsOwnBox)
{
  gOptions.monoConsole = 1;
  EXPECT_EXIT(sFatal("no device\n"), ExitedWithCode(1), StrEq("no device\n[Loader]\nno device\n\n"));
}

TEST_F(LogTest, AssertionText)
{
  const std::string text = "Assertion in line 123, file bitmap\n";
  EXPECT_EXIT(sAssert(123, "bitmap"), ExitedWithCode(1), StrEq(FatalOutput(text, text)));
  // A file name with a percent sign is shown as it is.
  const std::string odd = "Assertion in line 5, file 100%s\n";
  // The "%s" must come out literally. Using the finished text as a format again would make it read
  // an argument that was not passed.
  EXPECT_EXIT(sAssert(5, "100%s"), ExitedWithCode(1), StrEq(FatalOutput(odd, odd)));
}

// While a reader names the file it reads, fatal texts and assertions are
// shown as "<file>: <text>"; a text that already names the file is shown as
// it is, the innermost of nested readings is named, and a reading that has
// ended names nothing.
TEST_F(LogTest, FatalWhileAFileIsReadNamesTheFile)
{
  const std::string named = "fonts/quz_08.scl: Assertion in line 34, file font\n";
  EXPECT_EXIT(
      {
        sReadingFile reading("fonts/quz_08.scl");
        sAssert(34, "font");
      },
      ExitedWithCode(1), StrEq(FatalOutput(named, named)));
  // The text already contains "mouseptr.bmp", so no prefix is added.
  EXPECT_EXIT(
      {
        sReadingFile reading("mouseptr.bmp");
        sFatal("finally could not load texture <%s>\n", "mouseptr.bmp");
      },
      ExitedWithCode(1),
      StrEq(FatalOutput("finally could not load texture <mouseptr.bmp>\n",
                        "finally could not load texture <mouseptr.bmp>\n")));
  // The inner reading ends at its closing brace, which makes the outer file current again. The
  // fatal text must therefore carry the .bmp name and not the .bma one.
  EXPECT_EXIT(
      {
        sReadingFile outer("textures/000000e8.bmp");
        {
          sReadingFile inner("textures/000000e8.bma");
          EXPECT_STREQ(sFileBeingRead(), "textures/000000e8.bma");
        }
        EXPECT_STREQ(sFileBeingRead(), "textures/000000e8.bmp");
        sFatal("Texturen!");
      },
      ExitedWithCode(1),
      StrEq("textures/000000e8.bmp: Texturen!\n[Loader]\ntextures/000000e8.bmp: Texturen!\n[error:]\n"
            "textures/000000e8.bmp: Texturen!\n\n"));
  {
    // Ends at the closing brace in the parent process, so both the null check and the following
    // fatal text see no file.
    sReadingFile done("tulbrine.dat");
  }
  EXPECT_EQ(sFileBeingRead(), nullptr);
  EXPECT_EXIT(sFatal("bad model\n"), ExitedWithCode(1), StrEq(FatalOutput("bad model\n", "bad model\n")));
}

// --- Monochrome console ----------------------------------------------------

u16 Cell(i32 row, i32 column)
{
  // Cells are stored row by row. The cursor row can reach 25 or more before a scroll, but such a
  // row has no cells and must not be passed here.
  return sMonoCells()[row * MONO_COLUMNS + column];
}

TEST_F(LogTest, ConsoleClearsOnFirstUseAndWraps)
{
  // An empty string writes no character but still counts as first use, so every cell must now be a
  // blank, 0x0720.
  sPrintMono("");
  for (i32 i = 0; i < MONO_COLUMNS * MONO_ROWS; i++)
    ASSERT_EQ(sMonoCells()[i], 0x0720) << "cell " << i;
  std::string row(MONO_COLUMNS, 'a');
  // Filling the last column wraps at once: the cursor is already at row 1, column 0 before another
  // character arrives.
  sPrintMono(row.c_str());
  EXPECT_EQ(sMonoRow(), 1);
  EXPECT_EQ(sMonoColumn(), 0);
  EXPECT_EQ(Cell(0, 79), 0x0700 | 'a');
  // Sign extension of a signed char would spoil the high byte; the cell must be 0x07E4.
  sPrintMono("\xE4");
  EXPECT_EQ(Cell(1, 0), 0x07E4);   // bytes above 0x7F are characters too
}

TEST_F(LogTest, ConsoleTabs)
{
  // A tab moves to the next multiple of 8, and from a multiple of 8 it moves a full 8 on. From 72
  // or later that would be column 80, so the cursor goes to column 0 of the next row.
  struct Case {
    i32 fromColumn, column, row;
  } cases[] = {{0, 8, 0}, {7, 8, 0}, {8, 16, 0}, {71, 72, 0}, {72, 0, 1}, {75, 0, 1}, {79, 0, 1}};
  for (const Case& c : cases) {
    // Without a reset the cursor would start where the previous case left it.
    sResetLog();
    sPrintMono(std::string(c.fromColumn, ' ').c_str());
    ASSERT_EQ(sMonoColumn(), c.fromColumn);
    sPrintMono("\t");
    EXPECT_EQ(sMonoColumn(), c.column) << "from " << c.fromColumn;
    EXPECT_EQ(sMonoRow(), c.row) << "from " << c.fromColumn;
  }
}

TEST_F(LogTest, ConsoleScrollsOnlyWhenACharacterIsWrittenBelowTheLastRow)
{
  for (i32 r = 0; r < MONO_ROWS - 1; r++) {
    char line[8];
    // Rows 0 to 23 get 'A' to 'X', so the letter at the start of a row later tells how far it has
    // scrolled.
    std::snprintf(line, sizeof line, "%c\n", 'A' + r);
    sPrintMono(line);
  }
  sPrintMono("Y");   // row 24
  EXPECT_EQ(sMonoRow(), 24);
  sPrintMono("\n");
  EXPECT_EQ(sMonoRow(), 25);   // no scroll yet
  EXPECT_EQ(Cell(0, 0), 0x0700 | 'A');
  // Line end, carriage return and tab move the cursor without writing a cell, so it can stand at
  // row 26, column 8 with the screen unchanged.
  sPrintMono("\n\r\t");
  EXPECT_EQ(sMonoRow(), 26);
  EXPECT_EQ(Cell(0, 0), 0x0700 | 'A');
  // Two scrolls drop the 'A' and 'B' rows, bring 'C' to row 0 and move 'Y' from row 24 to 22. The
  // column is kept, so 'z' lands in column 8.
  sPrintMono("z");   // two rows below: scrolls twice, lands on row 24
  EXPECT_EQ(sMonoRow(), 24);
  EXPECT_EQ(sMonoColumn(), 9);
  EXPECT_EQ(Cell(0, 0), 0x0700 | 'C');
  EXPECT_EQ(Cell(22, 0), 0x0700 | 'Y');
  EXPECT_EQ(Cell(23, 0), 0x0720);
  EXPECT_EQ(Cell(24, 8), 0x0700 | 'z');
  EXPECT_EQ(Cell(24, 0), 0x0720);

  sResetLog();
  for (i32 r = 0; r < MONO_ROWS - 1; r++)
    sPrintMono("\n");
  sPrintMono("last\n");
  EXPECT_EQ(sMonoRow(), 25);
  sPrintMono("x");   // scrolls once
  EXPECT_EQ(sMonoRow(), 24);
  EXPECT_EQ(sMonoColumn(), 1);
  EXPECT_EQ(Cell(23, 0), 0x0700 | 'l');
  EXPECT_EQ(Cell(24, 0), 0x0700 | 'x');
}

TEST_F(LogTest, ConsoleCarriageReturnOverwritesTheRow)
{
  // The carriage return resets the column without erasing, so 'J' replaces 'h' and "ello" stays.
  sPrintMono("hello\rJ");
  EXPECT_EQ(Cell(0, 0), 0x0700 | 'J');
  EXPECT_EQ(Cell(0, 1), 0x0700 | 'e');
  EXPECT_EQ(sMonoColumn(), 1);
  EXPECT_EQ(sMonoRow(), 0);
}

// --- Byte and text helpers -------------------------------------------------

TEST(Bytes, CopyMemAtEveryAlignment)
{
  // At most 7 + 40 bytes of dst are reached, leaving filler on the far side to reveal an overrun.
  // The source values are all different and none equals 0xEE, so a shifted or missing byte shows
  // up.
  u8 src[64], dst[80];
  for (i32 i = 0; i < 64; i++)
    src[i] = u8(i * 7 + 1);
  for (i32 dstOffset = 0; dstOffset < 8; dstOffset++) {
    for (i32 srcOffset = 0; srcOffset < 4; srcOffset++) {
      // Counts of -1 and 0 must leave dst untouched.
      for (i32 count = -1; count <= 40; count++) {
        std::memset(dst, 0xEE, sizeof dst);
        sCopyMem(dst + dstOffset, src + srcOffset, count);
        for (i32 i = 0; i < 80; i++) {
          i32 k = i - dstOffset;
          u8 expected = (k >= 0 && k < count) ? src[srcOffset + k] : 0xEE;
          ASSERT_EQ(dst[i], expected) << dstOffset << " " << srcOffset << " " << count << " at " << i;
        }
      }
    }
  }
}

TEST(Bytes, SetMemAndSetInts)
{
  u8 buffer[40];
  for (i32 offset = 0; offset < 4; offset++) {
    for (i32 count = -2; count <= 13; count++) {
      std::memset(buffer, 0, sizeof buffer);
      // The result is the byte repeated four times, whatever the count, even when nothing is
      // written.
      EXPECT_EQ(sSetMem(buffer + offset, 0xA5, count), 0xA5A5A5A5u);
      for (i32 i = 0; i < 40; i++) {
        i32 k = i - offset;
        ASSERT_EQ(buffer[i], (k >= 0 && k < count) ? 0xA5 : 0) << offset << " " << count << " at " << i;
      }
    }
  }
  EXPECT_EQ(sSetMem(buffer, 0x01, 0), 0x01010101u);

  std::memset(buffer, 0, sizeof buffer);
  // The count is in 4-byte words: three of them fill bytes 1 to 12, the last starting at 9. Bytes
  // 0 and 13 must stay 0.
  sSetInts(buffer + 1, 0x11223344, 3);   // not aligned
  u32 word;
  std::memcpy(&word, buffer + 9, 4);
  EXPECT_EQ(word, 0x11223344u);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[13], 0);
  sSetInts(buffer, 0xFFFFFFFF, 0);
  EXPECT_EQ(buffer[0], 0);
}

TEST(Bytes, CmpMemComparesUnsignedBytes)
{
  // As unsigned bytes 0x80 is 128 and beats 127; as a signed byte it would be -128 and the sign
  // would flip. A count of 2 stops before the difference.
  const u8 a[] = {1, 2, 0x80}, b[] = {1, 2, 0x7F};
  EXPECT_EQ(sCmpMem(a, b, 3), 1);
  EXPECT_EQ(sCmpMem(b, a, 3), -1);
  EXPECT_EQ(sCmpMem(a, b, 2), 0);
  EXPECT_EQ(sCmpMem(a, b, 0), 0);
  EXPECT_EQ(sCmpMem(a, b, -5), 0);
}

TEST(Text, AppendAndCopyStayWithinTheLimit)
{
  // The limit is the size of the whole destination including its terminator. With 10, "abcdefgh"
  // has room for one more character.
  struct Case {
    const char* dst;
    const char* src;
    i32 limit;
    const char* expected;
  } appends[] = {
    {"abcdefgh", "xyz", 10, "abcdefghx"},
    {"abcdefghi", "xyz", 10, "abcdefghi"},   // already full
    {"", "xyz", 10, "xyz"},
    {"ab", "", 10, "ab"},
    {"", "xyz", 1, ""},
  };
  for (const Case& c : appends) {
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    std::strcpy(buffer, c.dst);
    sStrAppend(buffer, c.src, c.limit);
    EXPECT_STREQ(buffer, c.expected) << c.dst << " + " << c.src;
    // This is the first byte past the limit, so it must still hold the filler.
    EXPECT_EQ(buffer[c.limit], '#');
  }

  struct CopyCase {
    const char* src;
    i32 limit;
    const char* expected;
  } copies[] = {{"abcdef", 4, "abc"}, {"abc", 4, "abc"}, {"abcd", 4, "abc"}, {"abc", 1, ""}, {"", 4, ""}};
  for (const CopyCase& c : copies) {
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    sStrCopy(buffer, c.src, c.limit);
    EXPECT_STREQ(buffer, c.expected) << c.src << " limit " << c.limit;
    EXPECT_EQ(buffer[c.limit], '#');
  }
  EXPECT_EQ(sStrLen(""), 0);
  EXPECT_EQ(sStrLen("abc\xE4"), 4);
}

TEST(Text, CompareSignedAndFolded)
{
  // Bytes compare as signed: 0xE4 is -28 and 0x80 is -128, both below the terminator's 0. Folding
  // turns 'a' (0x61) into 'A' (0x41), which moves it from above '[' (0x5B) to below it.
  struct Case {
    const char* a;
    const char* b;
    i32 cmp, icmp;
  } cases[] = {
    {"a", "ab", -1, -1},
    {"ab", "a", 1, 1},
    {"abc", "abc", 0, 0},
    {"ABC", "abc", -1, 0},
    {"a", "\xE4", 1, 1},           // 0xE4 is below every ASCII character
    {"\x80", "\x7F", -1, -1},      // signed, unlike sCmpMem
    {"\x80", "", -1, -1},          // and below the terminator
    {"[", "a", -1, 1},             // 'a' folds to 'A', below '['
    {"\xC4", "\xE4", -1, -1},      // no other letters are folded
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sStrCmp(c.a, c.b), c.cmp) << c.a << " vs " << c.b;
    EXPECT_EQ(sStrICmp(c.a, c.b), c.icmp) << c.a << " vs " << c.b;
  }
}

// --- Rectangles ------------------------------------------------------------

TEST(Rect, ContainsIsHalfOpen)
{
  // Left and top belong to the rectangle, right and bottom do not: x runs from -10 to 19 and y
  // from 5 to 14.
  sRect r = {-10, 5, 20, 15};
  EXPECT_TRUE(r.Contains(-10, 5));
  EXPECT_TRUE(r.Contains(19, 14));
  EXPECT_FALSE(r.Contains(20, 14));
  EXPECT_FALSE(r.Contains(19, 15));
  EXPECT_FALSE(r.Contains(-11, 5));
  EXPECT_FALSE(r.Contains(0, 4));
}

TEST(Rect, ClipBlit)
{
  // In the first case the left edge cuts 10 columns, moving srcX to 10 and dstX to 0; the 50-wide
  // source then leaves 40 columns. A negative source corner moves the target instead: srcX -5
  // becomes 0 and dstX 100 becomes 105. With srcX -20 and width 10 the result is true with width
  // -10, so true does not promise a positive size.
  const sRect screen = {0, 0, 640, 480};
  struct Case {
    const char* what;
    sBlitRect in;
    sRect target;
    i32 srcWidth, srcHeight;
    bool result;
    sBlitRect out;
  } cases[] = {
    {"source and target left edge", {0, 0, -10, 5, 100, 100}, screen, 50, 80, true, {10, 0, 0, 5, 40, 80}},
    {"inside", {2, 3, 100, 50, 20, 10}, screen, 64, 64, true, {2, 3, 100, 50, 20, 10}},
    {"target right and bottom", {0, 0, 630, 475, 32, 32}, screen, 32, 32, true, {0, 0, 630, 475, 10, 5}},
    {"target top", {0, 0, 10, -20, 32, 32}, screen, 32, 32, true, {0, 20, 10, 0, 32, 12}},
    {"inner target", {0, 0, 0, 0, 64, 64}, {16, 8, 40, 30}, 64, 64, true, {16, 8, 16, 8, 24, 22}},
    {"negative source corner", {-5, -6, 100, 100, 20, 20}, screen, 64, 64, true, {0, 0, 105, 106, 15, 14}},
    {"negative corner beyond the copy", {-20, 0, 5, 5, 10, 10}, screen, 50, 50, true, {0, 0, 25, 5, -10, 10}},
    {"wholly right", {0, 0, 640, 0, 10, 10}, screen, 64, 64, false, {}},
    {"wholly below", {0, 0, 0, 480, 10, 10}, screen, 64, 64, false, {}},
    {"wholly left", {0, 0, -10, 0, 10, 10}, screen, 64, 64, false, {}},
    {"wholly above", {0, 0, 0, -10, 10, 10}, screen, 64, 64, false, {}},
    {"width 0", {0, 0, 5, 5, 0, 10}, screen, 64, 64, false, {}},
    {"source corner right of the source", {70, 0, 5, 5, 10, 10}, screen, 64, 64, false, {}},
  };
  for (const Case& c : cases) {
    // Clipping changes the rectangle in place, so each case works on a copy.
    sBlitRect r = c.in;
    bool result = sClipBlit(r, c.target, c.srcWidth, c.srcHeight);
    EXPECT_EQ(result, c.result) << c.what;
    // After a false result the rectangle's contents are unspecified here and are not compared.
    if (!c.result || !result)
      continue;
    EXPECT_EQ(r.srcX, c.out.srcX) << c.what;
    EXPECT_EQ(r.srcY, c.out.srcY) << c.what;
    EXPECT_EQ(r.dstX, c.out.dstX) << c.what;
    EXPECT_EQ(r.dstY, c.out.dstY) << c.what;
    EXPECT_EQ(r.width, c.out.width) << c.what;
    EXPECT_EQ(r.height, c.out.height) << c.what;
  }
}

}   // namespace
