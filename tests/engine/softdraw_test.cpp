// The software path's drawing of a view on the platform's display: depth
// buckets far to near, face kinds, the copy at the view's corner, embedded
// views and post nodes, the face store's limit and a 16-bit display.
#include <gtest/gtest.h>

#include <new>

#include "base/display.h"
#include "base/log.h"
#include "engine/software/raster.h"
#include "images/bitmap.h"
#include "platform/device/testcard.h"
#include "platform/system/shell.h"
#include "tests/engine/engine_test.h"
#include "tests/fataltext.h"

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

namespace {

class SoftDraw : public ::testing::Test {
 protected:
  void SetUp() override { Start("-w"); }
  void TearDown() override
  {
    for (sView& v : gViews) {
      v.FreeLists();
      v.FreeBuffers();
    }
    gSoftwareRendering = 0;
    sTestStopDisplay();
  }
  static void Start(const char* commandLine)
  {
    sTestStartDisplay(commandLine);
    gSoftwareRendering = 1;
    sResetLog();
  }
  // A view at (x0, y0) of w x h pixels with its face queue empty.
  static sView& BeginView(i32 index, i32 x0, i32 y0, i32 w, i32 h, u32 clear = 0xFF000080)
  {
    sView& v = gViews[index];
    v.x0 = x0, v.y0 = y0, v.x1 = x0 + w, v.y1 = y0 + h;
    v.clearColor = clear;
    for (sSoftFace*& list : gEngine.softLists)
      list = nullptr;
    gEngine.softTop = gEngine.softFaces;
    gEngine.vertexCount = 0;
    return v;
  }
  // A pool vertex on the screen.
  static sVertex* P(f32 x, f32 y, f32 z, u32 colour = 0xFFFFFFFF, f32 u = 0, f32 v = 0)
  {
    sVertex* p = &gEngine.pool[gEngine.vertexCount++];
    *p = sVertex{x, y, z, z, colour, 0, u, v, 0, 0};
    return p;
  }
  // Clockwise on the screen, as front faces run: the upper-left half of the
  // rectangle.
  static void Face(u32 flags, f32 x0, f32 y0, f32 x1, f32 y1, f32 z, u32 colour, sTexture* t = nullptr)
  {
    gEngine.SoftAddFace(flags, t, P(x0, y0, z, colour, 0, 0), P(x1, y0, z, colour, 16 * (x1 - x0), 0),
                        P(x0, y1, z, colour, 0, 16 * (y1 - y0)));
  }
  static u32 Back(i32 x, i32 y) { return sDDReadPixel(gDisplay.backBuffer, u32(x), u32(y)); }
  static std::string Log() { return gLogBuffer; }
};

} // namespace

TEST_F(SoftDraw, BucketsDrawFarToNear)
{
  BeginView(0, 0, 0, 16, 16);
  Face(RF_TRIANGLES, 0, 0, 16, 16, 1.0f, 0xFFFF0000);    // nearest, queued first
  Face(RF_TRIANGLES, 0, 0, 16, 16, 0.0f, 0xFF00FF00);    // farthest
  Face(RF_TRIANGLES, 0, 0, 16, 16, 0.5f, 0xFF0000FF);
  EXPECT_EQ(gEngine.DrawSoftware(0), 0);
  EXPECT_EQ(Back(2, 2), 0xFFFF0000u);
  EXPECT_EQ(Back(15, 15), 0xFF000080u);   // outside the faces: the clear colour
  EXPECT_EQ(gViews[0].midDepth, (0 + 255) / 2);
  EXPECT_EXIT(Face(RF_TRIANGLES, 0, 0, 4, 4, 1.1f, 0), ExitedWithCode(1), FatalText(AssertText(464, "engsoft")));
  // An empty view's mid depth is 0.
  BeginView(0, 0, 0, 16, 16);
  gEngine.DrawSoftware(0);
  EXPECT_EQ(gViews[0].midDepth, 0);
}

TEST_F(SoftDraw, FaceKinds)
{
  sBitmap* texels = sNewBitmap(ARGB8888, 256, 256);
  sSetInts(texels->data, 0xFF204060, 256 * 256);
  sTexturePage page = {};
  page.softBitmap = texels;
  sTexture texture = {};
  texture.page = &page;
  const struct {
    u32 flags;
    bool textured;
    u32 pixel;   // at (1, 1)
  } cases[] = {
    {0x4000, false, 0xFFC08040},
    {0x4002, false, 0xFFC08040},   // blending is not drawn: flat and opaque
    {0x800E | 0x4000, false, 0xFFC08040},
    {0x4001, false, 0xFFC08040},   // Gouraud of one colour
    {0x4000, true, 0xFF304030},    // texel x colour / 128
    {0x4041, true, 0xFF304030},
  };
  for (const auto& c : cases) {
    BeginView(0, 0, 0, 16, 16);
    Face(c.flags, 0, 0, 16, 16, 0.5f, 0xFFC08040, c.textured ? &texture : nullptr);
    ASSERT_NE(gEngine.softLists[127], nullptr);
    EXPECT_EQ(gEngine.softLists[127]->type, c.textured ? (c.flags & 1 ? SOFT_GOURAUD_TEXTURED : SOFT_FLAT_TEXTURED)
                                                      : (c.flags & 1 ? SOFT_GOURAUD : SOFT_FLAT));
    gEngine.DrawSoftware(0);
    EXPECT_EQ(Back(1, 1), c.pixel) << std::hex << c.flags;
  }
  // Gouraud takes each vertex's colour; flat takes the first's.
  BeginView(0, 0, 0, 16, 16);
  gEngine.SoftAddFace(0x4001, nullptr, P(0, 0, 0.5f, 0xFF000000), P(16, 0, 0.5f, 0xFFFF0000), P(0, 16, 0.5f, 0xFF000000));
  gEngine.DrawSoftware(0);
  EXPECT_EQ(Back(8, 0), 0xFF7F0000u);
  BeginView(0, 0, 0, 16, 16);
  for (u32 flags : {0x5000u, 0x4020u, 0x6000u}) {
    Face(flags, 0, 0, 16, 16, 0.5f, 0xFFC08040);
    char line[80];
    std::snprintf(line, sizeof line, "Softwarerendering: wrong face kind %04x (%04x)\n", flags & 0x7FF1, flags);
    EXPECT_THAT(Log(), HasSubstr(line));
  }
  EXPECT_EQ(gEngine.softTop, gEngine.softFaces);
  page.softBitmap = nullptr;
  delete texels;
}

TEST_F(SoftDraw, FrameGoesToTheViewsCornerOfTheBackBuffer)
{
  gDisplay.device->Clear(0, nullptr, 1, 0xFF010203, 0, 0);
  BeginView(0, 100, 50, 16, 8, 0xFF00FF00);
  Face(RF_TRIANGLES, 100, 50, 104, 54, 0.5f, 0xFFFF0000);   // screen coordinates
  gEngine.DrawSoftware(0);
  EXPECT_EQ(Back(100, 50), 0xFFFF0000u);
  EXPECT_EQ(Back(110, 50), 0xFF00FF00u);
  EXPECT_EQ(Back(115, 57), 0xFF00FF00u);
  EXPECT_EQ(Back(99, 50), 0xFF010203u);
  EXPECT_EQ(Back(116, 50), 0xFF010203u);
  EXPECT_EQ(Back(100, 58), 0xFF010203u);
  // A view reaching past the back buffer is cut to it.
  BeginView(0, 630, 470, 20, 20, 0xFF0000FF);
  EXPECT_EQ(gEngine.DrawSoftware(0), 0);
  EXPECT_EQ(Back(639, 479), 0xFF0000FFu);
  EXPECT_EQ(Back(629, 479), 0xFF010203u);
}

TEST_F(SoftDraw, EmbeddedViewsBlendAtTheirMidDepth)
{
  // View 1 draws into its buffer: a face at bucket 102 on a clear of alpha 0.
  sView& inner = BeginView(1, 0, 0, 16, 16, 0x00000000);
  inner.buffersCount = 1;
  inner.AllocBuffers(16, 16);
  Face(RF_TRIANGLES, 0, 0, 16, 16, 0.4f, 0xFFFFFF00);
  EXPECT_EQ(gEngine.DrawSoftware(1), 0);
  EXPECT_EQ(inner.midDepth, 102);
  gDisplay.device->Clear(0, nullptr, 1, 0xFF010203, 0, 0);
  EXPECT_EQ(Back(1, 1), 0xFF010203u);   // a view with buffers leaves the back buffer alone

  // View 0: a face under the embedded frame and one over it.
  sView& outer = BeginView(0, 0, 0, 16, 16, 0xFF000000);
  auto* node = static_cast<sEmbeddedView*>(::operator new(sizeof(sEmbeddedView)));
  *node = sEmbeddedView{nullptr, 1, 0};
  outer.embedded = node;
  Face(RF_TRIANGLES, 0, 0, 16, 16, 0.2f, 0xFFFF0000);   // bucket 51, under
  Face(RF_TRIANGLES, 0, 0, 4, 4, 0.8f, 0xFF0000FF);     // bucket 204, over
  gEngine.DrawSoftware(0);
  EXPECT_EQ(Back(1, 1), 0xFF0000FFu);
  EXPECT_EQ(Back(8, 1), 0xFFFEFE00u);    // the embedded face over the red one: 255 x 255 / 256
  EXPECT_EQ(Back(15, 15), 0xFF000000u);  // alpha 0 in the embedded frame: the clear colour stays
  EXPECT_EQ(outer.midDepth, (51 + 204) / 2);
}

TEST_F(SoftDraw, PostNodesRunOnTheViewsBuffers)
{
  sView& v = BeginView(2, 0, 0, 16, 16, 0xFF102030);
  v.buffersCount = 2;
  v.AllocBuffers(16, 16);
  sSetInts(v.buffers[1]->data, 0xFF808080, 16 * 16);
  auto* node = static_cast<sPostEffect*>(::operator new(sizeof(sPostEffect)));
  *node = sPostEffect{};
  node->kind = SOFT_POST_MIX;
  node->sourceView[0] = node->sourceView[1] = -1;
  node->sourceBuffer[0] = 0;
  node->sourceBuffer[1] = 1;
  node->targetBuffer = 1;
  v.postNodes = node;
  gEngine.DrawSoftware(2);
  EXPECT_EQ(node->target, v.buffers[1]);
  EXPECT_EQ(reinterpret_cast<u32*>(v.buffers[1]->data)[5], 0xFE485058u);   // half of each, lowest bits dropped
}

TEST_F(SoftDraw, FacesBeyondTheStoreAreDroppedWithOneLine)
{
  BeginView(0, 0, 0, 16, 16);
  i32 fit = i32(sizeof(gEngine.softFaces) / sizeof(sSoftFaceFlat));
  for (i32 i = 0; i < fit + 5; i++) {
    gEngine.vertexCount = 0;
    Face(RF_TRIANGLES, 0, 0, 16, 16, 0.5f, 0xFFFF0000);
  }
  EXPECT_LE(gEngine.softTop, gEngine.softFaces + sizeof(gEngine.softFaces));
  gEngine.DrawSoftware(0);
  EXPECT_THAT(Log(), HasSubstr("Softwarerendering: face store full, 5 faces dropped\n"));
  EXPECT_EQ(Back(1, 1), 0xFFFF0000u);
  sResetLog();
  BeginView(0, 0, 0, 16, 16);
  gEngine.DrawSoftware(0);
  EXPECT_EQ(Log(), "");
}

TEST_F(SoftDraw, SixteenBitDisplayGetsTheFrameConverted)
{
  sTestStopDisplay();
  sWinTestSetDesktop(1024, 768, 16);
  Start("-w");
  ASSERT_EQ(gDisplay.displayKind, i32(RGB565));
  gDisplay.device->Clear(0, nullptr, 1, 0xFF000000, 0, 0);
  BeginView(0, 8, 4, 16, 16, 0xFF0000FF);
  Face(RF_TRIANGLES, 8, 4, 24, 20, 0.5f, 0xFFFF0000);
  EXPECT_EQ(gEngine.DrawSoftware(0), 0);
  EXPECT_EQ(Back(9, 5), 0xFFFF0000u);
  EXPECT_EQ(Back(23, 19), 0xFF0000FFu);
  EXPECT_EQ(Back(24, 19), 0xFF000000u);
  EXPECT_EQ(Back(7, 5), 0xFF000000u);
  // A view with effect buffers keeps its frame in its 16-bit buffer 0.
  sView& v = BeginView(1, 0, 0, 16, 16, 0xFF00FF00);
  v.buffersCount = 1;
  v.AllocBuffers(16, 16);
  ASSERT_EQ(v.buffers[0]->kind, u32(RGB565));
  gEngine.DrawSoftware(1);
  EXPECT_EQ(reinterpret_cast<u16*>(v.buffers[0]->data)[17], 0x07E0);
}

// A view that is not cleared (the show's view 1 over view 0) draws over what
// the views before it left, on either display depth.
TEST_F(SoftDraw, ViewNotClearedDrawsOverTheViewsBefore)
{
  for (u32 depth : {32u, 16u}) {
    sTestStopDisplay();
    sWinTestSetDesktop(1024, 768, depth);
    Start("-w");
    gDisplay.device->Clear(0, nullptr, 1, 0xFF000000, 0, 0);
    BeginView(0, 8, 4, 16, 16, 0xFF0000FF);
    Face(RF_TRIANGLES, 8, 4, 24, 20, 0.5f, 0xFFFF0000);
    gEngine.DrawSoftware(0);
    sView& over = BeginView(1, 8, 4, 16, 16, 0xFF00FF00);
    over.clearEnable = 0;
    Face(RF_TRIANGLES, 8, 4, 12, 8, 0.5f, 0xFFFFFFFF);
    EXPECT_EQ(gEngine.DrawSoftware(1), 0);
    over.clearEnable = 1;
    EXPECT_EQ(Back(9, 5), 0xFFFFFFFFu) << depth;    // view 1's face
    EXPECT_EQ(Back(15, 5), 0xFFFF0000u) << depth;   // view 0's face stays
    EXPECT_EQ(Back(23, 19), 0xFF0000FFu) << depth;  // and its clear colour
    EXPECT_EQ(Back(7, 5), 0xFF000000u) << depth;
  }
}
