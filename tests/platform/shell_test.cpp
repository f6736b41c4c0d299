// The platform's window and messages: synchronous sends, the posted queue,
// WM_QUIT last, word packing, boxes that never block headless.
#include "platform/system/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<uint32_t> gSeen;
std::vector<sWinHandle> gSeenWindows;   // the handle each message came with

sWinResult sRecordProc(sWinHandle w, uint32_t message, sWinWParam wParam, sWinLParam lParam)
{
  gSeen.push_back(message);
  gSeenWindows.push_back(w);
  if (message == WIN_WM_DESTROY)
    sWinPostQuitMessage(7);
  return sWinDefWindowProc(w, message, wParam, lParam);
}

class WinShell : public testing::Test {
protected:
  void SetUp() override
  {
    sWinTestReset();
    gSeen.clear();
    gSeenWindows.clear();
    sWinClass c = {};
    c.windowProc = sRecordProc;
    c.className = "Test";
    ASSERT_TRUE(sWinRegisterClass(&c));
  }
  void TearDown() override { sWinTestReset(); }
  sWinHandle Make(uint32_t style = WIN_WS_OVERLAPPEDWINDOW)
  {
    return sWinCreateWindowEx(0, "Test", "Start", style, WIN_CW_USEDEFAULT, WIN_CW_USEDEFAULT, 648, 508, nullptr,
                              nullptr, nullptr, nullptr);
  }
};

} // namespace

TEST_F(WinShell, WindowCallsSendTheirMessagesAtOnce)
{
  sWinHandle w = Make();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(gSeen, (std::vector<uint32_t>{WIN_WM_CREATE, WIN_WM_SIZE, WIN_WM_MOVE}));
  gSeen.clear();
  sWinShowWindow(w, WIN_SW_SHOWNORMAL);
  EXPECT_EQ(gSeen, (std::vector<uint32_t>{WIN_WM_SHOWWINDOW, WIN_WM_ACTIVATEAPP, WIN_WM_ACTIVATE, WIN_WM_SETFOCUS}));
  sWinRect client;
  ASSERT_TRUE(sWinGetClientRect(w, &client));
  EXPECT_EQ(client.right, 640) << "the frame and caption are outside the client area";
  EXPECT_EQ(client.bottom, 508 - 2 * sWinGetSystemMetrics(WIN_SM_CYFRAME) - sWinGetSystemMetrics(WIN_SM_CYCAPTION));
  sWinSetWindowText(w, "Loader");
  char title[16];
  sWinGetWindowText(w, title, sizeof title);
  EXPECT_STREQ(title, "Loader");
  gSeen.clear();
  sWinDestroyWindow(w);
  EXPECT_EQ(gSeen, std::vector<uint32_t>{WIN_WM_DESTROY});
  EXPECT_FALSE(sWinIsWindow(w));
}

// A handle is a number by the window's slot, never an address: what the log
// says of it ("vok load (window N)") is the same in every run, wherever the
// program was loaded. The procedure gets the handle CreateWindowEx returns,
// from WM_CREATE on.
TEST_F(WinShell, HandlesAreNumbersTheSameInEveryRun)
{
  sWinHandle w = Make();
  ASSERT_NE(w, nullptr);
  EXPECT_LT(uintptr_t(w), uintptr_t(0x100000)) << "an address of the program's memory";
  sWinShowWindow(w, WIN_SW_SHOWNORMAL);
  sWinPostMessage(w, WIN_WM_PAINT, 0, 0);
  sWinMsg m;
  ASSERT_TRUE(sWinPeekMessage(&m, nullptr, 0, 0, WIN_PM_REMOVE));
  EXPECT_EQ(m.window, w);
  sWinDispatchMessage(&m);
  EXPECT_EQ(gSeenWindows, std::vector<sWinHandle>(gSeen.size(), w));
  sWinHandle second = Make();
  EXPECT_NE(second, w);
  EXPECT_FALSE(sWinIsWindow(reinterpret_cast<sWinHandle>(uintptr_t(w) + 1)));
  // The same slot made again has the same number.
  sWinDestroyWindow(w);
  EXPECT_FALSE(sWinIsWindow(w));
  EXPECT_EQ(Make(), w);
  EXPECT_TRUE(sWinIsWindow(second));
}

TEST_F(WinShell, PostedMessagesInOrderAndQuitLast)
{
  sWinHandle w = Make();
  sWinPostQuitMessage(3);
  sWinPostMessage(w, WIN_WM_PAINT, 0, 0);
  sWinPostMessage(w, WIN_WM_CLOSE, 0, 0);
  sWinMsg m;
  ASSERT_TRUE(sWinPeekMessage(&m, nullptr, 0, 0, WIN_PM_NOREMOVE));
  EXPECT_EQ(m.message, WIN_WM_PAINT) << "peek without removing";
  ASSERT_TRUE(sWinPeekMessage(&m, nullptr, 0, 0, WIN_PM_REMOVE));
  EXPECT_EQ(m.message, WIN_WM_PAINT);
  ASSERT_EQ(sWinGetMessage(&m, nullptr, 0, 0), 1);
  EXPECT_EQ(m.message, WIN_WM_CLOSE);
  gSeen.clear();
  sWinDispatchMessage(&m);   // DefWindowProc destroys the window
  EXPECT_EQ(gSeen, (std::vector<uint32_t>{WIN_WM_CLOSE, WIN_WM_DESTROY}));
  EXPECT_EQ(sWinGetMessage(&m, nullptr, 0, 0), 0);
  EXPECT_EQ(m.message, WIN_WM_QUIT);
  EXPECT_EQ(m.wParam, 7u) << "the later PostQuitMessage wins";
  EXPECT_FALSE(sWinPeekMessage(&m, nullptr, 0, 0, WIN_PM_REMOVE));
}

TEST_F(WinShell, MessagesToADestroyedWindowGoNowhere)
{
  sWinHandle w = Make();
  sWinPostMessage(w, WIN_WM_PAINT, 0, 0);
  sWinDestroyWindow(w);
  gSeen.clear();
  sWinMsg m;
  ASSERT_TRUE(sWinPeekMessage(&m, nullptr, 0, 0, WIN_PM_REMOVE));
  EXPECT_EQ(sWinDispatchMessage(&m), 0);
  EXPECT_TRUE(gSeen.empty());
}

TEST(WinWords, SignedLowAndHighWords)
{
  sWinLParam p = sWinMakeLParam(-10, 300);
  EXPECT_EQ(int16_t(sWinLoWord(p)), -10);
  EXPECT_EQ(int16_t(sWinHiWord(p)), 300);
  EXPECT_EQ(sWinLoWord(sWinMakeLParam(640, 480)), 640u);
}

TEST_F(WinShell, NoWindowWhenCreationFails)
{
  sWinTestFailCreateWindow(true);
  EXPECT_EQ(Make(), nullptr);
  EXPECT_EQ(sWinCreateWindowEx(0, "Unknown", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
}

// SDL falls back to drivers that show nothing when no display is reached; a
// window there would run unseen until killed, so none is made unless the
// headless display was asked for.
TEST_F(WinShell, NoWindowOnAVideoDriverThatShowsNothing)
{
  for (const char* driver : {"dummy", "offscreen"}) {
    SCOPED_TRACE(driver);
    EXPECT_EXIT(
      {
        setenv("PLATFORM_DISPLAY", "sdl", 1);
        setenv("SDL_VIDEODRIVER", driver, 1);
        sWinTestReset();
        sWinClass c = {};
        c.windowProc = sRecordProc;
        c.className = "Test";
        sWinRegisterClass(&c);
        std::_Exit(Make() ? 0 : 3);   // no exit handlers: SDL's caches are not ours to check
      },
      testing::ExitedWithCode(3), std::string("no display: SDL's video driver \"") + driver + "\" shows nothing");
  }
}

TEST_F(WinShell, HeadlessBoxesGoToStderrAndScreenSaverFlag)
{
  testing::internal::CaptureStderr();
  EXPECT_EQ(sWinMessageBox(nullptr, "text", "caption", WIN_MB_OK), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[caption]\ntext\n");
  uint32_t previous = 5;
  EXPECT_TRUE(sWinSystemParametersInfo(WIN_SPI_SETSCREENSAVERRUNNING, 1, &previous, 0));
  EXPECT_EQ(previous, 0u);
  EXPECT_TRUE(sWinTestScreenSaverInhibited());
  sWinSystemParametersInfo(WIN_SPI_SETSCREENSAVERRUNNING, 0, &previous, 0);
  EXPECT_EQ(previous, 1u);
  EXPECT_FALSE(sWinTestScreenSaverInhibited());
}

// A log of count numbered lines, each ended.
std::string NumberedLines(int count)
{
  std::string text;
  for (int i = 1; i <= count; i++)
    text += "line " + std::to_string(i) + "\n";
  return text;
}

TEST(WinBox, LongTextsKeepTheirLastLinesAfterANoteOfTheOnesLeftOut)
{
  // A long log: its last 9 lines after the note, 10 lines in all.
  std::string cut = sWinFitBoxText(NumberedLines(300).c_str(), 10);
  EXPECT_EQ(cut, "(291 earlier lines left out)\n" + NumberedLines(300).substr(NumberedLines(291).size()));
  EXPECT_EQ(cut.substr(cut.size() - 9), "line 300\n");
  // Texts that fit are kept as they are, with or without a last line break.
  for (const std::string& text : {std::string(), std::string("one"), NumberedLines(10), NumberedLines(9) + "line 10"})
    EXPECT_EQ(sWinFitBoxText(text.c_str(), 10), text);
  EXPECT_EQ(sWinFitBoxText((NumberedLines(10) + "line 11").c_str(), 10),
            "(2 earlier lines left out)\n" + NumberedLines(10).substr(NumberedLines(2).size()) + "line 11");
  // One line over: the note takes a line too, so two go.
  EXPECT_EQ(sWinFitBoxText(NumberedLines(3).c_str(), 2), "(2 earlier lines left out)\nline 3\n");
  EXPECT_EQ(sWinFitBoxText("a\nb\nc", 1), "(2 earlier lines left out)\nc");
  EXPECT_EQ(sWinFitBoxText("a\nb\nc", 3), "a\nb\nc");
  EXPECT_EQ(sWinFitBoxText("a\n\nc\n", 2), "(2 earlier lines left out)\nc\n");
}

// The box's lines fit the desktop with its button and frame, at least two.
TEST(WinBox, LinesFitTheDesktop)
{
  for (int height : {1080, 768, 1200, 2160}) {
    int lines = sWinBoxLines(height);
    // 15 pixels a line and 82 more in SDL's box; the window's frame beside.
    EXPECT_LE(lines * 15 + 82, height - 60) << height;
    EXPECT_GE(lines * 15 + 82, height / 2) << height;
  }
  EXPECT_EQ(sWinBoxLines(100), 2);
  EXPECT_EQ(sWinBoxLines(0), 2);
}

TEST(WinBox, LongLinesWrapAtSpacesElseAreCutAtTheWidth)
{
  struct Case {
    std::string text;
    int columns;
    std::string shown;
  };
  const std::string x20(20, 'x'), x45(45, 'x');
  std::string umlauts;
  for (int i = 0; i < 25; i++)
    umlauts += "\xC3\xA4";
  const Case cases[] = {
    // Lines that fit are kept as they are.
    {"", 20, ""},
    {"a short line\n", 20, "a short line\n"},
    {x20, 20, x20},
    {"one\n\ntwo  three\n", 20, "one\n\ntwo  three\n"},
    // At the last space that fits, dropping the spaces there.
    {"aaaa bbbb cccc dddd eeee", 20, "aaaa bbbb cccc dddd\neeee"},
    {x20 + " bbb", 20, x20 + "\nbbb"},
    {"aaaa bbbb cccc dddd   eeee", 20, "aaaa bbbb cccc dddd\neeee"},
    {"aaaa bbbb cccc dddd    ", 20, "aaaa bbbb cccc dddd"},
    {"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii", 20, "aaaa bbbb cccc dddd\neeee ffff gggg hhhh\niiii"},
    // A word longer than a line is cut at the width, keeping every character.
    {x45, 20, x20 + "\n" + x20 + "\nxxxxx"},
    {"ab " + x45, 20, "ab\n" + x20 + "\n" + x20 + "\nxxxxx"},
    // Each line on its own; the line breaks stay.
    {"short\n" + x45 + "\nend\n", 20, "short\n" + x20 + "\n" + x20 + "\nxxxxx\nend\n"},
    // Characters, not bytes: a UTF-8 character is never cut.
    {umlauts, 20, umlauts.substr(0, 40) + "\n" + umlauts.substr(40)},
    // At least 20 columns.
    {"aaaa bbbb cccc dddd eeee", 5, "aaaa bbbb cccc dddd\neeee"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sWinWrapBoxText(c.text.c_str(), c.columns), c.shown) << c.text;
}

// The first message a new user meets, one line of 205 characters: SDL's X11
// box draws it 7 pixels a character with 30 for its margins, 1465 pixels
// wide, centred on the screen, and so ran from x = -220 to 1245 on a 1024 x
// 768 screen. Wrapped to the desktop's width, it lies inside the screen, and
// so it would with a font 9 pixels a character wide; nothing of it is lost.
TEST(WinBox, TheDataSetMessageFitsTheScreensWidth)
{
  const std::string message =
    "The data set \"tulbrine\" has no file \"fonts/quz_08.scl\". Make and play the default data set with \"bash "
    "scripts/play.sh\" (it is made into build/data/pack/tulbrine; vss=build/data/pack starts the show on it).";
  for (int width : {1024, 1366, 640, 1920}) {
    int columns = sWinBoxColumns(width);
    EXPECT_LE(columns * 9 + 30, width) << width;
    EXPECT_GE(columns * 7 + 30, width / 2) << width << ": lines no narrower than they need be";
    std::string shown = sWinWrapBoxText(message.c_str(), columns);
    size_t longest = 0, lines = 0;
    for (size_t at = 0; at <= shown.size(); lines++) {
      size_t end = std::min(shown.find('\n', at), shown.size());
      longest = std::max(longest, end - at);
      at = end + 1;
    }
    EXPECT_LE(longest, size_t(columns)) << width;
    int boxWidth = int(longest) * 7 + 30;
    EXPECT_GE((width - boxWidth) / 2, 0) << width << ": the box starts inside the screen";
    EXPECT_LE((width + boxWidth) / 2, width) << width << ": and ends inside it";
    std::string joined = shown;
    std::replace(joined.begin(), joined.end(), '\n', ' ');
    EXPECT_EQ(joined, message) << width << ": wrapped at single spaces, nothing left out";
    EXPECT_GE(lines, 2u) << width;
  }
  // Wrapping first, then the height's cut: a long log keeps its last lines.
  std::string log = NumberedLines(100) + message + "\n";
  std::string shown = sWinFitBoxText(sWinWrapBoxText(log.c_str(), sWinBoxColumns(1024)).c_str(), 10);
  EXPECT_EQ(shown.substr(0, 29), "(93 earlier lines left out)\nl");
  EXPECT_NE(shown.find("line 100\nThe data set"), std::string::npos) << shown;
}

TEST_F(WinShell, CaptureLossTurnsANormalEndIntoItsOwnExitCode)
{
  struct Case {
    uint32_t frames;
    bool sound;
    std::string said;
  };
  const Case cases[] = {
    {0, false, ""},
    {1, false, "platform: 1 frame was not written; exit code 3\n"},
    {488, false, "platform: 488 frames were not written; exit code 3\n"},
    {0, true, "platform: sound was lost from the sound file; exit code 3\n"},
    {2, true, "platform: 2 frames were not written and sound was lost from the sound file; exit code 3\n"},
  };
  for (const Case& c : cases) {
    sWinTestReset();
    for (uint32_t i = 0; i < c.frames; i++)
      sWinNoteCaptureLoss(WIN_CAPTURE_FRAME);
    if (c.sound)
      sWinNoteCaptureLoss(WIN_CAPTURE_SOUND);
    EXPECT_EQ(sWinLostFrames(), c.frames);
    EXPECT_EQ(sWinLostSound(), c.sound);
    testing::internal::CaptureStderr();
    EXPECT_EQ(sWinExitCode(0), c.said.empty() ? 0 : WIN_EXIT_CAPTURE_LOST) << c.said;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
    // A failure that ended the program keeps its own code, without a word.
    testing::internal::CaptureStderr();
    EXPECT_EQ(sWinExitCode(1), 1);
    EXPECT_EQ(sWinExitCode(7), 7);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  EXPECT_EQ(WIN_EXIT_CAPTURE_LOST, 3);
}

// The exit report that the program puts into its log before its exit box:
// why (each capture's own line, said on stderr at once), then what was lost
// and the exit code. Once it is given, the exit code says nothing more on
// stderr, unless more was lost after it.
TEST_F(WinShell, TheExitReportSaysWhyAndWhatWasLostOnce)
{
  sWinTestReset();
  EXPECT_EQ(sWinCaptureLossReport(), "");
  const std::string why = "platform: PLATFORM_DUMP: cannot make folder /proc/nope: No such file or directory\n";
  testing::internal::CaptureStderr();
  sWinSayCaptureLoss(why.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), why);
  for (int i = 0; i < 3; i++)
    sWinNoteCaptureLoss(WIN_CAPTURE_FRAME);
  EXPECT_EQ(sWinCaptureLossReport(), why + "platform: 3 frames were not written; exit code 3\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(sWinExitCode(0), WIN_EXIT_CAPTURE_LOST);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Sound lost after the report: the exit code says it all.
  testing::internal::CaptureStderr();
  sWinSayCaptureLoss("music: could not write \"a.wav\": Input/output error\n");
  sWinNoteCaptureLoss(WIN_CAPTURE_SOUND);
  EXPECT_EQ(sWinExitCode(0), WIN_EXIT_CAPTURE_LOST);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "music: could not write \"a.wav\": Input/output error\n"
            "platform: 3 frames were not written and sound was lost from the sound file; exit code 3\n");
  sWinTestReset();
}

TEST_F(WinShell, HeadlessGetMessageWithNothingToComeEndsTheProgram)
{
  EXPECT_EXIT(
    {
      sWinMsg m;
      sWinGetMessage(&m, nullptr, 0, 0);
    },
    testing::ExitedWithCode(1), "no message can come");
}
