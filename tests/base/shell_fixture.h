// A fixture for tests of the program shell, the display and input: every
// module back to its start-up state, the clock stepped and at 0, and at the
// end whatever a test made released again.
#pragma once

#include "base/display.h"
#include "base/input.h"
#include "base/log.h"
#include "base/present.h"
#include "base/shell.h"
#include "engine/engine.h"
#include "platform/system/clock.h"
#include "platform/device/testcard.h"
#include "platform/system/d3dx.h"
#include "platform/display/ddraw.h"
#include "platform/input/dinput.h"
#include "platform/system/shell.h"
#include "tests/datafolder.h"
#include "tests/platformreset.h"

#include <gtest/gtest.h>

#include <string>

// The order in which the shell's calls reached the engine and the show, as
// the test-side show hooks record it (letters in show_hooks.cpp).
void sResetShowTrace();
std::string sShowTrace();

class ShellFixture : public testing::Test {
protected:
  void SetUp() override { sResetAll(); }
  void TearDown() override
  {
    if (gDisplay.ready)
      sExitDevice();
    sExitDisplay();
    sResetAll();
  }

  static void sResetAll()
  {
    // The test hooks' load registers one texture; its picture is here.
    sTestEnterDataFolder();
    sTestWritePlainTexture(0x5EED, 4, 4);
    sTestResetPlatform();
    gEngine.Release();
    sResetShowTrace();
    sClockSetStepped(20);
    sClockSetTime(0);
  }

  // Start-up as WinMain runs it, with this command line.
  static void StartUp(const char* commandLine) { ASSERT_TRUE(sStartUp(sWinGetModuleHandle(), commandLine)); }
  static std::string Log() { return gLogBuffer; }
  static std::string Trace() { return sShowTrace(); }
  static int Count(const std::string& text, const std::string& part)
  {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
      n++;
    return n;
  }
};
