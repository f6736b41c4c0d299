// The fixture of the hooks' tests.
#include "tests/hooks/hooks_test.h"

#include <filesystem>

#include "base/display.h"
#include "base/input.h"
#include "base/log.h"
#include "base/math.h"
#include "base/present.h"
#include "base/shell.h"
#include "engine/engine.h"
#include "platform/device/testcard.h"
#include "platform/display/ddraw.h"
#include "platform/input/dinput.h"
#include "platform/system/clock.h"
#include "platform/system/shell.h"
#include "show/hooks.h"
#include "scene/director.h"
#include "tests/datafolder.h"
#include "tests/director/director_test.h"
#include "tests/showdata.h"

void HooksTest::SetUpTestSuite()
{
  sWriteShowBasics(sTestDataFolder());
}

static void sResetPlatform()
{
  sWinTestReset();
  sD3DTestReset();
  sDDTestReset();
  sDITestReset();
  sResetShell();
  sResetDisplay();
  sResetInput();
  sResetFrameRing();
  // With the clock stepped and set back to 0, the times a test sees don't hang on how fast the
  // machine runs.
  sClockSetStepped(20);
  sClockSetTime(0);
}

void HooksTest::SetUp()
{
  sTestEnterDataFolder();
  // Model files written by an earlier test would otherwise be loaded here too and shift the model
  // numbers.
  std::filesystem::remove_all(sTestDataFolder() + "/models");
  // Written again for each test, as a test may have replaced the stream, for example with an empty
  // one.
  sWriteTestFile(sTestDataFolder(), VIS_FILE_NAME, sShowBasicsStream());
  sResetPlatform();
  sResetLog();
  sResetRandom();
  sBindFakeVok();
  // The first frame clears this when it starts playback, so it is set again for each test.
  gStartShow = 1;
}

void HooksTest::TearDown()
{
  // Null when the test never started the show in this process, as when StartUp ran only inside
  // EXPECT_EXIT's child.
  if (gDirector)
    gEngine.Exit();
  if (gDisplay.ready)
    sExitDevice();
  sExitDisplay();
  sResetPlatform();
}

void HooksTest::StartUp(const char* commandLine)
{
  // A failed ASSERT returns from StartUp only; the calling test goes on.
  ASSERT_TRUE(sStartUp(sWinGetModuleHandle(), commandLine));
  ASSERT_NE(gDirector, nullptr);
}

void HooksTest::WriteModel(const std::string& name, const std::vector<u8>& bytes)
{
  sWriteTestFile(sTestDataFolder(), name, bytes);
}

void HooksTest::RemoveModel(const std::string& name)
{
  std::filesystem::remove(sTestDataFolder() + "/" + name);
}

std::string HooksTest::Log()
{
  return gLogBuffer;
}
