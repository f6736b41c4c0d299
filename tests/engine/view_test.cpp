// View rendering (the instance walk, view masks, visibility culling, the
// show's draw hook), overlays by mode and kind, and visibility counting.
#include "images/bitmap.h"
#include "tests/engine/draw_test.h"

namespace {

const i32 kIdentity[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000};

// A square of half side `half` model units facing the camera, at the origin.
void Square(sModelWriter& w, i32 half, u32 colour)
{
  w.Sphere(0, 0, 0, u32(half * 2));
  const i32 corners[4][2] = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
  for (const auto& c : corners) {
    sModelEntry e;
    e.flags = VF_POSITION | VF_COLOUR | VF_EMIT;
    e.position[0] = c[0];
    e.position[1] = c[1];
    e.colour = colour;
    w.Entry(e);
  }
  w.Group(RF_TRIANGLES | RF_GOURAUD, NO_SLOT, NO_SLOT, {0, 2, 1, 0, 3, 2});
  w.TextureRef(0, NO_TEXTURE);
}

class ViewRender : public sDrawTest {
 protected:
  void SetUp() override
  {
    sDrawTest::SetUp();
    StartUp("-w");
  }
  // Loads the chain again: registered at the show's load hook.
  void Load(std::vector<u32>* chain)
  {
    gTestHooks.onLoad = [chain] { gEngine.AddModels(reinterpret_cast<sModelData*>(chain->data()), i32(chain->size() * 4), "test"); };
    gEngine.Load();
    sView& v = gViews[0];
    v.active = 1;
    v.camPosition[2] = -(400 << 16);   // the camera looks along +z at the origin
    v.clearColor = 0xFF000000;
  }
};

TEST_F(ViewRender, InstancesAreDrawnByViewMaskAndVisibleFlag)
{
  sModelWriter w;
  w.BeginBlock(EXTRA_TWO_SIDED);
  Square(w, 40, 0xFFFF0000);
  w.ObjectRef(5);
  const i32 left[3] = {-(150 << 16), 0, 0};
  const i32 right[3] = {150 << 16, 0, 0};
  w.InlineObject(OBJ_VISIBLE, 1, kIdentity, left);
  w.InlineObject(0, 1, kIdentity, right);   // not visible: never drawn
  w.EndBlock();
  std::vector<u32> chain = w.Finish();
  Load(&chain);
  gObjects[5].flags |= OBJ_VISIBLE;
  gObjects[5].viewMask = 2;   // shown in view 1 only
  i32 drawnViews = 0;
  gTestHooks.onDraw = [&](i32 view) { drawnViews |= 1 << view; };
  gEngine.Render();
  EXPECT_EQ(drawnViews, 1);
  // 150 world units are 37.5 in camera space, 240 pixels at depth 100.
  // Screen x grows against the camera's x axis: the left instance is right of the centre.
  EXPECT_EQ(Pixel(320 + 240, 240), 0xFFFF0000u);
  EXPECT_EQ(Pixel(320 - 240, 240), 0xFF000000u);
  EXPECT_EQ(Pixel(320, 240), 0xFF000000u);   // object 5 is not in view 0
  gObjects[5].viewMask = 1;
  gEngine.Render();
  EXPECT_EQ(Pixel(320, 240), 0xFFFF0000u);
  EXPECT_GT(gEngine.vertexStat, 0);
  EXPECT_EQ(gEngine.triangleStat, 4);

  // A model whose counter is 0 is skipped while visibility culls.
  gEngine.visibilityCull = 1;
  gEngine.Render();
  EXPECT_EQ(Pixel(320, 240), 0xFF000000u);
  EXPECT_EQ(gEngine.vertexStat, 0);
  gEngine.visibilityCounts[0] = 1;
  gEngine.Render();
  EXPECT_EQ(Pixel(320, 240), 0xFFFF0000u);
}

TEST_F(ViewRender, RecordingCountsEachModelsPixelsInView0)
{
  sModelWriter w;
  for (int m = 0; m < 2; m++) {
    w.BeginBlock(EXTRA_TWO_SIDED);
    Square(w, 40, 0xFF808080);
    w.ObjectRef(m);
    w.EndBlock();
  }
  std::vector<u32> chain = w.Finish();
  Load(&chain);
  gObjects[0].flags |= OBJ_VISIBLE;
  gObjects[1].flags |= OBJ_VISIBLE;
  gObjects[1].position[0] = -(200 << 16);   // half of it beyond view 0's right edge
  gEngine.visibilityRender = 1;
  bool drawHook = false;
  gTestHooks.onDraw = [&](i32) { drawHook = true; };
  gEngine.Render();
  EXPECT_FALSE(drawHook);   // no immediate drawing while recording
  // 40 units at depth 400 (a quarter in camera space): 128 pixels a side.
  EXPECT_EQ(gEngine.visibilityCounts[0], 128 * 128);
  EXPECT_EQ(gEngine.visibilityCounts[1], 64 * 128);
  EXPECT_EQ(Pixel(320, 240), 0xFF080808u);   // model 0's index colour
}

// --- Visibility counting on the back buffer --------------------------------

class Visibility : public sDrawTest {
 protected:
  void Fill(i32 x, i32 y, i32 w, i32 h, u32 colour)
  {
    sDDBltFx fx = {};
    fx.fillColor = sColorToIndex(u32(gDisplay.displayKind), colour);
    sDDRect r = {x, y, x + w, y + h};
    gDisplay.backBuffer->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
  }
};

TEST_F(Visibility, NonBlackPixelsOfView0CountByTheirIndexColour)
{
  for (const char* mode : {"-w", "-f 640 480 16"}) {
    SCOPED_TRACE(mode);
    sDrawTest::TearDown();
    sDrawTest::SetUp();
    StartUp(mode);
    Fill(0, 0, 640, 480, 0xFF000000);
    gViews[0].x0 = 100;
    gViews[0].y0 = 100;
    gViews[0].x1 = 200;
    gViews[0].y1 = 200;
    Fill(90, 90, 20, 20, 0xFF182838);     // model 0x123, 10 x 10 of it inside view 0
    Fill(150, 150, 5, 4, 0xFFF8F8F8);     // model 0xFFF: beyond the table
    Fill(160, 160, 3, 3, 0xFF080808);     // model 0
    Fill(300, 300, 10, 10, 0xFF080818);   // outside view 0
    gEngine.CountVisibility();
    EXPECT_EQ(gEngine.visibilityCounts[0x123], 100);
    EXPECT_EQ(gEngine.visibilityCounts[0], 9);
    EXPECT_EQ(gEngine.visibilityCounts[1], 0);
    // A viewport past the surface reads nothing outside it.
    gViews[0].x1 = 5000;
    gViews[0].y1 = 5000;
    gEngine.CountVisibility();
    EXPECT_EQ(gEngine.visibilityCounts[1], 100);
  }
}

// --- Overlays --------------------------------------------------------------

class Overlays : public sDrawTest {
 protected:
  void SetUp() override
  {
    sDrawTest::SetUp();
    StartUp("-w");
  }
  void TearDown() override
  {
    for (sBitmap* b : bitmaps_)
      delete b;
    sDrawTest::TearDown();
  }
  sBitmap* Bitmap(u32 kind, i32 w, i32 h, u32 colour)
  {
    sBitmap* b = sNewBitmap(kind, w, h);
    b->Box(b->ColorToIndex(colour), 0, 0, w, h);
    bitmaps_.push_back(b);
    return b;
  }
  void Background(u32 colour)
  {
    sDDBltFx fx = {};
    fx.fillColor = sColorToIndex(u32(gDisplay.displayKind), colour);
    gDisplay.backBuffer->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
  }
  std::vector<sBitmap*> bitmaps_;
};

TEST_F(Overlays, CopyBlendAndKeyByModeOnA32BitDisplay)
{
  Background(0xFF0000FE);
  sBitmap* red = Bitmap(ARGB8888, 8, 8, 0xFFFE0000);
  sBitmap* keyed = Bitmap(ARGB8888, 8, 8, 0xFFFF00FF);
  keyed->Box(keyed->ColorToIndex(0xFF00FF00), 0, 0, 4, 8);
  gOverlays[0].Set(red, 10, 10);
  gOverlays[1].Set(red, 30, 10);
  gOverlays[1].mode = 2;
  gOverlays[2].Set(keyed, 50, 10);
  gOverlays[2].mode = 1;
  gOverlays[3].Set(red, 70, 10);
  gOverlays[3].visible = 0;
  gOverlayCount = 4;
  gEngine.DrawOverlays();
  EXPECT_EQ(Pixel(12, 12), 0xFFFE0000u);
  EXPECT_EQ(Pixel(32, 12) & 0xFFFFFF, 0x7F007Fu);
  EXPECT_EQ(Pixel(51, 12), 0xFF00FF00u);
  EXPECT_EQ(Pixel(56, 12), 0xFF0000FEu);   // magenta: transparent
  EXPECT_EQ(Pixel(72, 12), 0xFF0000FEu);   // not visible
  EXPECT_EQ(gEngine.textCount, 0);
}

TEST_F(Overlays, AnOverlayHalfOutsideIsCutAndKeepsItsCutRectangle)
{
  Background(0xFF000000);
  sBitmap* red = Bitmap(ARGB8888, 16, 16, 0xFFFF0000);
  gOverlays[0].Set(red, 632, -4);
  gOverlayCount = 1;
  gEngine.DrawOverlays();
  EXPECT_EQ(Pixel(639, 0), 0xFFFF0000u);
  EXPECT_EQ(Pixel(631, 0), 0xFF000000u);
  EXPECT_EQ(Pixel(639, 12), 0xFF000000u);
  const sOverlay& o = gOverlays[0];
  EXPECT_EQ(std::vector<i32>({o.srcX, o.srcY, o.x, o.y, o.width, o.height}),
            (std::vector<i32>{0, 4, 632, 0, 8, 12}));
  // Wholly outside: nothing drawn, nothing read.
  gOverlays[0].Set(red, 700, 10);
  gOverlays[1].Set(red, -20, 470);
  gOverlayCount = 2;
  gEngine.DrawOverlays();
  EXPECT_EQ(Pixel(0, 479), 0xFF000000u);
}

TEST_F(Overlays, AnOverlayOfAnotherKindIsRefusedOnce)
{
  Background(0xFF000000);
  sBitmap* wrong = Bitmap(RGB565, 8, 8, 0xFFFFFFFF);
  gOverlays[0].Set(wrong, 10, 10);
  gOverlayCount = 1;
  gEngine.DrawOverlays();
  gEngine.DrawOverlays();
  EXPECT_EQ(Pixel(12, 12), 0xFF000000u);
  EXPECT_EQ(Log(), "Overlay 0: bitmap kind 1 is not the display's kind 5, not drawn\n");
}

TEST_F(Overlays, SixteenBitBlendsAndKeys)
{
  // Pixels are written as they are: a display of each 16-bit kind is
  // stood in for by the kind's number over the 16-bit back buffer.
  sDrawTest::TearDown();
  sDrawTest::SetUp();
  StartUp("-f 640 480 16");
  struct Case {
    u32 kind;
    u8 mode;
    u16 src, dst, expect;
  } cases[] = {
    {RGB565, 2, 0xF800, 0x001F, 0x780F},
    {ARGB1555, 2, 0x7C00, 0x8000, 0x7C00},   // the destination's top bit lands in red
    {RGB565, 1, 0xF81F, 0x1234, 0x1234},     // magenta: kept
    {RGB565, 1, 0x07E0, 0x1234, 0x07E0},
    {RGB888, 2, 0x0000, 0x1234, 0x1234},     // no rule: nothing drawn
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " mode " << int(c.mode));
    gDisplay.displayKind = i32(c.kind);
    sBitmap* b = sNewBitmap(c.kind, 4, 1);
    bitmaps_.push_back(b);
    for (i32 x = 0; x < 4; x++)
      sCopyMem(b->data + x * sBytesPerPixel(c.kind), &c.src, sBytesPerPixel(c.kind) < 2 ? 1 : 2);
    sDDSurfaceDesc d = {};
    ASSERT_EQ(gDisplay.backBuffer->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    u16* row = reinterpret_cast<u16*>(static_cast<u8*>(d.surface) + 5 * d.pitch);
    row[2] = c.dst;
    gDisplay.backBuffer->Unlock(nullptr);
    gOverlays[0].Set(b, 2, 5);
    gOverlays[0].width = 1;
    gOverlays[0].mode = c.mode;
    gOverlayCount = 1;
    gEngine.DrawOverlays();
    ASSERT_EQ(gDisplay.backBuffer->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    row = reinterpret_cast<u16*>(static_cast<u8*>(d.surface) + 5 * d.pitch);
    EXPECT_EQ(row[2], c.expect);
    gDisplay.backBuffer->Unlock(nullptr);
  }
}

}  // namespace
