// The frame drawing's state tables as the device recorder sees them: frame
// states, blending, addressing, filters and mips by flags and features, the
// colour key by features, carry-over between buffers, the per-primitive
// fallback and visibility mode.
#include "tests/engine/draw_test.h"

using ::testing::ExitedWithCode;

namespace {

// Each test fills index buffers by hand, calls Draw and checks the recorded device calls, mostly
// through sReplayDraws, which pairs each draw with the states in force at it. Draws come out by
// sort key, and buffers with the same key in the order they were made, so draws[i] can be matched
// to the buffer that caused it.
class DrawStates : public sDrawTest {
 protected:
  void SetUp() override
  {
    sDrawTest::SetUp();
    StartUp("-w");
    BeginBuffers();
  }
};

// With no buffer filled, the record holds only what a frame sets for itself, before and after the
// place where buffers would be drawn.
TEST_F(DrawStates, FrameStatesTransformsTargetAndScene)
{
  gViews[0].clearColor = 0xFF123456;
  gViews[0].x0 = 0;
  gViews[0].x1 = 640;
  gViews[0].y1 = 480;
  Draw(0);
  EXPECT_EQ(gEngine.hasDrawn, 1);
  const auto& calls = sD3DRecorded();
  // Transforms, then the frame states, the viewport, the clear, the scene.
  std::vector<sD3DCallKind> order;
  // State calls are left out here because only the order of the other calls matters; their values
  // are checked from the snapshot below.
  for (const sD3DCall& c : calls)
    if (c.kind != D3DCALL_RENDERSTATE && c.kind != D3DCALL_STAGESTATE)
      order.push_back(c.kind);
  EXPECT_EQ(order, (std::vector<sD3DCallKind>{D3DCALL_TRANSFORM, D3DCALL_TRANSFORM, D3DCALL_TRANSFORM,
                                               D3DCALL_VIEWPORT, D3DCALL_CLEAR, D3DCALL_BEGINSCENE,
                                               D3DCALL_TEXTURE, D3DCALL_TEXTURE, D3DCALL_ENDSCENE}));
  for (const sD3DCall& c : calls) {
    if (c.kind == D3DCALL_VIEWPORT) {
      EXPECT_EQ(std::vector<u32>({c.a, c.b, c.c, c.d}), (std::vector<u32>{0, 0, 640, 480}));
    }
    if (c.kind == D3DCALL_CLEAR) {
      EXPECT_EQ(c.a, u32(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER));
      EXPECT_EQ(c.b, 0xFF123456u);
      // Depth is reversed: nearer means larger, as D3DCMP_GREATEREQUAL below shows, so the
      // farthest value to clear to is 0 and not 1.
      EXPECT_EQ(c.z, 0.0f);
    }
  }
  // Built by hand because sReplayDraws keeps states only at draw calls, and this frame has none.
  sDeviceSnapshot s;
  for (const sD3DCall& c : calls) {
    if (c.kind == D3DCALL_RENDERSTATE)
      s.render[c.a] = c.b;
    if (c.kind == D3DCALL_STAGESTATE)
      s.stage[{c.stage, c.a}] = c.b;
  }
  const std::pair<u32, u32> render[] = {
    {D3DRS_DITHERENABLE, 1}, {D3DRS_CULLMODE, D3DCULL_NONE}, {D3DRS_LIGHTING, 0},
    {D3DRS_TEXTUREPERSPECTIVE, 1}, {D3DRS_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRS_ZENABLE, 1},
    {D3DRS_ZWRITEENABLE, 1}, {D3DRS_ZFUNC, D3DCMP_GREATEREQUAL}, {D3DRS_ALPHABLENDENABLE, 0},
    {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ZERO}, {D3DRS_CLIPPING, 0}, {D3DRS_EXTENTS, 0},
  };
  for (auto [state, value] : render)
    EXPECT_EQ(s.Render(state), value) << "render state " << state;
  for (u32 stage = 0; stage < 2; stage++) {
    EXPECT_EQ(s.Stage(stage, D3DTSS_COLOROP), u32(D3DTOP_DISABLE));
    EXPECT_EQ(s.Stage(stage, D3DTSS_ADDRESSU), u32(D3DTADDRESS_CLAMP));
    EXPECT_EQ(s.Stage(stage, D3DTSS_ADDRESSV), u32(D3DTADDRESS_CLAMP));
    // Stage 1 reads the second set of texture coordinates and stage 0 the first.
    EXPECT_EQ(s.Stage(stage, D3DTSS_TEXCOORDINDEX), stage);
    EXPECT_EQ(s.Stage(stage, D3DTSS_MIPMAPLODBIAS), sD3DFloatBits(0.0f));
  }
  // No clear when the view does not ask for one; the target is not set again.
  gViews[0].clearEnable = 0;
  // The counts below cover this frame alone, since recording starts afresh with each Draw; the
  // first frame did clear.
  Draw(0);
  EXPECT_EQ(sCountCalls(D3DCALL_CLEAR), 0);
  EXPECT_EQ(sCountCalls(D3DCALL_RENDERTARGET), 0);
}

// Each blend mode is drawn once without and once with a texture. Blended buffers leave the depth
// buffer unwritten, while the opaque one writes it.
TEST_F(DrawStates, BlendingByFlags)
{
  struct Case {
    u32 blend;
    u32 enable, src, dest, zwrite, alphaTest;
  } cases[] = {
    {0, 0, D3DBLEND_ONE, D3DBLEND_ZERO, 1, 1},   // untextured: the alpha test of the plain stage rule
    {RF_BLEND_ALPHA, 1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0, 1},
    {RF_BLEND_ADD, 1, D3DBLEND_ONE, D3DBLEND_ONE, 0, 1},
    {RF_BLEND_PREMUL, 1, D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, 0, 1},
  };
  // Textured (no page) buffers show the table's own alpha test.
  sTexture* t = gEngine.AddTexture(7, 0);
  // Makes two buffers a round, so case i gives draws 2 x i (untextured) and 2 x i + 1 (textured),
  // eight in all.
  for (const Case& c : cases) {
    Triangle(Buffer(RF_TRIANGLES | c.blend), 10, 10, 20, 20, 1, 0xFFFFFFFF);
    Triangle(Buffer(RF_TRIANGLES | c.blend, t), 10, 10, 20, 20, 1, 0xFFFFFFFF);
  }
  Draw(0);
  std::vector<sDrawnCall> draws = sReplayDraws();
  ASSERT_EQ(draws.size(), 8u);
  for (int i = 0; i < 4; i++) {
    const Case& c = cases[i];
    for (int textured = 0; textured < 2; textured++) {
      SCOPED_TRACE(testing::Message() << "blend " << c.blend << " textured " << textured);
      const sDeviceSnapshot& s = draws[2 * i + textured].states;
      EXPECT_EQ(s.Render(D3DRS_ALPHABLENDENABLE), c.enable);
      EXPECT_EQ(s.Render(D3DRS_SRCBLEND), c.src);
      EXPECT_EQ(s.Render(D3DRS_DESTBLEND), c.dest);
      EXPECT_EQ(s.Render(D3DRS_ZWRITEENABLE), c.zwrite);
      // An untextured buffer always has the alpha test on. A textured one has it only for
      // RF_BLEND_ALPHA, so the additive, premultiplied and opaque ones keep even their faintest
      // texels.
      u32 test = textured ? (c.blend == RF_BLEND_ALPHA) : 1;
      EXPECT_EQ(s.Render(D3DRS_ALPHATESTENABLE), test);
      if (test) {
        // With D3DCMP_GREATER a pixel needs an alpha of at least 5 to be drawn.
        EXPECT_EQ(s.Render(D3DRS_ALPHAREF), 4u);
        EXPECT_EQ(s.Render(D3DRS_ALPHAFUNC), u32(D3DCMP_GREATER));
      }
    }
  }
}

TEST_F(DrawStates, DepthBiasCullingAndShading)
{
  // The extra flags hold the depth bias in their low bits and the two-sided bit at 0x20: 0x25
  // means bias 5 without culling, and 0x03 means bias 3 with counter-clockwise faces culled.
  Triangle(Buffer(RF_TRIANGLES, nullptr, nullptr, 0x25), 10, 10, 20, 20, 1, 0xFFFFFFFF);
  Triangle(Buffer(RF_TRIANGLES | RF_GOURAUD, nullptr, nullptr, 0x03), 10, 10, 20, 20, 1, 0xFFFFFFFF);
  Draw(0);
  std::vector<sDrawnCall> draws = sReplayDraws();
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].states.Render(D3DRS_ZBIAS), 5u);
  EXPECT_EQ(draws[0].states.Render(D3DRS_CULLMODE), u32(D3DCULL_NONE));
  EXPECT_EQ(draws[0].states.Render(D3DRS_SHADEMODE), u32(D3DSHADE_FLAT));
  EXPECT_EQ(draws[1].states.Render(D3DRS_ZBIAS), 3u);
  EXPECT_EQ(draws[1].states.Render(D3DRS_CULLMODE), u32(D3DCULL_CCW));
  EXPECT_EQ(draws[1].states.Render(D3DRS_SHADEMODE), u32(D3DSHADE_GOURAUD));
  // Untextured: the vertex colour and alpha pass unchanged.
  const sDeviceSnapshot& s = draws[0].states;
  for (u32 arg : {D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2})
    EXPECT_EQ(s.Stage(0, arg), u32(D3DTA_DIFFUSE));
  EXPECT_EQ(s.Stage(0, D3DTSS_COLOROP), u32(D3DTOP_DISABLE));
  EXPECT_EQ(s.Stage(0, D3DTSS_ALPHAOP), u32(D3DTOP_DISABLE));
  EXPECT_EQ(draws[0].call.a, u32(D3DPT_TRIANGLELIST));
  // Each indexed draw hands over all the pool's vertices, here two triangles of three, and picks
  // its own by index. Hence 6 vertices but only 3 indices.
  EXPECT_EQ(draws[0].call.b, 6u);   // the whole pool
  EXPECT_EQ(draws[0].call.c, 3u);
}

// Bits 0x40 and 0x80 each turn repeating on, and 0x80 also sets the wrap state to 3, which is both
// directions. Bits 0x10 and 0x20 then mirror u and v. So 0x90 gives wrap 3, u mirrored and v
// repeated. With neither repeat bit (0x30) or with both (0xC0, 0xF0) the texture is clamped.
TEST_F(DrawStates, AddressingByTextureFlags)
{
  struct Case {
    u32 flags, wrap, u, v;
  } cases[] = {
    {0x00, 0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP},  {0x40, 0, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP},
    {0x50, 0, D3DTADDRESS_MIRROR, D3DTADDRESS_WRAP},  {0x60, 0, D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR},
    {0x70, 0, D3DTADDRESS_MIRROR, D3DTADDRESS_MIRROR}, {0x80, 3, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP},
    {0x90, 3, D3DTADDRESS_MIRROR, D3DTADDRESS_WRAP},  {0xA0, 3, D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR},
    {0xB0, 3, D3DTADDRESS_MIRROR, D3DTADDRESS_MIRROR}, {0xC0, 0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP},
    {0xF0, 0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP},  {0x30, 0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP},
  };
  // Each texture on both stages: the second stage uses the first case's texture.
  sTexture* plain = gEngine.AddTexture(1000, 0);
  std::vector<sTexture*> textures;
  for (const Case& c : cases)
    textures.push_back(gEngine.AddTexture(2000 + c.flags, c.flags));
  // Every texture is drawn first alone on stage 0 and then on stage 1 behind the plain one, so
  // case i gives draws 2 x i and 2 x i + 1.
  for (sTexture* t : textures) {
    Triangle(Buffer(RF_TRIANGLES, t), 10, 10, 20, 20, 1, 0xFFFFFFFF);
    Triangle(Buffer(RF_TRIANGLES, plain, t), 10, 10, 20, 20, 1, 0xFFFFFFFF);
  }
  Draw(0);
  std::vector<sDrawnCall> draws = sReplayDraws();
  ASSERT_EQ(draws.size(), 2 * std::size(cases));
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
    const sDeviceSnapshot& first = draws[2 * i].states;
    EXPECT_EQ(first.Render(D3DRS_WRAP0), c.wrap);
    EXPECT_EQ(first.Stage(0, D3DTSS_ADDRESSU), c.u);
    EXPECT_EQ(first.Stage(0, D3DTSS_ADDRESSV), c.v);
    const sDeviceSnapshot& second = draws[2 * i + 1].states;
    EXPECT_EQ(second.Render(D3DRS_WRAP1), c.wrap);
    EXPECT_EQ(second.Stage(1, D3DTSS_ADDRESSU), c.u);
    EXPECT_EQ(second.Stage(1, D3DTSS_ADDRESSV), c.v);
    // The plain texture on stage 0 has no wrap, so the 3 that the draw before may have set must be
    // cleared again.
    EXPECT_EQ(second.Render(D3DRS_WRAP0), 0u);
  }
}

// The two stages are filtered on their own: RF_LINEAR and RF_NOMIP act on stage 0, RF_LINEAR2 and
// RF_NOMIP2 on stage 1. Where mips are allowed, FEATURE_MIPFILTER chooses linear over point
// between levels; where they are not, the feature makes no difference.
TEST_F(DrawStates, StagesFiltersAndMipsByFlagsAndFeatures)
{
  sTexture* a = gEngine.AddTexture(1, 0);
  sTexture* b = gEngine.AddTexture(2, 0);
  struct Case {
    u32 flags;
    u32 features;
    u32 filter0, mip0, filter1, mip1, alphaOp;
  } cases[] = {
    {0, FEATURE_MIPFILTER, D3DTFG_POINT, D3DTFP_LINEAR, D3DTFG_POINT, D3DTFP_LINEAR, D3DTOP_MODULATE},
    {0, 0, D3DTFG_POINT, D3DTFP_POINT, D3DTFG_POINT, D3DTFP_POINT, D3DTOP_MODULATE},
    {RF_LINEAR | RF_NOMIP2, FEATURE_MIPFILTER, D3DTFG_LINEAR, D3DTFP_LINEAR, D3DTFG_POINT, D3DTFP_NONE,
     D3DTOP_MODULATE},
    {RF_LINEAR2 | RF_NOMIP | RF_GOURAUD, 0, D3DTFG_POINT, D3DTFP_NONE, D3DTFG_LINEAR, D3DTFP_POINT,
     D3DTOP_SELECTARG1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
    // Empties the buffers of the round before, which would otherwise be drawn again and break the
    // count of one.
    BeginBuffers();
    gOptions.featureBits = c.features;
    gOptions.featureMask = 0xFFFFFFFF;
    Triangle(Buffer(RF_TRIANGLES | c.flags, a, b), 10, 10, 20, 20, 1, 0xFFFFFFFF);
    Draw(0);
    std::vector<sDrawnCall> draws = sReplayDraws();
    ASSERT_EQ(draws.size(), 1u);
    const sDeviceSnapshot& s = draws[0].states;
    EXPECT_EQ(s.Stage(0, D3DTSS_MAGFILTER), c.filter0);
    // One column serves both filters, because Direct3D 7 gives the point and linear values the
    // same numbers for magnifying and minifying.
    EXPECT_EQ(s.Stage(0, D3DTSS_MINFILTER), c.filter0);
    EXPECT_EQ(s.Stage(0, D3DTSS_MIPFILTER), c.mip0);
    EXPECT_EQ(s.Stage(1, D3DTSS_MAGFILTER), c.filter1);
    EXPECT_EQ(s.Stage(1, D3DTSS_MINFILTER), c.filter1);
    EXPECT_EQ(s.Stage(1, D3DTSS_MIPFILTER), c.mip1);
    EXPECT_EQ(s.Stage(0, D3DTSS_COLOROP), u32(D3DTOP_MODULATE));
    EXPECT_EQ(s.Stage(0, D3DTSS_COLORARG1), u32(D3DTA_TEXTURE));
    EXPECT_EQ(s.Stage(0, D3DTSS_COLORARG2), u32(D3DTA_DIFFUSE));
    EXPECT_EQ(s.Stage(0, D3DTSS_ALPHAOP), c.alphaOp);
    // The second texture is added to the result of the first, and stage 2 is switched off to end
    // the chain.
    EXPECT_EQ(s.Stage(1, D3DTSS_COLOROP), u32(D3DTOP_ADD));
    EXPECT_EQ(s.Stage(1, D3DTSS_COLORARG1), u32(D3DTA_TEXTURE));
    EXPECT_EQ(s.Stage(1, D3DTSS_COLORARG2), u32(D3DTA_CURRENT));
    EXPECT_EQ(s.Stage(1, D3DTSS_ALPHAOP), u32(D3DTOP_DISABLE));
    EXPECT_EQ(s.Stage(2, D3DTSS_COLOROP), u32(D3DTOP_DISABLE));
  }
}

// A keyed texture can be cut out by the alpha test or by the device's colour key. The alpha test
// wins when both features are there; with neither, the buffer is left out.
TEST_F(DrawStates, ColourKeyByFeatures)
{
  sTexture* keyed = gEngine.AddTexture(1, TEX_COLOURKEY);
  sTexture* plain = gEngine.AddTexture(2, 0);
  struct Case {
    u32 features;
    size_t draws;              // keyed buffer first, then the plain one
    u32 keyedTest, keyedRef, plainTest;
    u32 keyedColorKey, plainColorKey;
  } cases[] = {
    {FEATURE_ALPHATEST | FEATURE_COLORKEY, 2, 1, 0x80, 0, 0xDEAD, 0xDEAD},
    {FEATURE_COLORKEY, 2, 0, 0xDEAD, 0, 1, 0},
    {0, 1, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "features " << c.features);
    sD3DRecord(false);
    BeginBuffers();
    // A bit outside the mask counts for nothing.
    gOptions.featureBits = c.features | (c.features ? 0u : u32(FEATURE_ALPHATEST));
    gOptions.featureMask = c.features ? 0xFFFFFFFF : ~u32(FEATURE_ALPHATEST);
    Triangle(Buffer(RF_TRIANGLES, keyed), 10, 10, 20, 20, 1, 0xFFFFFFFF);
    Triangle(Buffer(RF_TRIANGLES, plain), 10, 10, 20, 20, 1, 0xFFFFFFFF);
    Draw(0);
    std::vector<sDrawnCall> draws = sReplayDraws();
    ASSERT_EQ(draws.size(), c.draws);
    if (c.draws == 1) {
      // Neither way to key: the keyed buffer is not drawn.
      EXPECT_EQ(draws[0].states.texture[0], nullptr);
      continue;
    }
    EXPECT_EQ(draws[0].states.Render(D3DRS_ALPHATESTENABLE), c.keyedTest);
    if (c.keyedRef != 0xDEAD) {
      EXPECT_EQ(draws[0].states.Render(D3DRS_ALPHAREF), c.keyedRef);
    }
    EXPECT_EQ(draws[1].states.Render(D3DRS_ALPHATESTENABLE), c.plainTest);
    EXPECT_EQ(draws[0].states.Render(D3DRS_COLORKEYENABLE), c.keyedColorKey);
    EXPECT_EQ(draws[1].states.Render(D3DRS_COLORKEYENABLE), c.plainColorKey);
  }
}

// The sort keys 1 to 4 fix the order of the four buffers, since each check depends on what the
// buffer before it left behind.
TEST_F(DrawStates, StatesCarryOverBetweenBuffers)
{
  // A keyed texture raises ALPHAREF to 0x80; the opaque textured buffer after
  // it names no alpha state and keeps it; a painted line buffer turns fog on
  // and restores the view's byte; flat triangles switch fog off.
  gOptions.featureBits = FEATURE_ALPHATEST;
  gOptions.featureMask = 0xFFFFFFFF;
  gViews[0].fogEnable = 1;
  gEngine.lineColor = 0xFF00FF00;
  sTexture* keyed = gEngine.AddTexture(1, TEX_COLOURKEY | 0x40);
  sTexture* plain = gEngine.AddTexture(2, 0);
  Triangle(Buffer(RF_TRIANGLES, keyed, nullptr, 0, 1), 10, 10, 20, 20, 1, 0xFFFFFFFF);
  Triangle(Buffer(RF_TRIANGLES, plain, nullptr, 0, 2), 10, 10, 20, 20, 1, 0xFFFFFFFF);
  u16 a = Vertex(1, 1, 1), b = Vertex(30, 1, 1);
  Put(Buffer(RF_LINELIST | RF_LINEAR, nullptr, nullptr, 0, 3), {a, b});
  Triangle(Buffer(RF_FLAT_TRIANGLES | RF_BLEND_ADD, nullptr, nullptr, 0, 4), 10, 10, 20, 20, 1, 0xFFFFFFFF);
  Draw(0);
  std::vector<sDrawnCall> d = sReplayDraws();
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[0].states.Render(D3DRS_ALPHAREF), 0x80u);
  EXPECT_EQ(d[1].states.Render(D3DRS_ALPHATESTENABLE), 0u);   // by the blend table
  // The old reference value does no harm here, because the alpha test itself is off for this
  // buffer.
  EXPECT_EQ(d[1].states.Render(D3DRS_ALPHAREF), 0x80u);
  EXPECT_EQ(d[1].states.Render(D3DRS_WRAP0), 0u);
  // The painted lines: fog over the whole range in lineColor, no depth.
  const sDeviceSnapshot& l = d[2].states;
  EXPECT_EQ(d[2].call.a, u32(D3DPT_LINELIST));
  EXPECT_EQ(l.Render(D3DRS_FOGENABLE), 1u);
  EXPECT_EQ(l.Render(D3DRS_FOGTABLEMODE), u32(D3DFOG_LINEAR));
  EXPECT_EQ(l.Render(D3DRS_FOGCOLOR), 0xFF00FF00u);
  EXPECT_EQ(l.Render(D3DRS_FOGSTART), sD3DFloatBits(0.0f));
  EXPECT_EQ(l.Render(D3DRS_FOGEND), sD3DFloatBits(0.0f));
  EXPECT_EQ(l.Render(D3DRS_ZENABLE), 0u);
  // Untextured lines bring back the alpha test's own reference of 4 in place of the keyed
  // texture's 0x80.
  EXPECT_EQ(l.Render(D3DRS_ALPHAREF), 4u);
  EXPECT_EQ(l.texture[0], nullptr);
  // Flat triangles override the blend table: opaque, depth written, fog off.
  const sDeviceSnapshot& f = d[3].states;
  EXPECT_EQ(f.Render(D3DRS_FOGENABLE), 0u);
  EXPECT_EQ(f.Render(D3DRS_ZENABLE), 1u);   // restored after the lines
  // The buffer asks for RF_BLEND_ADD, yet the primitive type takes precedence and it is drawn
  // opaque.
  EXPECT_EQ(f.Render(D3DRS_ALPHABLENDENABLE), 0u);
  EXPECT_EQ(f.Render(D3DRS_DESTBLEND), u32(D3DBLEND_ZERO));
  EXPECT_EQ(f.Render(D3DRS_ZWRITEENABLE), 1u);
  EXPECT_EQ(f.Render(D3DRS_ALPHATESTENABLE), 0u);
  EXPECT_EQ(f.Render(D3DRS_SHADEMODE), u32(D3DSHADE_FLAT));
  // Stage 0 keeps what the textured buffer set.
  EXPECT_EQ(f.Stage(0, D3DTSS_COLOROP), u32(D3DTOP_MODULATE));
}

// Up to 32766 vertices a buffer goes out as one indexed draw. From 32767 on, each triangle or line
// is sent by itself with its own copied vertices.
TEST_F(DrawStates, PoolsOf32767VerticesDrawPrimitiveByPrimitive)
{
  i32 tri = Buffer(RF_TRIANGLES);
  i32 line = Buffer(RF_LINELIST);
  Triangle(tri, 10, 10, 20, 20, 1, 0xFFFFFFFF);
  Triangle(tri, 30, 10, 40, 20, 1, 0xFFFFFFFF);
  Put(line, {0, 1, 1, 2});
  // Only the count is raised. The indices still point at the six real vertices at the start of the
  // pool, so the rest are never looked at by this test.
  gEngine.vertexCount = 32766;
  Draw(0);
  EXPECT_EQ(sCountCalls(D3DCALL_DRAWINDEXED), 2);
  EXPECT_EQ(sCountCalls(D3DCALL_DRAW), 0);
  EXPECT_EQ(gEngine.triangleStat, 2);   // the buffer's triangles, not the pool's
  // Starts the count again so that the fallback's total can be checked by itself. Lines do not add
  // to it: it stays at 2 although two lines are drawn as well.
  gEngine.triangleStat = 0;
  gEngine.vertexCount = 32767;
  Draw(0);
  EXPECT_EQ(sCountCalls(D3DCALL_DRAWINDEXED), 0);
  std::vector<sDrawnCall> d = sReplayDraws();
  // Two triangles and then two lines, each a draw of its own; the indexed path needed one draw per
  // buffer.
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[0].call.a, u32(D3DPT_TRIANGLELIST));
  ASSERT_EQ(d[1].call.vertices.size(), 3u);
  EXPECT_EQ(d[1].call.vertices[0].x, 30.0f);
  EXPECT_EQ(d[2].call.a, u32(D3DPT_LINELIST));
  // The second line uses indices 1 and 2, so its last vertex is a copy of pool vertex 2.
  ASSERT_EQ(d[3].call.vertices.size(), 2u);
  EXPECT_EQ(d[3].call.vertices[1].x, gEngine.pool[2].x);
  EXPECT_EQ(gEngine.triangleStat, 2);
}

// In this mode a vertex colour names a model. Blended triangles and lines are counted by the
// engine and not drawn, while opaque triangles are drawn flat in their index colour and not
// counted here.
TEST_F(DrawStates, VisibilityModeCountsBlendedTrianglesAndDrawsTheRestFlat)
{
  gEngine.visibilityRender = 1;
  sTexture* t = gEngine.AddTexture(1, 0);
  // Model 0x123 in its index colour, and a colour naming index 0x400 (counted nowhere).
  u32 model = 0xFF000000 | 0x18 << 16 | 0x28 << 8 | 0x38;
  u32 beyond = 0xFF000000 | 0x48 << 16 | 0x08 << 8 | 0x08;
  i32 blended = Buffer(RF_TRIANGLES | RF_BLEND_ADD, nullptr, nullptr, 0, 1);
  Triangle(blended, 10, 10, 20, 20, 1, model);
  Triangle(blended, 10, 10, 20, 20, 1, model);
  Triangle(blended, 10, 10, 20, 20, 1, beyond);
  Triangle(Buffer(RF_TRIANGLES | RF_LINEAR, t, nullptr, 0x21, 2), 10, 10, 20, 20, 1, model);
  // Vertex 0 belongs to the first blended triangle, so this line counts for model 0x123 too.
  Put(Buffer(RF_LINELIST, nullptr, nullptr, 0, 3), {0, 1});
  gEngine.fadeColor = 0x80FFFFFF;
  Draw(0);
  EXPECT_EQ(gEngine.visibilityCounts[0x123], 3);   // two blended triangles and the line
  for (i32 m = 0; m < MAX_MODELS; m++)
    if (m != 0x123) {
      EXPECT_EQ(gEngine.visibilityCounts[m], 0) << m;
    }
  std::vector<sDrawnCall> d = sReplayDraws();
  // What is left is the opaque triangle, which loses its texture but keeps the bias of 1 and the
  // missing culling from its extra flags 0x21.
  ASSERT_EQ(d.size(), 1u);   // no blended triangles, no lines, no fade
  const sDeviceSnapshot& s = d[0].states;
  EXPECT_EQ(s.texture[0], nullptr);
  EXPECT_EQ(s.Render(D3DRS_SHADEMODE), u32(D3DSHADE_FLAT));
  EXPECT_EQ(s.Render(D3DRS_ALPHABLENDENABLE), 0u);
  EXPECT_EQ(s.Render(D3DRS_ZBIAS), 1u);
  EXPECT_EQ(s.Render(D3DRS_CULLMODE), u32(D3DCULL_NONE));
}

// Lines are drawn over everything, so a model whose lines alone are in view
// is seen: each line counts once for the model of its first vertex, as a
// blended triangle does, and nothing is drawn.
TEST_F(DrawStates, VisibilityModeCountsLinesByTheirFirstVertexAndDrawsNone)
{
  gEngine.visibilityRender = 1;
  gEngine.lineColor = 0xFF00FF00;
  gViews[0].clearColor = 0xFF000000;
  // Packs an index as above: 0x045 becomes 0xFF084858.
  auto indexColour = [](u32 m) {
    return 0xFF000000 | ((m >> 8 & 0xF) << 4 | 8) << 16 | ((m >> 4 & 0xF) << 4 | 8) << 8 | ((m & 0xF) << 4 | 8);
  };
  u16 a0 = Vertex(10, 20, 1, indexColour(0x123)), a1 = Vertex(200, 20, 1, indexColour(0x123));
  u16 b0 = Vertex(10, 40, 1, indexColour(0x045)), b1 = Vertex(200, 40, 1, indexColour(0x045));
  u16 beyond = Vertex(10, 60, 1, indexColour(0x400));
  // Painted lines: one per model, one whose first vertex names model 0x045,
  // one naming an index past the counters, one from outside the pool.
  Put(Buffer(RF_LINELIST | RF_LINEAR, nullptr, nullptr, 0, 1), {a0, a1, b0, b1, b0, a1, beyond, a1, 900, a1});
  // This line brings 0x123 to two.
  Put(Buffer(RF_LINELIST, nullptr, nullptr, 0, 2), {a1, a0});   // vertex-coloured
  Draw(0);
  EXPECT_EQ(gEngine.visibilityCounts[0x123], 2);
  EXPECT_EQ(gEngine.visibilityCounts[0x045], 2);
  for (i32 m = 0; m < MAX_MODELS; m++)
    if (m != 0x123 && m != 0x045) {
      EXPECT_EQ(gEngine.visibilityCounts[m], 0) << m;
    }
  EXPECT_TRUE(sReplayDraws().empty());
  // The three rows where the lines would lie still show the clear colour.
  for (i32 y : {20, 40, 60})
    EXPECT_EQ(Pixel(100, y), 0xFF000000u) << y;
}

TEST_F(DrawStates, TexturesBindTheirPagesSurfaceRestoredWhenLost)
{
  sTexture* t = gEngine.AddTexture(1, 0);
  sTexture* t2 = gEngine.AddTexture(2, 0);
  sResetLog();   // registration's picture lookups
  sDDSurfaceDesc desc = {};
  desc.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  desc.width = desc.height = 8;
  desc.caps = DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY;
  desc.pixelFormat = sD3DFormatARGB8888();
  sDDSurface* surface = nullptr;
  ASSERT_EQ(gDisplay.directDraw->CreateSurface(&desc, &surface, nullptr), DD_OK);
  // The page lives on this test's stack and is only lent to the texture, so the pointer is taken
  // back at the end, before the page goes and the engine is released.
  sTexturePage page = {};
  page.surface = surface;
  t->page = &page;
  Triangle(Buffer(RF_TRIANGLES, t, t2), 10, 10, 20, 20, 1, 0xFFFFFFFF);   // the second has no page
  Triangle(Buffer(RF_TRIANGLES, nullptr, t), 10, 10, 20, 20, 1, 0xFFFFFFFF);   // a second without a first
  // Every surface is lost at once. The back buffer and depth buffer are restored by hand, which
  // leaves the texture's surface as the one the engine must restore while drawing.
  sDDTestLoseSurfaces();   // the render target is given back at once
  gDisplay.backBuffer->Restore();
  gDisplay.zBuffer->Restore();
  Draw(0);
  std::vector<sDrawnCall> d = sReplayDraws();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].states.texture[0], surface);
  EXPECT_EQ(d[0].states.texture[1], nullptr);
  EXPECT_EQ(d[1].states.texture[0], nullptr);
  // A second texture without a first is not bound, even though it has a page.
  EXPECT_EQ(d[1].states.texture[1], nullptr);
  EXPECT_EQ(surface->IsLost(), DD_OK);
  // One message only: the surface is restored once, at its single use.
  EXPECT_EQ(Log(), "\nrestore!\n");
  t->page = nullptr;
  surface->Release();
}

TEST_F(DrawStates, FailedBeginSceneDrawsNothingButLogs)
{
  Triangle(Buffer(RF_TRIANGLES), 10, 10, 20, 20, 1, 0xFFFFFFFF);
  // An opaque fade would add a quad of its own, so the empty record shows that the fade is skipped
  // along with the buffers.
  gEngine.fadeColor = 0xFF000000;
  sD3DTest().failBeginScene = 1;
  Draw(0);
  EXPECT_EQ(sReplayDraws().size(), 0u);
  // A scene that did not begin must not be ended either.
  EXPECT_EQ(sCountCalls(D3DCALL_ENDSCENE), 0);
  EXPECT_EQ(Log(), "beginscene failed (1)\n");
}

TEST_F(DrawStates, UnknownPrimitiveIsAnAssertion)
{
  // The bits 0x7000 name no primitive type that the drawing knows.
  Triangle(Buffer(0x7000), 10, 10, 20, 20, 1, 0xFFFFFFFF);
  gEngine.SortIndexBuffers();
  // Calls DrawHardware directly, so sorting has to be done first, as Draw would do it.
  EXPECT_EXIT(gEngine.DrawHardware(0), ExitedWithCode(1), "Assertion in line 912, file enghard");
}

}  // namespace
