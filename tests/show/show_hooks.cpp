// The show's hooks as the effect tests define them: they do nothing, so that
// the effects are tested alone.
#include "tests/show/show_test.h"

#include "base/display.h"
#include "base/log.h"
#include "base/math.h"
#include "platform/system/clock.h"
#include "scene/director.h"
#include "show/procedural.h"
#include "tests/datafolder.h"

sDirector* gDirector;   // made by a test that needs one

void sShowInit() {}
void sShowExit() {}
void sShowLoad() {}
void sShowDraw(i32) {}
void sShowFrame() {}
void sRemapTextureId(u32&) {}

void sTestResetShow(u32 time)
{
  // Registration loads each texture's picture: the effects' ids.
  static const bool pictures = [] {
    sTestEnterDataFolder();
    for (u32 id : {3u, 192u, 193u, 194u, 195u, 196u, 0xEC010000u})
      sTestWritePlainTexture(id, 4, 4);
    return true;
  }();
  (void)pictures;
  sTestEnterDataFolder();
  sInitMath();
  sResetRandom();
  gEngine.Release();
  gEngine.Init();
  // Without a display, textures register as on the default card.
  for (i32 k : {RGB565, ARGB1555, ARGB5555, ARGB8888})
    gDisplay.textureKinds[k] = 1;
  sResetLog();
  sClockSetStepped(1);
  sClockSetTime(time);
  // A sloped terrain, so that standing on the ground shows.
  for (i32 r = 0; r < TERRAIN_SIDE; r++)
    for (i32 c = 0; c < TERRAIN_SIDE; c++)
      gHeightGrid[r * TERRAIN_SIDE + c] = 7 * r - 3 * c + (r * c) % 11;
}
