// The show's hooks for the real-window test program window_show: every frame
// paints the whole back buffer one colour, so that the picture can be told
// from the window's black background in the real window's pixels. Escape
// still quits. Every definition of show/hooks.cpp is here, so that object
// is not linked.
#include "base/display.h"
#include "base/input.h"
#include "engine/engine.h"
#include "base/shell.h"

// 0x2080C0 in the back buffer's 32-bit layout (Xvfb runs a 24-bit desktop).
static const u32 PICTURE = 0x2080C0;

void sShowInit() {}
void sShowExit() {}
void sShowLoad() {}
void sShowDraw(i32) {}
void sRemapTextureId(u32&) {}

void sShowFrame()
{
  while (sKeyCode key = sGetKey())
    if (key == 27)   // Escape quits, as with the director's key handler
      sRequestQuit();
  sDDBltFx fx = {PICTURE, 0};
  gDisplay.backBuffer->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}
