// The show's hooks as the effect tests define them: they do nothing, so that
// the effects are tested alone.
#include "tests/show/show_test.h"

#include "base/log.h"
#include "base/math.h"
#include "platform/system/clock.h"
#include "scene/director.h"
#include "show/procedural.h"

sDirector* gDirector;   // made by a test that needs one

void sShowInit() {}
void sShowExit() {}
void sShowLoad() {}
void sShowDraw(i32) {}
void sShowFrame() {}
void sRemapTextureId(u32&) {}

void sTestResetShow(u32 time)
{
  sInitMath();
  sResetRandom();
  gEngine.Release();
  gEngine.Init();
  sResetLog();
  sClockSetStepped(1);
  sClockSetTime(time);
  // A sloped terrain, so that standing on the ground shows.
  for (i32 r = 0; r < TERRAIN_SIDE; r++)
    for (i32 c = 0; c < TERRAIN_SIDE; c++)
      gHeightGrid[r * TERRAIN_SIDE + c] = 7 * r - 3 * c + (r * c) % 11;
}
