// The post-production: the common states, default colours per kind, the
// target toggle over frames, amounts (held to 32 bits), the warp grid, and
// each effect's composition in pixels after one and two frames of a known
// pattern (red left half, blue right half of view 0).
#include "tests/engine/draw_test.h"

namespace {

class Post : public sDrawTest {
 protected:
  void SetUp() override
  {
    sDrawTest::SetUp();
    StartUpWithTbuffers();
  }
  // One frame of view 0: the pattern drawn, then the effect.
  void Frame(u8 kind, i32 amount = 0, u32 colour = 0)
  {
    gEngine.SetPostEffect(kind, colour, amount);
    BeginBuffers();
    i32 b = Buffer(RF_TRIANGLES, nullptr, nullptr, EXTRA_TWO_SIDED);
    Rect(b, 0, 0, 320, 480, 0xFFFF0000);
    Rect(b, 320, 0, 640, 480, 0xFF0000FF);
    Draw(0);
  }
  void Rect(i32 buffer, f32 x0, f32 y0, f32 x1, f32 y1, u32 colour)
  {
    u16 a = Vertex(x0, y0, 1, colour), b = Vertex(x1, y0, 1, colour), c = Vertex(x0, y1, 1, colour),
        d = Vertex(x1, y1, 1, colour);
    Put(buffer, {a, b, c, b, d, c});
  }
  // The quads the post effect drew (after the view's own draw call).
  std::vector<sDrawnCall> PostDraws()
  {
    std::vector<sDrawnCall> d = sReplayDraws();
    if (!d.empty())
      d.erase(d.begin());
    return d;
  }
  static int Red(u32 c) { return int((c >> 16) & 0xFF); }
  static int Green(u32 c) { return int((c >> 8) & 0xFF); }
  static int Blue(u32 c) { return int(c & 0xFF); }
};

TEST_F(Post, CommonStatesAndBothStagesUnboundAtTheEnd)
{
  Frame(POST_TRAIL);
  std::vector<sDrawnCall> d = PostDraws();
  ASSERT_EQ(d.size(), 2u);
  const sDeviceSnapshot& s = d[1].states;
  EXPECT_EQ(s.Render(D3DRS_ZENABLE), 0u);
  EXPECT_EQ(s.Render(D3DRS_ZWRITEENABLE), 0u);
  EXPECT_EQ(s.Render(D3DRS_CULLMODE), u32(D3DCULL_NONE));
  EXPECT_EQ(s.Render(D3DRS_ALPHATESTENABLE), 0u);
  EXPECT_EQ(s.Stage(0, D3DTSS_COLOROP), u32(D3DTOP_MODULATE));
  EXPECT_EQ(s.Stage(0, D3DTSS_ALPHAOP), u32(D3DTOP_SELECTARG2));
  EXPECT_EQ(s.Stage(0, D3DTSS_MIPFILTER), u32(D3DTFP_POINT));
  EXPECT_EQ(s.Stage(1, D3DTSS_COLOROP), u32(D3DTOP_DISABLE));
  EXPECT_EQ(s.texture[0], gDisplay.tbuffers[1]);
  // Trail: alpha blend into the other tbuffer, then a plain copy to the back buffer.
  EXPECT_EQ(d[0].states.Render(D3DRS_SRCBLEND), u32(D3DBLEND_SRCALPHA));
  EXPECT_EQ(d[0].states.texture[0], gDisplay.tbuffers[0]);
  EXPECT_EQ(s.Render(D3DRS_ALPHABLENDENABLE), 0u);
  const auto& calls = sD3DRecorded();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2].kind, D3DCALL_TEXTURE);
  EXPECT_EQ(calls[calls.size() - 1].kind, D3DCALL_TEXTURE);
  EXPECT_EQ(calls[calls.size() - 1].surface, nullptr);
  EXPECT_EQ(gDisplay.renderTarget, gDisplay.backBuffer);
}

TEST_F(Post, DefaultColoursPerKind)
{
  struct Case {
    u8 kind;
    u32 first;   // colour of the first post quad with postColor 0
  } cases[] = {{POST_INVERT_ECHO, 0xFF3F3F3F}, {POST_DOUBLE, 0xFF808080}, {POST_TRAIL, 0x20FFFFFF},
               {POST_ZOOM_TRAIL, 0x30FFFFFF}, {POST_RADIAL_BLUR, 0xFFFFFFFF}, {POST_RESAMPLE, 0xFFFFFFFF},
               {POST_WARP, 0xFFFFFFFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    Frame(c.kind);
    std::vector<sDrawnCall> d = PostDraws();
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d[0].call.vertices[0].diffuse, c.first);
  }
  Frame(POST_RADIAL_BLUR);
  EXPECT_EQ(PostDraws()[1].call.vertices[0].diffuse, 0x40FFFFFFu);   // the blend rounds
  // A colour given replaces the default; effects 3, 7 and 8 ignore it.
  Frame(POST_INVERT_ECHO, 0, 0x80804020);
  EXPECT_EQ(PostDraws()[0].call.vertices[0].diffuse, 0x80201008u);
  Frame(POST_DOUBLE, 0, 0x12345678);
  EXPECT_EQ(PostDraws()[0].call.vertices[0].diffuse, 0xFF808080u);
  Frame(POST_WARP, 0, 0x12345678);
  EXPECT_EQ(PostDraws()[0].call.vertices[0].diffuse, 0xFFFFFFFFu);
}

TEST_F(Post, OnlyInvertEchoAndZoomTrailToggleTheTarget)
{
  for (u8 kind = POST_INVERT_ECHO; kind <= POST_WARP; kind++) {
    SCOPED_TRACE(int(kind));
    bool toggles = kind == POST_INVERT_ECHO || kind == POST_ZOOM_TRAIL;
    gEngine.postTarget = 0;
    Frame(kind);
    EXPECT_EQ(gEngine.postTarget, toggles ? 1 : 0);
    Frame(kind);
    EXPECT_EQ(gEngine.postTarget, 0);
  }
  // The toggle happens also when the scene cannot begin.
  gEngine.postTarget = 0;
  sD3DTest().failBeginScene = -1;
  Frame(POST_ZOOM_TRAIL);
  EXPECT_EQ(gEngine.postTarget, 1);
  sD3DTest().failBeginScene = 0;
}

TEST_F(Post, AmountsMoveTheTextureCoordinates)
{
  // Double: s = w x amount / 0x20000 pixels.
  Frame(POST_DOUBLE, 0x10000);
  std::vector<sDrawnCall> d = PostDraws();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_FLOAT_EQ(d[0].call.vertices[0].u0, 320.0f / 1024);
  EXPECT_FLOAT_EQ(d[0].call.vertices[1].u0, 640.0f / 1024);
  EXPECT_FLOAT_EQ(d[1].call.vertices[1].u0, 320.0f / 1024);
  EXPECT_EQ(d[1].states.Render(D3DRS_ALPHABLENDENABLE), 1u);
  // An amount past 32 bits with the width is held, not wrapped.
  EXPECT_EQ(sHeldPostAmount(0x7FFFFFFF, 640, 480), 0x7FFFFFFF / 640);
  EXPECT_EQ(sHeldPostAmount(-0x7FFFFFFF, 640, 480), -(0x7FFFFFFF / 640));
  EXPECT_EQ(sHeldPostAmount(1000, 640, 480), 1000);
  Frame(POST_DOUBLE, 0x7FFFFFFF);
  d = PostDraws();
  EXPECT_GT(d[0].call.vertices[0].u0, 0.0f);
  // Zoom trail: inset by w x amount / 0x280000 on every side.
  Frame(POST_ZOOM_TRAIL, 0x28000);
  d = PostDraws();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_FLOAT_EQ(d[0].call.vertices[0].u0, 40.0f / 1024);
  EXPECT_FLOAT_EQ(d[0].call.vertices[0].v0, 30.0f / 512);
  EXPECT_FLOAT_EQ(d[0].call.vertices[3].u0, 600.0f / 1024);
  EXPECT_FLOAT_EQ(d[0].call.vertices[3].v0, 450.0f / 512);
  EXPECT_EQ(d[0].states.Stage(0, D3DTSS_MAGFILTER), u32(D3DTFG_LINEAR));
  // Radial blur: five copies and five blends inset by d, 2d, 4d, 8d, 16d, then the copy out.
  Frame(POST_RADIAL_BLUR, 0x28000);
  d = PostDraws();
  ASSERT_EQ(d.size(), 11u);
  for (int round = 0; round < 5; round++) {
    SCOPED_TRACE(round);
    EXPECT_EQ(d[2 * round].states.Render(D3DRS_ALPHABLENDENABLE), 0u);
    EXPECT_FLOAT_EQ(d[2 * round + 1].call.vertices[0].u0, 40.0f * f32(1 << round) / 1024);
    EXPECT_EQ(d[2 * round + 1].states.Stage(0, D3DTSS_MAGFILTER), u32(D3DTFG_LINEAR));
  }
  EXPECT_EQ(d[10].states.Stage(0, D3DTSS_MAGFILTER), u32(D3DTFG_POINT));
  // Resample: below 1000 full size; 1000 the same; 2000 half size.
  const struct {
    i32 amount;
    f32 left;
  } resample[] = {{999, -0.5f}, {1000, -0.5f}, {2000, 159.5f}};
  for (const auto& r : resample) {
    SCOPED_TRACE(r.amount);
    Frame(POST_RESAMPLE, r.amount);
    d = PostDraws();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_FLOAT_EQ(d[0].call.vertices[0].x, r.left);
    EXPECT_EQ(d[0].states.Render(D3DRS_CLIPPING), 1u);
    EXPECT_EQ(d[1].states.Render(D3DRS_CLIPPING), 0u);
    EXPECT_FLOAT_EQ(d[1].call.vertices[0].u0, (r.left + 0.5f) / 1024);
  }
}

TEST_F(Post, WarpGridVerticesAndIndices)
{
  sVertex grid[WARP_VERTICES];
  u16 indices[WARP_INDICES];
  sMakeWarpGrid(grid, indices);
  EXPECT_EQ(grid[0].x, 0.0f);
  EXPECT_FLOAT_EQ(grid[31].x, 640.0f);
  EXPECT_FLOAT_EQ(grid[31 * 32].y, 480.0f);
  EXPECT_EQ(grid[5].colour, 0xFFFFFFFFu);
  EXPECT_EQ(grid[5].z, 0.5f);
  EXPECT_EQ(grid[5].rhw, 0.2f);
  // c = 8 is angle 0: the largest u, x0 + w / 2; c = 31 (2.3) lies near x0 + 0.08 w.
  EXPECT_FLOAT_EQ(grid[8].u, 320.0f / 1024);
  for (int c = 0; c < 32; c++)
    EXPECT_LE(grid[c].u, grid[8].u);
  EXPECT_NEAR(grid[31].u * 1024, 0.083 * 640, 0.5);
  EXPECT_FLOAT_EQ(grid[8 * 32].v, 240.0f / 512);
  EXPECT_EQ(std::vector<u16>(indices, indices + 6), (std::vector<u16>{0, 32, 33, 0, 1, 33}));
  EXPECT_EQ(std::vector<u16>(indices + 6, indices + 12), (std::vector<u16>{1, 33, 34, 1, 2, 34}));
  EXPECT_EQ(std::vector<u16>(indices + WARP_INDICES - 6, indices + WARP_INDICES),
            (std::vector<u16>{990, 1022, 1023, 990, 991, 1023}));
  Frame(POST_WARP);
  std::vector<sDrawnCall> d = PostDraws();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].call.kind, D3DCALL_DRAWINDEXED);
  EXPECT_EQ(d[0].call.b, 1024u);
  EXPECT_EQ(d[0].call.c, 5766u);
}

// --- Pixels -----------------------------------------------------------------

TEST_F(Post, InvertEchoAddsTheCurrentFrameToTheInvertedPrevious)
{
  Frame(POST_INVERT_ECHO);   // the previous frame: black tbuffer
  u32 c = Pixel(100, 100);
  EXPECT_NEAR(Red(c), 0x7E, 1);
  EXPECT_NEAR(Green(c), 0x3F, 1);
  EXPECT_NEAR(Blue(c), 0x3F, 1);
  Frame(POST_INVERT_ECHO);   // the same scene again: d x (1 - s) + d x s
  c = Pixel(100, 100);
  EXPECT_NEAR(Red(c), 0x3F, 1);
  EXPECT_NEAR(Green(c), 0x3F, 1);
  EXPECT_NEAR(Blue(c), 0x3F, 1);
}

TEST_F(Post, DoubleShowsTwoHalfBrightCopies)
{
  Frame(POST_DOUBLE, 0);
  EXPECT_NEAR(Red(Pixel(100, 100)), 0xFF, 1);
  EXPECT_NEAR(Blue(Pixel(500, 100)), 0xFF, 1);
  // Squeezed by 80 pixels: left of the middle both copies meet red and blue.
  Frame(POST_DOUBLE, 0x4000);
  u32 c = Pixel(300, 100);
  EXPECT_NEAR(Red(c), 0x80, 2);
  EXPECT_NEAR(Blue(c), 0x80, 2);
  EXPECT_NEAR(Red(Pixel(20, 100)), 0xFF, 1);
}

TEST_F(Post, TrailAccumulatesInTheOtherTbuffer)
{
  Frame(POST_TRAIL);
  int first = Red(Pixel(100, 100));
  EXPECT_NEAR(first, 0x20, 1);
  Frame(POST_TRAIL);
  int second = Red(Pixel(100, 100));
  EXPECT_NEAR(second, 0x20 + 0x20 * (255 - 0x20) / 255, 2);
  EXPECT_EQ(Green(Pixel(100, 100)), 0);
}

TEST_F(Post, ZoomTrailShowsThePreviousResult)
{
  Frame(POST_ZOOM_TRAIL);
  EXPECT_EQ(Pixel(100, 100) & 0xFFFFFF, 0u);   // the previous frame's result: nothing yet
  Frame(POST_ZOOM_TRAIL);
  EXPECT_NEAR(Red(Pixel(100, 100)), 0xFF * (255 - 0x30) / 255, 2);
}

TEST_F(Post, RadialBlurWithoutAmountKeepsTheImage)
{
  Frame(POST_RADIAL_BLUR, 0);
  EXPECT_NEAR(Red(Pixel(100, 100)), 0xFF, 2);
  EXPECT_NEAR(Blue(Pixel(500, 100)), 0xFF, 2);
  Frame(POST_RADIAL_BLUR, 0x100000);
  u32 c = Pixel(318, 240);   // near the edge the blurred copies mix both halves
  EXPECT_GT(Blue(c), 0x10);
}

TEST_F(Post, ResampleEnlargesALowerResolutionFrame)
{
  Frame(POST_RESAMPLE, 4000);   // a quarter of the resolution
  EXPECT_NEAR(Red(Pixel(20, 100)), 0xFF, 2);
  EXPECT_NEAR(Blue(Pixel(620, 100)), 0xFF, 2);
  u32 c = Pixel(320, 100);   // the edge, filtered over several pixels
  EXPECT_GT(Red(c), 0x10);
  EXPECT_GT(Blue(c), 0x10);
}

TEST_F(Post, WarpStretchesTheLeftHalf)
{
  Frame(POST_WARP);
  EXPECT_NEAR(Red(Pixel(600, 240)), 0xFF, 2);
  EXPECT_NEAR(Red(Pixel(20, 20)), 0xFF, 2);
}

TEST_F(Post, UnknownKindsAreNoEffect)
{
  for (u8 kind : {1, 9, 200}) {
    SCOPED_TRACE(int(kind));
    Frame(kind);
    EXPECT_EQ(Pixel(100, 100), 0xFFFF0000u);
    EXPECT_EQ(Pixel(500, 100), 0xFF0000FFu);
    EXPECT_TRUE(PostDraws().empty());
  }
}

TEST_F(Post, WithoutTbuffersEveryEffectIsOff)
{
  sDrawTest::TearDown();
  sDrawTest::SetUp();
  gOptions.tbuffer = 8;
  StartUp("-f 800 600 32");   // another mode: no tbuffer
  EXPECT_EQ(gOptions.tbuffer, 0);
  for (u8 kind = POST_INVERT_ECHO; kind <= POST_WARP; kind++) {
    SCOPED_TRACE(int(kind));
    Frame(kind, 0x10000);
    EXPECT_EQ(Pixel(100, 100), 0xFFFF0000u);
    EXPECT_TRUE(PostDraws().empty());
  }
}

}  // namespace
