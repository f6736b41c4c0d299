// TEMPORARY stand-ins for the engine's life cycle, the show's frame hook and
// the director's key handler (see standins.h).
#include "show/standins.h"

#include "base/display.h"
#include "base/input.h"
#include "base/log.h"
#include "base/shell.h"

char gStandInTrace[STANDIN_TRACE_SIZE];

static void sTrace(const char* letter)
{
  sStrAppend(gStandInTrace, letter, STANDIN_TRACE_SIZE);
}

void sStandInEngineInit()
{
  sTrace("I");
}

void sStandInEngineLoad()
{
  sTrace("L");
}

void sStandInEngineRelease()
{
  sTrace("R");
}

void sStandInEngineExit()
{
  sTrace("X");
}

void sStandInEngineRender()
{
  sTrace("D");
  if (!gDisplay.renderTarget)
    return;
  sDDBltFx fx = {0, 0};
  gDisplay.renderTarget->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}

void sStandInEngineReloadTextures()
{
  sTrace("T");
}

void sStandInShowFrame()
{
  sTrace("F");
  while (sKeyCode key = sGetKey())
    sStandInHandleKey(key);
}

void sStandInHandleKey(u32 key)
{
  sTrace("K");
  if ((key & (0xFFFF | KEY_SPECIAL | KEY_RELEASE)) == 0x1B)   // Escape pressed
    sRequestQuit();
}

i32 sStandInRenderWidth()
{
  return gDisplay.backBufferRect.right - gDisplay.backBufferRect.left;
}

i32 sStandInRenderHeight()
{
  return gDisplay.backBufferRect.bottom - gDisplay.backBufferRect.top;
}

void sStandInReset()
{
  gStandInTrace[0] = 0;
}
