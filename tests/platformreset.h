// The platform's test hooks and the base layer's shell, display, input,
// frame ring and log back to their start-up state: for the tests and
// benchmarks that start the program again and again in one process.
#pragma once

#include "base/display.h"
#include "base/input.h"
#include "base/log.h"
#include "base/present.h"
#include "base/shell.h"
#include "platform/device/testcard.h"
#include "platform/display/ddraw.h"
#include "platform/input/dinput.h"
#include "platform/system/d3dx.h"
#include "platform/system/files.h"
#include "platform/system/shell.h"

inline void sTestResetPlatform()
{
  sWinTestReset();
  sD3DTestReset();
  sDDTestReset();
  sDITestReset();
  sD3DXTestFailInitialize(false);
  sFileTestFailWrites(0, 0);
  sResetShell();
  sResetDisplay();
  sResetInput();
  sResetFrameRing();
  sResetLog();
}
