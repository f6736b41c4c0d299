// The show's hooks as the engine tests define them: they count their calls,
// run a test's load step and apply a test's texture aliases.
#include "tests/engine/engine_test.h"

#include "base/log.h"
#include "base/display.h"
#include "base/input.h"
#include "base/math.h"
#include "base/present.h"
#include "base/shell.h"
#include "platform/device/testcard.h"
#include "platform/display/ddraw.h"
#include "platform/input/dinput.h"
#include "platform/system/clock.h"
#include "platform/system/shell.h"
#include "tests/datafolder.h"
#include "tests/platformreset.h"

// Gives the engine tests a known starting state and small builders for their input. The hooks
// share one global record, which both the engine reset and the display start replace with a fresh
// one, so a test installs its callbacks and aliases after either call. The reset needs no display;
// the display start is paired with the stop, which also resets the platform and its clock.
sTestHooks gTestHooks;

void sShowInit() { gTestHooks.initCalls++; }
void sShowExit() { gTestHooks.exitCalls++; }
void sShowLoad()
{
  gTestHooks.loadCalls++;
  if (gTestHooks.onLoad)
    gTestHooks.onLoad();
}
void sShowDraw(i32 view)
{
  if (gTestHooks.onDraw)
    gTestHooks.onDraw(view);
}
void sShowFrame() {}
// The loop goes on after a match, so aliases can chain: id 1 becomes 3 if 1 to 2 comes before 2 to
// 3, but ends at 2 in the other order.
void sRemapTextureId(u32& id)
{
  for (const auto& alias : gTestHooks.aliases)
    if (alias.first == id)
      id = alias.second;
}

void sTestResetEngine()
{
  sTestEnterDataFolder();
  sInitMath();
  gTestHooks = sTestHooks{};
  gEngine.Release();
  gEngine.Init();
  gModelCount = 0;
  gOverlayCount = 0;
  // Without a display, textures register as on the default card.
  for (i32 k : {RGB565, ARGB1555, ARGB5555, ARGB8888})
    gDisplay.textureKinds[k] = 1;
  sResetLog();
}

static void sResetPlatform()
{
  sTestResetPlatform();
  sClockSetStepped(20);
  sClockSetTime(0);
}

void sTestStartDisplay(const char* commandLine)
{
  gEngine.Release();
  sTestEnterDataFolder();
  gTestHooks = sTestHooks{};
  gModelCount = 0;
  gOverlayCount = 0;
  sResetLog();
  // A failed start-up ends the whole test process, not just the current test.
  if (!sStartUp(sWinGetModuleHandle(), commandLine))
    std::abort();
}

void sTestStopDisplay()
{
  gEngine.Release();
  if (gDisplay.ready)
    sExitDevice();
  sExitDisplay();
  sResetPlatform();
}

void sTestBeginView(i32 x0, i32 y0, i32 x1, i32 y1, u32 zoom)
{
  sView view = {};
  view.x0 = x0;
  view.y0 = y0;
  view.x1 = x1;
  view.y1 = y1;
  view.zoom = i32(zoom);
  gEngine.BeginView(view);
}

void sTestDirectObject(sObject* o, i32 scale, i32 tx, i32 ty, i32 tz, u32 placement)
{
  o->Reset();
  o->flags = OBJ_VISIBLE | OBJ_MATRIX_DONE;
  o->SetPlacement(placement);
  o->camMatrix.SetIdentity();
  // Off-diagonal entries keep the identity's zeros, so the matrix scales without rotating.
  for (i32 i = 0; i < 3; i++)
    o->camMatrix.m[i][i] = scale;
  o->camTranslation[0] = tx;
  o->camTranslation[1] = ty;
  o->camTranslation[2] = tz;
}

// Copies the half-open range from indices to top, so top equal to indices gives an empty vector.
std::vector<u16> sTestIndices(const sIndexBuffer& b)
{
  return std::vector<u16>(b.indices, b.top);
}

sTextureCacheEntry sTestCacheEntry(u32 id, i32 width, i32 height, i32 levels)
{
  sTextureCacheEntry e = {};
  e.id = id;
  e.width = width;
  e.height = height;
  e.sourceKind = RGB888;
  e.shrink = 1;
  e.kind = ARGB8888;
  e.levels = levels;
  return e;
}

// Each inner vector must hold at least x, y and z; further values are ignored.
std::vector<u32> sTestSimpleModel(const std::vector<std::vector<i32>>& vertices, const std::vector<u16>& corners,
                                  u32 objectIndex, u32 radius)
{
  sModelWriter w;
  w.BeginBlock();
  w.Sphere(0, 0, 0, radius);
  for (const auto& v : vertices)
    w.Vertex(v[0], v[1], v[2]);
  w.Group(RF_TRIANGLES, NO_SLOT, NO_SLOT, corners);
  w.TextureRef(0, NO_TEXTURE);
  w.ObjectRef(objectIndex);
  w.EndBlock();
  return w.Finish();
}
