// The frame drawing in pixels: depth order with the reversed Z, culling,
// flat shading, lines painted by fog, the fade, and the render target of
// views while a post effect is set.
#include "tests/engine/draw_test.h"

namespace {

class DrawPixels : public sDrawTest {
 protected:
  void SetUp() override
  {
    sDrawTest::SetUp();
    StartUp("-w");
    BeginBuffers();
    gViews[0].clearColor = 0xFF000000;
  }
};

TEST_F(DrawPixels, NearerIsLargerDepthAndCullingKeepsClockwiseFaces)
{
  i32 opaque = Buffer(RF_TRIANGLES);
  // The near red one first, then a farther green one over it: red stays.
  Triangle(opaque, 10, 10, 60, 60, 0.5f, 0xFFFF0000);
  Triangle(opaque, 10, 10, 60, 60, 0.25f, 0xFF00FF00);
  // A farther blue one drawn first, then a nearer white one: white wins.
  Triangle(opaque, 100, 10, 150, 60, 0.25f, 0xFF0000FF);
  Triangle(opaque, 100, 10, 150, 60, 0.5f, 0xFFFFFFFF);
  // Counter-clockwise faces: culled in a one-sided buffer, drawn in a two-sided one.
  Put(opaque, {Vertex(200, 10, 1, 0xFFFF00FF), Vertex(200, 60, 1, 0xFFFF00FF), Vertex(250, 10, 1, 0xFFFF00FF)});
  Put(Buffer(RF_TRIANGLES, nullptr, nullptr, EXTRA_TWO_SIDED),
      {Vertex(300, 10, 1, 0xFFFFFF00), Vertex(300, 60, 1, 0xFFFFFF00), Vertex(350, 10, 1, 0xFFFFFF00)});
  Draw(0);
  EXPECT_EQ(Pixel(20, 20), 0xFFFF0000u);
  EXPECT_EQ(Pixel(110, 20), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(210, 20), 0xFF000000u);
  EXPECT_EQ(Pixel(310, 20), 0xFFFFFF00u);
  EXPECT_EQ(Pixel(400, 300), 0xFF000000u);   // cleared
}

TEST_F(DrawPixels, FlatBuffersTakeTheFirstVertexColour)
{
  i32 flat = Buffer(RF_TRIANGLES);
  Put(flat, {Vertex(10, 10, 1, 0xFF204080), Vertex(90, 10, 1, 0xFFFFFFFF), Vertex(10, 90, 1, 0xFF000000)});
  i32 smooth = Buffer(RF_TRIANGLES | RF_GOURAUD);
  Put(smooth, {Vertex(110, 10, 1, 0xFF204080), Vertex(190, 10, 1, 0xFFFFFFFF), Vertex(110, 90, 1, 0xFF000000)});
  Draw(0);
  EXPECT_EQ(Pixel(15, 15), 0xFF204080u);
  EXPECT_EQ(Pixel(60, 20), 0xFF204080u);
  EXPECT_EQ(Pixel(20, 60), 0xFF204080u);
  EXPECT_NE(Pixel(160, 20), 0xFF204080u);
}

TEST_F(DrawPixels, PaintedLinesTakeTheLineColourOverEverything)
{
  gEngine.lineColor = 0xFF00FF00;
  // An opaque near square, then painted lines behind it and vertex-coloured ones.
  i32 opaque = Buffer(RF_TRIANGLES, nullptr, nullptr, 0, 1);
  Triangle(opaque, 0, 0, 200, 200, 1.0f, 0xFFFF0000);
  Put(Buffer(RF_LINELIST | RF_LINEAR, nullptr, nullptr, 0, 2),
      {Vertex(5, 20.0f, 0.1f, 0xFF0000FF), Vertex(100, 20.0f, 0.1f, 0xFF0000FF)});
  Put(Buffer(RF_LINELIST, nullptr, nullptr, 0, 3),
      {Vertex(300, 20.0f, 0.1f, 0xFF0000FF), Vertex(400, 20.0f, 0.1f, 0xFF0000FF),
       Vertex(5, 40.0f, 0.1f, 0xFF0000FF), Vertex(100, 40.0f, 0.1f, 0xFF0000FF)});
  Draw(0);
  EXPECT_EQ(Pixel(50, 20), 0xFF00FF00u);    // painted, without a depth test
  EXPECT_EQ(Pixel(350, 20), 0xFF0000FFu);   // the vertex colour
  EXPECT_EQ(Pixel(50, 40), 0xFFFF0000u);    // behind the square: hidden
}

TEST_F(DrawPixels, FadeBlendsOverView0Only)
{
  gViews[0].x0 = 0;
  gViews[0].y0 = 0;
  gViews[0].x1 = 320;
  gViews[0].y1 = 240;
  gViews[0].clearColor = 0xFF0000FF;
  gEngine.fadeColor = 0x80FF0000;
  Draw(0);
  u32 faded = Pixel(100, 100);
  EXPECT_NEAR(int((faded >> 16) & 0xFF), 0x80, 1);
  EXPECT_NEAR(int(faded & 0xFF), 0x7F, 1);
  EXPECT_EQ(Pixel(400, 300), 0xFF0000FFu);   // outside the viewport: cleared, not faded
  // Other views get no fade; alpha 0 draws an invisible quad.
  gViews[1].clearEnable = 0;
  Draw(1);
  EXPECT_EQ(sReplayDraws().size(), 0u);
  gEngine.fadeColor = 0x00FF0000;
  Draw(0);
  EXPECT_EQ(Pixel(100, 100), 0xFF0000FFu);
  EXPECT_EQ(sReplayDraws().size(), 1u);
  gEngine.fadeColor = 0;
  Draw(0);
  EXPECT_EQ(sReplayDraws().size(), 0u);
}

TEST_F(DrawPixels, WithoutTbuffersAPostEffectLeavesView0OnTheBackBuffer)
{
  ASSERT_EQ(gOptions.tbuffer, 0);   // a window: none made
  gEngine.SetPostEffect(2, 0, 0);
  Triangle(Buffer(RF_TRIANGLES), 10, 10, 60, 60, 1, 0xFFFF0000);
  Draw(0);
  EXPECT_EQ(Pixel(20, 20), 0xFFFF0000u);
  EXPECT_EQ(sCountCalls(D3DCALL_RENDERTARGET), 0);
}

class DrawTbuffer : public sDrawTest {
 protected:
  void SetUp() override
  {
    sDrawTest::SetUp();
    StartUpWithTbuffers();
    BeginBuffers();
  }
};

// The render target the view's scene began on.
const sDDSurface* SceneTarget(const sDDSurface* before)
{
  for (const sD3DCall& c : sD3DRecorded()) {
    if (c.kind == D3DCALL_RENDERTARGET)
      before = c.surface;
    if (c.kind == D3DCALL_BEGINSCENE)
      return before;
  }
  return nullptr;
}

TEST_F(DrawTbuffer, View0GoesToTheTbufferWhileAnEffectIsOnAndOtherViewsToTheBackBuffer)
{
  gEngine.SetPostEffect(3, 0, 0);
  gEngine.postTarget = 1;
  gViews[0].clearColor = 0xFF000000;
  gViews[1].clearColor = 0xFF000000;
  Triangle(Buffer(RF_TRIANGLES), 10, 10, 60, 60, 1, 0xFFFF0000);
  const sDDSurface* before = gDisplay.renderTarget;
  Draw(0);
  EXPECT_EQ(SceneTarget(before), gDisplay.tbuffers[1]);
  EXPECT_EQ(sDDReadPixel(gDisplay.tbuffers[1], 20, 20), 0xFFFF0000u);
  const sD3DCall* viewport = nullptr;
  for (const sD3DCall& c : sD3DRecorded())
    if (c.kind == D3DCALL_VIEWPORT && !viewport)
      viewport = &c;
  ASSERT_NE(viewport, nullptr);
  EXPECT_EQ(viewport->c, 1024u);
  EXPECT_EQ(viewport->d, 512u);
  before = gDisplay.renderTarget;
  Draw(1);
  EXPECT_EQ(SceneTarget(before), gDisplay.backBuffer);
  EXPECT_EQ(Pixel(20, 20), 0xFFFF0000u);
  // A kind the post-production does not know is no effect.
  gEngine.SetPostEffect(9, 0, 0);
  before = gDisplay.renderTarget;
  Draw(0);
  EXPECT_EQ(SceneTarget(before), gDisplay.backBuffer);
  // Nor is an effect while visibility is recorded.
  gEngine.SetPostEffect(3, 0, 0);
  gEngine.visibilityRender = 1;
  before = gDisplay.renderTarget;
  Draw(0);
  EXPECT_EQ(SceneTarget(before), gDisplay.backBuffer);
}

}  // namespace
