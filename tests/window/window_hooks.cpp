// The show's hooks for the real-window test program window_show: every frame
// paints the whole back buffer one colour, so that the picture can be told
// from the window's black background in the real window's pixels. The keys
// 1 to 5 choose the colour from the table: a picture of that colour in the
// window was presented after the key was taken, so a test knows that it sees
// a frame presented after what it did before the key, not pixels the X
// server kept; pressing the key again changes nothing. Escape still quits.
// Every definition of show/hooks.cpp is here, so that object is not linked.
#include "base/display.h"
#include "base/input.h"
#include "engine/engine.h"
#include "base/shell.h"

// In the back buffer's 32-bit layout (Xvfb runs a 24-bit desktop).
static const u32 PICTURES[] = {0x2080C0, 0xC06020, 0x40A060, 0xA040A0, 0x6060E0};
static u32 gPicture = 0;

void sShowInit() {}
void sShowExit() {}
void sShowLoad() {}
void sShowDraw(i32) {}
void sRemapTextureId(u32&) {}

void sShowFrame()
{
  while (sKeyCode key = sGetKey()) {
    if (key == 27)   // Escape quits, as with the director's key handler
      sRequestQuit();
    if (key >= '1' && key < '1' + sizeof PICTURES / sizeof PICTURES[0])
      gPicture = key - '1';
  }
  sDDBltFx fx = {PICTURES[gPicture], 0};
  gDisplay.backBuffer->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}
