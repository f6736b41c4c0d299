// Start-up, the message loop, quit and shutdown: orders, failures, exit codes.
#include "shell_fixture.h"

#include <gmock/gmock.h>

using testing::ExitedWithCode;

namespace {

// Used as the idle hook: it posts the activation (wParam 1) that ends the wait of an inactive
// loop.
void sPostActivate()
{
  sWinPostMessage(gMainWindow, WIN_WM_ACTIVATEAPP, 1, 0);
}

} // namespace

TEST_F(ShellFixture, StartUpMakesTheWindowDisplayAndDeviceThenInitAndLoad)
{
  StartUp("-w");
  char title[64];
  sWinGetWindowText(gMainWindow, title, sizeof title);
  EXPECT_STREQ(title, "Loader");
  EXPECT_TRUE(gDisplay.ready);
  EXPECT_EQ(gOptions.featureMask, 0xFFFFFFFFu);
  EXPECT_TRUE(sWinTestScreenSaverInhibited());
  // Init comes before the load, and start-up itself runs no frame and presents nothing.
  EXPECT_EQ(Trace(), "IL");
  EXPECT_EQ(gRenderWidth, 640) << "the engine renders at the back buffer's presented size";
  EXPECT_EQ(gRenderHeight, 480);
  EXPECT_EQ(gEngine.indexBufferCount, 1) << "the load ran its phases";
  sWinSendMessage(gMainWindow, WIN_WM_SETCURSOR, 0, 0);
  EXPECT_NE(sWinTestCursor(), nullptr) << "windowed: the class's arrow";
}

TEST_F(ShellFixture, MessagesGoFirstAndFramesRunOnlyWhenNoneWaits)
{
  StartUp("-w");
  // A turn handles one message, so the two posted here use up two turns, and only the third finds
  // the queue empty and runs a frame.
  sWinPostMessage(gMainWindow, WIN_WM_PAINT, 0, 0);
  sWinPostMessage(gMainWindow, WIN_WM_PAINT, 0, 0);
  EXPECT_TRUE(sLoopTurn());
  EXPECT_TRUE(sLoopTurn());
  EXPECT_EQ(Trace(), "IL");
  EXPECT_TRUE(sLoopTurn());
  EXPECT_EQ(Trace(), "ILFD");
  EXPECT_EQ(sDDPresents(), 1u);
}

TEST_F(ShellFixture, NoFrameWhileInactiveOrMinimised)
{
  StartUp("-w");
  // wParam 0 means that the program loses the focus. It is posted, so gActive changes only when
  // the next turn takes the message.
  sWinPostMessage(gMainWindow, WIN_WM_ACTIVATEAPP, 0, 0);
  EXPECT_TRUE(sLoopTurn());
  EXPECT_FALSE(gActive);
  // Inactive, the loop waits for the next message and runs no frame for it.
  sWinTestSetIdleHook(sPostActivate);
  // The turn that receives the activation sets gActive but still runs no frame; the trace below
  // stays at "IL".
  EXPECT_TRUE(sLoopTurn());
  EXPECT_TRUE(gActive);
  EXPECT_EQ(Trace(), "IL");
  // Sent and not posted: the window procedure has cleared gActive by the time the call returns,
  // without a turn of the loop.
  sWinSendMessage(gMainWindow, WIN_WM_SIZE, WIN_SIZE_MINIMIZED, 0);
  EXPECT_FALSE(gActive);
  EXPECT_TRUE(sLoopTurn());
  EXPECT_EQ(Trace(), "IL");
}

TEST_F(ShellFixture, NoFrameWhileTheDeviceIsNotReady)
{
  StartUp("-w");
  gDisplay.ready = false;
  EXPECT_TRUE(sLoopTurn());
  EXPECT_EQ(Trace(), "IL");
  // The device still exists, only the flag was cleared. TearDown releases the device only when the
  // flag is set, so it has to be put back.
  gDisplay.ready = true;
}

TEST_F(ShellFixture, RestoringAWindowRemakesTheDeviceAndReloads)
{
  StartUp("-w");
  sDDSurface* backBuffer = gDisplay.backBuffer;
  sWinSendMessage(gMainWindow, WIN_WM_SIZE, WIN_SIZE_RESTORED, sWinMakeLParam(640, 480));
  // R is the engine's release and the second L the reload. There is no second I: a restore does
  // not run the show's init again.
  EXPECT_EQ(Trace(), "ILRL");
  EXPECT_TRUE(gDisplay.ready);
  EXPECT_EQ(gDisplay.backBuffer, backBuffer) << "the same back buffer";
}

TEST_F(ShellFixture, FullScreenRestoreKeepsTheDevice)
{
  StartUp("");
  sWinSendMessage(gMainWindow, WIN_WM_SIZE, WIN_SIZE_RESTORED, 0);
  EXPECT_EQ(Trace(), "IL");
  // The arrow is set first, so that the null cursor below can only come from the handling of
  // WM_SETCURSOR.
  sWinSetCursor(sWinLoadCursor(nullptr, WIN_IDC_ARROW));
  sWinSendMessage(gMainWindow, WIN_WM_SETCURSOR, 0, 0);
  EXPECT_EQ(sWinTestCursor(), nullptr) << "full screen: no pointer";
}

TEST_F(ShellFixture, DeviceLostAtResizeEndsTheProgram)
{
  StartUp("-w");
  // Set after start-up, so the first device is made and only its remake at the resize fails.
  sD3DTest().failCreateDevice = true;
  sWinSendMessage(gMainWindow, WIN_WM_SIZE, WIN_SIZE_RESTORED, 0);
  EXPECT_EQ(Trace(), "ILR") << "no load without a device";
  EXPECT_FALSE(sWinIsWindow(gMainWindow));
  EXPECT_FALSE(sLoopTurn()) << "the quit message ends the loop";
}

TEST_F(ShellFixture, MoveShiftsTheScreenRectangle)
{
  StartUp("-w");
  sRect before = gDisplay.screenRect;
  // The negative x checks that the packed 16-bit halves are read with their sign: taken as
  // unsigned, -10 would come out as 65526.
  sWinSendMessage(gMainWindow, WIN_WM_MOVE, 0, sWinMakeLParam(-10, 100));
  EXPECT_EQ(gDisplay.screenRect.left, -10);
  EXPECT_EQ(gDisplay.screenRect.top, 100);
  EXPECT_EQ(gDisplay.screenRect.right - gDisplay.screenRect.left, before.right - before.left);
  EXPECT_EQ(gDisplay.screenRect.bottom - gDisplay.screenRect.top, before.bottom - before.top);
}

TEST_F(ShellFixture, QuitRunsOnceAtTheEndOfTheTurnAndShutdownUndoesStartUp)
{
  StartUp("-w");
  sRequestQuit();
  // The second request must add nothing: the trace below has a single X.
  sRequestQuit();
  // The turn that carries out the quit still returns true. The window is gone by then, and WM_QUIT
  // ends the loop on the next turn.
  EXPECT_TRUE(sLoopTurn());
  EXPECT_EQ(Trace(), "ILFDXR") << "the frame, then Exit and the device release";
  EXPECT_FALSE(sWinIsWindow(gMainWindow));
  EXPECT_EQ(gKeyboard, nullptr);
  EXPECT_EQ(gDisplay.directDraw, nullptr);
  EXPECT_FALSE(sLoopTurn()) << "WM_QUIT";
  EXPECT_EQ(Trace(), "ILFDXR");
  testing::internal::CaptureStderr();
  EXPECT_EQ(sShutDown(), 0);
  std::string box = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(sWinTestScreenSaverInhibited());
  EXPECT_NE(box.find("[error:]\n"), std::string::npos) << "show's log box at a normal exit";
  EXPECT_NE(box.find("Texture formats found:"), std::string::npos);
}

TEST_F(ShellFixture, MonoConsoleLeavesNoLogBox)
{
  StartUp("-w -h");
  sRequestQuit();
  while (sLoopTurn()) {
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(sShutDown(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("[error:]"), std::string::npos);
}

TEST_F(ShellFixture, ClosingTheWindowQuitsLikeEscape)
{
  for (int escape = 0; escape < 2; escape++) {
    // The first pass has closed its window and released the display, so the second needs
    // everything back at its start-up state.
    sResetAll();
    StartUp("-w");
    if (escape)
      sDIFeedKey(0x01, true);
    else
      sWinPostMessage(gMainWindow, WIN_WM_CLOSE, 0, 0);
    EXPECT_TRUE(sLoopTurn());
    // Escape is read inside a frame, so that frame is still presented (F, K, D) before the exit.
    // The close message takes the turn for itself, so no frame runs before X and R.
    EXPECT_EQ(Trace(), escape ? "ILFKDXR" : "ILXR");
    EXPECT_FALSE(sLoopTurn());
  }
}

TEST_F(ShellFixture, NoWindowIsAnErrorWithExitCode1)
{
  sWinTestFailCreateWindow(true);
  testing::internal::CaptureStderr();
  // This failure comes back as WinMain's return value and does not end the process, so no death
  // test is needed.
  EXPECT_EQ(WinMain(sWinGetModuleHandle(), nullptr, "-w", 1), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("The window could not be created"), std::string::npos);
  EXPECT_EQ(Trace(), "");
}

TEST_F(ShellFixture, FailedD3DXStartExitsWithCode1AndNothingShown)
{
  // The death test runs in a child process, so the forced failure does not reach later tests.
  // "[Loader]" heads the fatal box, which must not appear here.
  EXPECT_EXIT(
    {
      sD3DXTestFailInitialize(true);
      sStartUp(sWinGetModuleHandle(), "-w");
    },
    ExitedWithCode(1), testing::Not(testing::HasSubstr("[Loader]")));
}

// A frame limit or dump interval that cannot be read would let the run go
// on for ever or fill the disk: the program ends at its start with the
// setting's line as its only output (before the command line is read, so
// nothing is logged and no window is made) and exit code 1.
TEST_F(ShellFixture, ABadFrameLimitOrDumpIntervalEndsTheProgramAtItsStart)
{
  const struct {
    const char* name;
    const char* value;
    const char* line;
  } cases[] = {
    {"PLATFORM_FRAMES", "abc", "platform: PLATFORM_FRAMES=abc is not a whole number of frames (0 for no limit); "
                               "not starting a run that might never end\n"},
    {"PLATFORM_FRAMES", "-1", "platform: PLATFORM_FRAMES=-1 is not a whole number of frames (0 for no limit); "
                              "not starting a run that might never end\n"},
    {"PLATFORM_DUMP_EVERY", "0", "platform: PLATFORM_DUMP_EVERY=0 is not a whole number of 1 or more; not starting "
                                 "a run that might fill the disk\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Eq and not HasSubstr: one more line on stderr would fail the case. The variable is set in
    // the child only, so the next case does not see it.
    EXPECT_EXIT(
      {
        setenv(c.name, c.value, 1);
        WinMain(sWinGetModuleHandle(), nullptr, "-w", 1);
      },
      ExitedWithCode(1), testing::Eq(c.line));
  }
}

// A display or device step that fails without a fatal text of its own is
// never silent: its name and result are the fatal box's text and the log's
// last line, and the program ends with code 1.
TEST_F(ShellFixture, DisplaySetUpFailuresSayWhatFailed)
{
  struct {
    // Called in the child process, so each case runs with its own failure alone.
    void (*fail)();
    // Windowed except for the last case, which needs a display mode. One 1920 x 1200 surface of 32
    // bits takes 9,216,000 bytes or 9,000 KiB, so 30,000 KiB hold three of them and leave 3,000,
    // too little even for a 16-bit Z buffer of 4,500.
    const char* line;
    const char* step;
  } cases[] = {
    {[] { sDDTest().failPrimary = true; }, "-w", "primary surface: DDERR_GENERIC"},
    {[] { sDDTest().failPlainSurface = true; }, "-w", "back buffer: DDERR_OUTOFVIDEOMEMORY"},
    {[] { sDDTest().failClipper = true; }, "-w", "clipper: DDERR_GENERIC"},
    {[] { sDDTest().failZBuffer = true; }, "-w", "Z buffer: DDERR_OUTOFVIDEOMEMORY"},
    {[] { sD3DTest().offerZFormat = false; }, "-w", "Z buffer format: DDERR_NOTFOUND"},
    {[] { sDITest().failCreate = true; }, "-w", "DirectInput: DDERR_GENERIC"},
    {[] { sD3DTest().failCreateDevice = true; }, "-w", "3D device: D3DERR_INITFAILED"},
    // The mode's flip chain fits an exact budget of 30,000 KiB, its Z buffer does not.
    {[] { sDDTestSetVideoMemoryKB(30000); }, "-f 1920 1200 32", "Z buffer: DDERR_OUTOFVIDEOMEMORY"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    // The text brings its own line end and the match below asks for one more, so nothing else may
    // follow it on stderr.
    std::string text = std::string("The display could not be set up (") + c.step + ").\n";
    EXPECT_EXIT(
      {
        c.fail();
        sStartUp(sWinGetModuleHandle(), c.line);
      },
      ExitedWithCode(1), testing::AllOf(testing::HasSubstr("[Loader]\n" + text), testing::EndsWith(text + "\n")));
  }
}

TEST_F(ShellFixture, HeadlessRunOfWinMainEndsAfterAnEscape)
{
  sDIFeedKey(0x01, true);   // not acquired yet: dropped
  EXPECT_TRUE(sStartUp(sWinGetModuleHandle(), "-w"));
  for (int i = 0; i < 3; i++)
    EXPECT_TRUE(sLoopTurn());
  sDIFeedKey(0x01, true);
  int turns = 0;
  while (sLoopTurn())
    turns++;
  // The turn that reads the Escape still returns true and is counted; the next one meets WM_QUIT
  // and is not.
  EXPECT_EQ(turns, 1);
  // Three frames before the key and the one that read it. Had the early key been kept, the first
  // turn would have quit.
  EXPECT_EQ(sDDPresents(), 4u);
}
