// The rasteriser through the device: fill rule, culling, shading, depth,
// blending, tests, textures, render targets, clipping and determinism.
#include <cmath>
#include <cstring>
#include <random>

#include "base/log.h"
#include "tests/platform/d3d_fixture.h"

namespace {

// Multiplies two channels as fractions of 255 and rounds to nearest: 192 * 128 / 255 = 96.4 gives
// 96. A tie cannot occur, because 255 is odd.
uint32_t Mul8(uint32_t a, uint32_t b)
{
  return uint32_t(std::lround(double(a) * double(b) / 255.0));
}

uint32_t Ch(uint32_t c, int s)
{
  return (c >> s) & 0xFF;
}

class RasterTest : public sDeviceTest {};

TEST_F(RasterTest, TopLeftRuleDrawsEdgePixelsOfTopAndLeftEdgesOnly)
{
  Tri(sV(0, 0), sV(4, 0), sV(0, 4));
  // Centres with x + y = 4 lie on the right-hand edge and are left out.
  EXPECT_EQ(Count(0xFFFFFFFF), 10u);
  // Pixel centres lie on whole coordinates, so the rows hold 4, 3, 2 and 1 pixels, ten in all.
  // Pixels (4, 0) and (2, 2) sit on x + y = 4 and stay black.
  EXPECT_EQ(Px(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(Px(3, 0), 0xFFFFFFFFu);
  EXPECT_EQ(Px(4, 0), 0xFF000000u);
  EXPECT_EQ(Px(2, 2), 0xFF000000u);
}

TEST_F(RasterTest, MeshCoversEveryPixelExactlyOnce)
{
  // A fan and a grid of odd shared vertices over 0..16 x 0..16, drawn
  // additively: any gap shows black, any double blend shows 0x20.
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  // With both factors one, the black target turns to 0xFF101010 after one cover; alpha is already
  // 0xFF and saturates.
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  dev->SetRenderState(D3DRS_ZENABLE, 0);
  std::vector<sD3DTLVertex> v;
  const float g[5] = {0.0f, 3.3f, 8.0f, 11.7f, 16.0f};
  for (int j = 0; j < 5; j++)
    for (int i = 0; i < 5; i++) {
      float x = g[i], y = g[j];
      // Only inner vertices move, by less than 0.8 on each axis, so the outline stays exactly
      // 0..16 and no cell of the grid, at least 3.3 wide before the shift, folds over.
      if (i > 0 && i < 4 && j > 0 && j < 4) {
        x += 0.37f * float((i * 7 + j * 3) % 5) - 0.7f;
        y += 0.29f * float((i * 3 + j * 5) % 5) - 0.6f;
      }
      v.push_back(sV(x, y, 0x10101010));
    }
  std::vector<uint16_t> idx;
  for (int j = 0; j < 4; j++)
    for (int i = 0; i < 4; i++) {
      // a is the cell's top left vertex in rows of five, a + 1 its right neighbour and a + 5 the
      // one below. Alternate cells are split along a to a + 6 and along a + 1 to a + 5, so the
      // diagonals slope both ways. Cell 0 gives 0, 1, 5 and 1, 6, 5.
      uint16_t a = uint16_t(j * 5 + i);
      if ((i + j) & 1)
        idx.insert(idx.end(), {a, uint16_t(a + 1), uint16_t(a + 6), a, uint16_t(a + 6), uint16_t(a + 5)});
      else
        idx.insert(idx.end(), {a, uint16_t(a + 1), uint16_t(a + 5), uint16_t(a + 1), uint16_t(a + 6), uint16_t(a + 5)});
    }
  dev->BeginScene();
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX2, v.data(), uint32_t(v.size()), idx.data(),
                                      uint32_t(idx.size()), 0),
            D3D_OK);
  dev->EndScene();
  EXPECT_EQ(Count(0xFF101010), 256u);
}

TEST_F(RasterTest, CullModesJudgeWindingOnScreenWithYDown)
{
  struct Case {
    uint32_t cull;
    bool clockwiseDrawn, counterDrawn;
  } cases[] = {{D3DCULL_NONE, true, true}, {D3DCULL_CCW, true, false}, {D3DCULL_CW, false, true}};
  for (const Case& c : cases) {
    // Only the colour is cleared. The depth left by an earlier triangle is also 0.5, which
    // GREATEREQUAL lets through, so culling alone decides what is drawn.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 0, 0);
    dev->SetRenderState(D3DRS_CULLMODE, c.cull);
    Tri(sV(0, 0), sV(8, 0), sV(0, 8));          // clockwise as seen
    EXPECT_EQ(Px(1, 1) == 0xFFFFFFFF, c.clockwiseDrawn) << c.cull;
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 0, 0);
    Tri(sV(0, 0), sV(0, 8), sV(8, 0));          // counter-clockwise
    EXPECT_EQ(Px(1, 1) == 0xFFFFFFFF, c.counterDrawn) << c.cull;
  }
}

TEST_F(RasterTest, FlatTakesTheFirstVertexGouraudInterpolates)
{
  dev->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  Tri(sV(0, 0, 0xFFFF0000), sV(16, 0, 0xFF00FF00), sV(0, 16, 0xFF0000FF));
  EXPECT_EQ(Px(0, 0), 0xFFFF0000u);
  EXPECT_EQ(Px(10, 2), 0xFFFF0000u);
  EXPECT_EQ(Px(2, 10), 0xFFFF0000u);
  dev->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  Tri(sV(0, 0, 0xFFFF0000), sV(16, 0, 0xFF00FF00), sV(0, 16, 0xFF0000FF));
  EXPECT_EQ(Px(0, 0), 0xFFFF0000u);
  EXPECT_EQ(Px(8, 0), 0xFF808000u);             // halfway along the top edge
  EXPECT_EQ(Px(0, 8), 0xFF800080u);
}

TEST_F(RasterTest, PerspectiveCorrectColourFollowsRhw)
{
  // rhw 1 at the left, 1/3 at the right: the middle of the screen is a
  // quarter of the way in world space, so the colour is 64 not 128.
  sD3DTLVertex v[4] = {sV(0, 0, 0xFF000000, 0.5f, 1.0f), sV(16, 0, 0xFFFFFFFF, 0.5f, 1.0f / 3.0f),
                       sV(0, 16, 0xFF000000, 0.5f, 1.0f), sV(16, 16, 0xFFFFFFFF, 0.5f, 1.0f / 3.0f)};
  dev->BeginScene();
  dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX2, v, 4, 0);
  dev->EndScene();
  // At x = 8 the interpolated 1/w is (1 + 1/3) / 2 = 2/3 and colour/w is (0 + 255/3) / 2 = 42.5;
  // their quotient 63.75 rounds to 64.
  EXPECT_EQ(Ch(Px(8, 8), 0), 64u);
}

TEST_F(RasterTest, ReversedDepthKeepsTheNearerAndZBiasStepsTowardTheViewer)
{
  Quad(0, 0, 16, 16, 0xFFFF0000, 0.8f);          // near
  Quad(0, 0, 16, 16, 0xFF00FF00, 0.2f);          // far: hidden
  EXPECT_EQ(Px(5, 5), 0xFFFF0000u);
  EXPECT_FLOAT_EQ(Depth(5, 5), 0.8f);
  dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER);
  Quad(0, 0, 16, 16, 0xFF0000FF, 0.8f);          // coplanar, no bias: fails GREATER
  EXPECT_EQ(Px(5, 5), 0xFFFF0000u);
  dev->SetRenderState(D3DRS_ZBIAS, 1);
  Quad(0, 0, 16, 16, 0xFF0000FF, 0.8f);          // coplanar decal with bias: drawn
  EXPECT_EQ(Px(5, 5), 0xFF0000FFu);
  EXPECT_GT(Depth(5, 5), 0.8f);
  dev->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  // Bias 2 lifts this quad above the depth stored with bias 1, so it passes GREATER; with writes
  // off, only the colour may change.
  dev->SetRenderState(D3DRS_ZBIAS, 2);
  float before = Depth(5, 5);
  Quad(0, 0, 16, 16, 0xFFFFFFFF, 0.8f);
  EXPECT_EQ(Px(5, 5), 0xFFFFFFFFu);
  EXPECT_EQ(Depth(5, 5), before);
}

TEST_F(RasterTest, BlendModesFollowTheirFactors)
{
  const uint32_t dst = 0xFF204060, src = 0x80C08040;
  struct Case {
    uint32_t sf, df;
  } cases[] = {{D3DBLEND_ONE, D3DBLEND_ZERO}, {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
               {D3DBLEND_ONE, D3DBLEND_ONE}, {D3DBLEND_ONE, D3DBLEND_INVSRCALPHA}, {D3DBLEND_ZERO, D3DBLEND_SRCALPHA}};
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  dev->SetRenderState(D3DRS_ZENABLE, 0);
  for (const Case& c : cases) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, dst, 0, 0);
    dev->SetRenderState(D3DRS_SRCBLEND, c.sf);
    dev->SetRenderState(D3DRS_DESTBLEND, c.df);
    Quad(0, 0, 16, 16, src);
    // Factors are on a 0..255 scale, where 255 stands for one and leaves a channel unchanged in
    // Mul8. None of those used here depends on the channel.
    auto factor = [&](uint32_t f, int s) -> uint32_t {
      switch (f) {
      case D3DBLEND_ZERO: return 0;
      case D3DBLEND_SRCALPHA: return src >> 24;
      case D3DBLEND_INVSRCALPHA: return 255 - (src >> 24);
      default: return 255;
      }
      (void)s;
    };
    // Each product is rounded by itself and the sum clamped. For source alpha over its inverse,
    // red is 192 * 128 / 255 = 96 plus 32 * 127 / 255 = 16, so 0x70. For one plus one, alpha 128 +
    // 255 stops at 255.
    uint32_t want = 0;
    for (int s = 0; s < 32; s += 8)
      want |= std::min<uint32_t>(255, Mul8(Ch(src, s), factor(c.sf, s)) + Mul8(Ch(dst, s), factor(c.df, s))) << s;
    EXPECT_EQ(Px(3, 3), want) << c.sf << "/" << c.df;
  }
}

TEST_F(RasterTest, AlphaTestGreaterRejectsTheReferenceItself)
{
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
  dev->SetRenderState(D3DRS_ALPHAREF, 0x80);
  dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  // An alpha equal to the reference fails GREATER and 0x81, one step above, passes. Blending is
  // off, so the surviving alpha is stored as it is.
  Quad(0, 0, 8, 16, 0x80FFFFFF);
  Quad(8, 0, 16, 16, 0x81FFFFFF);
  EXPECT_EQ(Px(3, 3), 0xFF000000u);
  EXPECT_EQ(Px(12, 3), 0x81FFFFFFu);
}

TEST_F(RasterTest, ColourKeyRemovesKeyedTexelsWithPointAndLinearFilters)
{
  const uint32_t key = 0xFFFF00FF;
  // Left half keyed, right half green.
  sDDSurface* t = Texture(4, 4, false, [&](uint32_t, uint32_t x, uint32_t) { return x < 2 ? key : 0xFF00FF00; });
  sDDColorKey ck = {key, key};
  t->SetColorKey(DDCKEY_SRCBLT, &ck);
  dev->SetRenderState(D3DRS_COLORKEYENABLE, 1);
  for (bool linear : {false, true}) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 0, 0);
    UseTexture(t, linear);
    // Each texel covers four pixels. Wrapping would let the linear filter mix keyed texels of the
    // left edge into the right one.
    dev->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    Quad(0, 0, 16, 16);
    EXPECT_EQ(Px(2, 5), 0xFF000000u) << linear;
    EXPECT_EQ(Px(13, 5), 0xFF00FF00u) << linear;
    // Near the seam the point filter keeps its texel's choice, the linear
    // one drops pixels that are mostly key and darkens the rest.
    if (!linear) {
      // Pixel 7 falls at 1.75 texels, in keyed texel 1; pixel 8 at 2.0, in green texel 2.
      EXPECT_EQ(Px(7, 5), 0xFF000000u);
      EXPECT_EQ(Px(8, 5), 0xFF00FF00u);
    } else {
      EXPECT_EQ(Px(6, 5), 0xFF000000u);
      // Pixel 9 lies at 2.25 texels: three quarters texel 2 and one quarter keyed texel 1, so its
      // green falls short of 0xFF but stays well above 0x40.
      uint32_t seam = Px(9, 5);
      EXPECT_GT(Ch(seam, 8), 0x40u);
      EXPECT_LT(Ch(seam, 8), 0xFFu);
    }
  }
  dev->SetRenderState(D3DRS_COLORKEYENABLE, 0);
  UseTexture(t, false);
  Quad(0, 0, 16, 16);
  EXPECT_EQ(Px(2, 5), 0xFFFF00FFu);             // key off: the magenta shows
  dev->SetTexture(0, nullptr);
  t->Release();
}

TEST_F(RasterTest, FogPaintsEveryPixelWhenStartEqualsEnd)
{
  dev->SetRenderState(D3DRS_FOGENABLE, 1);
  dev->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
  dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF336699);
  // w is 1 here and lies past an end of 0, so the fog is complete. The usual (end - w) / (end -
  // start) has a zero divisor in this case, so the rasteriser has to settle it separately.
  dev->SetRenderState(D3DRS_FOGSTART, sD3DFloatBits(0.0f));
  dev->SetRenderState(D3DRS_FOGEND, sD3DFloatBits(0.0f));
  Quad(0, 0, 16, 16, 0xFFFF0000);
  EXPECT_EQ(Px(4, 4), 0xFF336699u);
  // Halfway: w = 1 between start 0 and end 2.
  dev->SetRenderState(D3DRS_FOGEND, sD3DFloatBits(2.0f));
  dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  Quad(0, 0, 16, 16, 0xFFFF0000);
  // (2 - 1) / (2 - 0) is one half, 128 on the 0..255 scale. Red is then (255 * 128 + 51 * 127 +
  // 127) / 255 = 153, where the added 127 rounds to nearest.
  uint32_t k = 128;
  EXPECT_EQ(Ch(Px(4, 4), 16), (255 * k + 0x33 * (255 - k) + 127) / 255);
  EXPECT_EQ(Ch(Px(4, 4), 0), (0x99 * (255 - k) + 127) / 255);
}

TEST_F(RasterTest, AddressModesWrapMirrorAndClamp)
{
  const uint32_t col[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
  sDDSurface* t = Texture(4, 1, false, [&](uint32_t, uint32_t x, uint32_t) { return col[x]; });
  UseTexture(t);
  struct Case {
    uint32_t mode;
    // Indices into col expected at pixels 9 and 13, which fall on texels 4 and 6 of a texture four
    // wide: wrapping gives 0 and 2, mirroring 3 and 1, clamping 3 and 3.
    int at9, at13;
  } cases[] = {{D3DTADDRESS_WRAP, 0, 2}, {D3DTADDRESS_MIRROR, 3, 1}, {D3DTADDRESS_CLAMP, 3, 3}};
  for (const Case& c : cases) {
    dev->SetTextureStageState(0, D3DTSS_ADDRESSU, c.mode);
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    Quad(0, 0, 16, 16, 0xFFFFFFFF, 0.5f, 2.0f, 1.0f);     // u 0..2: texel floor(x / 2)
    EXPECT_EQ(Px(3, 0), col[1]) << c.mode;
    EXPECT_EQ(Px(9, 0), col[c.at9]) << c.mode;
    EXPECT_EQ(Px(13, 0), col[c.at13]) << c.mode;
  }
  dev->SetTexture(0, nullptr);
  t->Release();
}

TEST_F(RasterTest, WrapStateTakesTheShortWayAcrossTheSeam)
{
  const uint32_t col[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
  sDDSurface* t = Texture(4, 1, false, [&](uint32_t, uint32_t x, uint32_t) { return col[x]; });
  UseTexture(t);
  dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  auto draw = [&] {
    sD3DTLVertex v[4] = {sV(0, 0, 0xFFFFFFFF, 0.5f, 1, 0.9f, 0), sV(16, 0, 0xFFFFFFFF, 0.5f, 1, 0.1f, 0),
                         sV(0, 16, 0xFFFFFFFF, 0.5f, 1, 0.9f, 1), sV(16, 16, 0xFFFFFFFF, 0.5f, 1, 0.1f, 1)};
    dev->BeginScene();
    dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX2, v, 4, 0);
    dev->EndScene();
  };
  draw();                                         // the long way: 0.9 down to 0.1
  // u is 0.9 - 0.8 * 6 / 16 = 0.6 at pixel 6, texel 2, and 0.4 at pixel 10, texel 1.
  EXPECT_EQ(Px(6, 4), col[2]);
  EXPECT_EQ(Px(10, 4), col[1]);
  dev->SetRenderState(D3DRS_WRAP0, D3DWRAP_U);
  draw();                                         // 0.9 up to 1.1
  // Now u is 0.9 + 0.2 * 6 / 16 = 0.975 at pixel 6, texel 3, and 1.025 at pixel 10, which wraps
  // round to texel 0.
  EXPECT_EQ(Px(6, 4), col[3]);
  EXPECT_EQ(Px(10, 4), col[0]);
  dev->SetTexture(0, nullptr);
  t->Release();
}

TEST_F(RasterTest, MipLevelFollowsTheQuadsShrinking)
{
  const uint32_t col[5] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFFFFFF};
  sDDSurface* t = Texture(16, 16, true, [&](uint32_t l, uint32_t, uint32_t) { return col[l]; });
  // The sizes are 16, 8, 4, 2 and 1. Each level has one colour, so a pixel tells which level it
  // was sampled from.
  EXPECT_EQ(t->Levels(), 5u);
  UseTexture(t);
  dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  for (uint32_t mip : {D3DTFP_POINT, D3DTFP_LINEAR}) {
    dev->SetTextureStageState(0, D3DTSS_MIPFILTER, mip);
    for (int level = 0; level < 4; level++) {
      // The whole texture on a quad of 16 >> level pixels steps 2^level texels a pixel, so size 4
      // gives 16 / 4 = 4 and level 2. The level is a whole number, so the linear mip filter also
      // shows one level unmixed.
      float size = float(16 >> level);
      dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 0, 0);
      Quad(0, 0, size, size);
      EXPECT_EQ(Px(0, 0), col[level]) << "mip " << mip << " level " << level;
    }
  }
  dev->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTFP_NONE);
  Quad(0, 0, 2, 2);
  EXPECT_EQ(Px(0, 0), col[0]);
  dev->SetTexture(0, nullptr);
  t->Release();
}

TEST_F(RasterTest, ComplementAddAndASecondStage)
{
  sDDSurface* t = Texture(2, 2, false, [](uint32_t, uint32_t, uint32_t) { return 0xFF303030u; });
  dev->SetTexture(0, t);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TEXTURE | D3DTA_COMPLEMENT);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  Quad(0, 0, 16, 16, 0xFF102030);
  // The complement of 0x30 is 0xCF; added to 0x10, 0x20 and 0x30 it gives 0xDF, 0xEF and 0xFF, the
  // last reaching the limit without passing it.
  EXPECT_EQ(Px(4, 4), 0xFFDFEFFFu);
  // Stage 0 modulates, stage 1 adds its texture to the result; the unbound
  // stage-1 texture reads white, so the sum saturates.
  dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
  dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
  dev->SetTexture(1, t);
  Quad(0, 0, 16, 16, 0xFF808080);
  // 48 * 128 / 255 rounds to 24, and 48 from the second stage makes 72, 0x48.
  uint32_t m = Mul8(0x30, 0x80) + 0x30;
  EXPECT_EQ(Px(4, 4), 0xFF000000u | m << 16 | m << 8 | m);
  dev->SetTexture(1, nullptr);
  Quad(0, 0, 16, 16, 0xFF808080);
  EXPECT_EQ(Px(4, 4), 0xFFFFFFFFu);
  dev->SetTexture(0, nullptr);
  t->Release();
}

TEST_F(RasterTest, RenderToTextureThenSampleIt)
{
  sDDSurface* rt = sMakeSurface(32, 16, DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY, sD3DFormatARGB8888());
  sDDSurface* rz = sMakeSurface(32, 16, DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY, sD3DFormatZ32());
  ASSERT_EQ(rt->AddAttachedSurface(rz), DD_OK);
  ASSERT_EQ(dev->SetRenderTarget(rt, 0), D3D_OK);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 0, 0);
  // No viewport is set after the change of target, yet x 16..31 must be drawn, so SetRenderTarget
  // itself has to make the viewport cover the new surface.
  Quad(16, 0, 32, 16, 0xFFFF0000);
  EXPECT_EQ(sDDReadPixel(rt, 20, 4), 0xFFFF0000u);
  ASSERT_EQ(dev->SetRenderTarget(target, 0), D3D_OK);
  UseTexture(rt);
  dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  Quad(0, 0, 16, 16);                              // the texture squeezed to 16 x 16
  // Pixel 2 samples texel 4, in the cleared blue half, and pixel 12 texel 24, in the red half.
  EXPECT_EQ(Px(2, 2), 0xFF0000FFu);
  EXPECT_EQ(Px(12, 2), 0xFFFF0000u);
  // Drawn again into the texture: the next sampling sees the change.
  dev->SetTexture(0, nullptr);
  dev->SetRenderTarget(rt, 0);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
  Quad(0, 0, 16, 16, 0xFF00FF00);
  dev->SetRenderTarget(target, 0);
  UseTexture(rt);
  Quad(0, 0, 16, 16);
  // Texel 4 was blue at the first sampling, so any copy kept from then would fail here.
  EXPECT_EQ(Px(2, 2), 0xFF00FF00u);
  dev->SetTexture(0, nullptr);
  rt->Release();
  rz->Release();
}

TEST_F(RasterTest, ClippingTrueKeepsToTheViewportFalseToTheTarget)
{
  sD3DViewport vp = {4, 4, 8, 8, 0, 1};
  ASSERT_EQ(dev->SetViewport(&vp), D3D_OK);
  dev->SetRenderState(D3DRS_ZENABLE, 0);
  dev->SetRenderState(D3DRS_CLIPPING, 1);
  // The quad overshoots on every side, so the viewport alone bounds it: 8 x 8 pixels from (4, 4).
  Quad(-100, -100, 100, 100, 0xFFFFFFFF);
  EXPECT_EQ(Count(0xFFFFFFFF), 64u);
  EXPECT_EQ(Px(4, 4), 0xFFFFFFFFu);
  EXPECT_EQ(Px(3, 4), 0xFF000000u);
  dev->SetRenderState(D3DRS_CLIPPING, 0);
  Quad(-1e6f, -1e6f, 1e6f, 1e6f, 0xFF00FF00);
  EXPECT_EQ(Count(0xFF00FF00), W * H);
}

TEST_F(RasterTest, NonFiniteAndFarAwayPrimitivesAreSkipped)
{
  // Each triangle below has one bad vertex: a NaN x, an infinite rhw, an x of 1e9 and an rhw of 0.
  // Tri expects D3D_OK for them, so skipping a primitive is not an error.
  float nan = std::nanf("");
  Tri(sV(nan, 0), sV(16, 0), sV(0, 16));
  Tri(sV(0, 0), sV(16, 0, 0xFFFFFFFF, 0.5f, INFINITY), sV(0, 16));
  Tri(sV(0, 0), sV(1e9f, 0), sV(0, 16));
  Tri(sV(0, 0), sV(16, 0, 0xFFFFFFFF, 0.5f, 0.0f), sV(0, 16));
  EXPECT_EQ(Count(0xFF000000), W * H);
}

TEST_F(RasterTest, IndexedDrawTouchesOnlyNamedVertices)
{
  std::vector<sD3DTLVertex> v(100, sV(std::nanf(""), 0));
  v[10] = sV(0, 0, 0xFFFF0000);
  v[50] = sV(16, 0, 0xFFFF0000);
  v[99] = sV(0, 16, 0xFFFF0000);
  // 100 is the first index past the 100 vertices. Its triangle is dropped while the call succeeds
  // and the other triangle is drawn.
  uint16_t idx[6] = {10, 50, 99, 10, 50, 100};     // the second names a vertex past the end
  dev->BeginScene();
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX2, v.data(), 100, idx, 6, 0), D3D_OK);
  dev->EndScene();
  EXPECT_EQ(Px(2, 2), 0xFFFF0000u);
}

TEST_F(RasterTest, LinesDrawFromTheFirstEndUpToTheSecond)
{
  sD3DTLVertex v[4] = {sV(0, 2, 0xFFFFFFFF), sV(8, 2, 0xFFFFFFFF), sV(3, 4, 0xFFFF0000), sV(3, 12, 0xFFFF0000)};
  dev->BeginScene();
  dev->DrawPrimitive(D3DPT_LINELIST, D3DFVF_TLVERTEX2, v, 4, 0);
  dev->EndScene();
  // The end point is left out: x runs 0..7 on the first line and y 4..11 on the second, so lines
  // laid end to end would not draw a shared pixel twice.
  EXPECT_EQ(Count(0xFFFFFFFF), 8u);
  EXPECT_EQ(Px(0, 2), 0xFFFFFFFFu);
  EXPECT_EQ(Px(8, 2), 0xFF000000u);
  EXPECT_EQ(Count(0xFFFF0000), 8u);
  EXPECT_EQ(Px(3, 11), 0xFFFF0000u);
}

TEST_F(RasterTest, SlantedLinesRoundTheMinorCoordinateToTheNearestCentre)
{
  // pixels lists the whole expected set in drawing order. In the first row y at x = 1 is 0.75 and
  // rounds to 1, and at x = 3 it is 1.75 and rounds to 2. In the last row the line is steep, so y
  // steps and x is rounded: at y = 9 x is 2.65, giving 3, and at y = 8 it is 2.45, giving 2.
  struct Case {
    float x0, y0, x1, y1;
    std::vector<std::pair<uint32_t, uint32_t>> pixels;
  } cases[] = {
      {0.5f, 0.5f, 8.5f, 4.5f, {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}, {7, 4}, {8, 4}}},
      {8.5f, 4.5f, 0.5f, 0.5f, {{8, 4}, {7, 4}, {6, 3}, {5, 3}, {4, 2}, {3, 2}, {2, 1}, {1, 1}}},
      {0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}}},       // halves round up
      {3.25f, 12, 1.25f, 2, {{3, 12}, {3, 11}, {3, 10}, {3, 9}, {2, 8}, {2, 7}, {2, 6}, {2, 5}, {2, 4}, {1, 3}}},
  };
  dev->SetRenderState(D3DRS_ZENABLE, 0);
  for (const Case& c : cases) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 0, 0);
    sD3DTLVertex v[2] = {sV(c.x0, c.y0), sV(c.x1, c.y1)};
    dev->BeginScene();
    dev->DrawPrimitive(D3DPT_LINELIST, D3DFVF_TLVERTEX2, v, 2, 0);
    dev->EndScene();
    // The count together with the listed pixels pins the exact set: a pixel drawn anywhere else
    // would raise it.
    EXPECT_EQ(Count(0xFFFFFFFF), c.pixels.size()) << c.x0 << "," << c.y0;
    for (const auto& p : c.pixels)
      EXPECT_EQ(Px(p.first, p.second), 0xFFFFFFFFu) << c.x0 << "," << c.y0 << " at " << p.first << "," << p.second;
  }
}

TEST_F(RasterTest, Rgb565TargetWritesRoundedChannels)
{
  Make(8, 8, sD3DFormatRGB565());
  Quad(0, 0, 8, 8, 0xFF804020);
  sDDSurfaceDesc d;
  ASSERT_EQ(target->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
  uint16_t p = *static_cast<uint16_t*>(d.surface);
  target->Unlock(nullptr);
  // The rounded values are 16, 16 and 4, packed as 0x8204; cutting the fraction off instead would
  // give 15, 15 and 3.
  EXPECT_EQ(p, uint16_t(((0x80 * 31 + 127) / 255) << 11 | ((0x40 * 63 + 127) / 255) << 5 | (0x20 * 31 + 127) / 255));
}

// What a busy frame varies: the target, the texture and the per-pixel states,
// so that every AVX2 program and the general pipeline draw it.
struct BusyCase {
  const char* name;
  sDDPixelFormat format;
  uint32_t texW, texH;
  bool mips, linear;
  uint32_t address;
  bool alphaTest, fog;
  // The members from here on have defaults. Rows are positional, so to change one of them a row
  // must also spell out those before it.
  uint32_t width = 64, height = 64;     // the target
  // Taken off all four sides: 64 x 64 with 5 leaves a 54 x 54 viewport at (5, 5).
  uint32_t inset = 0;                   // the viewport's margin (its top off the bins' rows)
  uint32_t zFunc = D3DCMP_GREATEREQUAL;
  bool zWrite = true;
  bool pointSecond = false;             // the second stage point-filtered whatever the first does
  bool zTest = true;
};

sDDPixelFormat XRGB8888()
{
  sDDPixelFormat f = sD3DFormatARGB8888();
  f.flags &= ~uint32_t(DDPF_ALPHAPIXELS);
  f.aMask = 0;
  return f;
}

// Small primitives around random centres: n triangles of up to size pixels
// a side, or lines of up to size pixels each way (every direction, across
// the bins' rows).
std::vector<sD3DTLVertex> SmallPrimitives(std::mt19937& rng, const BusyCase& c, int n, float size, bool lines)
{
  // Centres may lie up to 4 pixels outside the target, so some primitives cross its edges or miss
  // it.
  std::uniform_real_distribution<float> px(-4.0f, float(c.width) + 4.0f), py(-4.0f, float(c.height) + 4.0f);
  std::uniform_real_distribution<float> d(-size, size), uv(-1.0f, 2.0f), q(0.1f, 1.0f);
  std::vector<sD3DTLVertex> v;
  for (int i = 0; i < n; i++) {
    float x = px(rng), y = py(rng);
    for (int k = 0; k < (lines ? 2 : 3); k++) {
      // The first vertex is the centre itself and the others are offset from it. The factor is
      // 2^-32 and brings a 32-bit random number into 0..1 as a depth. The compiler chooses the
      // order in which the arguments draw from rng, so the shapes may differ between builds; the
      // tests compare only frames drawn by one build.
      sD3DTLVertex a = sV(k ? x + d(rng) : x, k ? y + d(rng) : y, rng(), rng() * (1.0f / 4294967296.0f), q(rng),
                          uv(rng), uv(rng));
      a.u1 = uv(rng);
      v.push_back(a);
    }
  }
  return v;
}

// A busy frame: textured, filtered, blended and untextured triangles of all
// sizes, then many small ones (short spans), additive lines and textured,
// depth-tested lines, enough of each for the threads to share them.
std::vector<uint32_t> BusyFrame(sDeviceTest& f, sD3DDevice* dev, sDDSurface* tex, const BusyCase& c)
{
  // The seed is fixed, so each call builds the same vertices and two frames differ only if the
  // rasteriser did.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> px(-8.0f, float(c.width) + 8.0f), py(-8.0f, float(c.height) + 8.0f);
  std::uniform_real_distribution<float> uv(-1.0f, 2.0f), q(0.1f, 1.0f);
  std::vector<sD3DTLVertex> v;
  for (int i = 0; i < 1800; i++) {
    sD3DTLVertex a = sV(px(rng), py(rng), rng(), q(rng), q(rng), uv(rng), uv(rng));
    a.u1 = uv(rng);
    v.push_back(a);
  }
  // 1500 triangles make 4500 vertices, two passes of 2250; the 1500 lines below make 3000, two
  // passes of 1500.
  std::vector<sD3DTLVertex> small = SmallPrimitives(rng, c, 1500, 5.0f, false);
  std::vector<sD3DTLVertex> lines = SmallPrimitives(rng, c, 1500, 24.0f, true);
  sD3DViewport view = {c.inset, c.inset, c.width - 2 * c.inset, c.height - 2 * c.inset, 0.0f, 1.0f};
  dev->SetViewport(&view);
  // The Z buffer is cleared to the farthest depth for the function in use, 1 when smaller is
  // nearer and 0 otherwise; with the wrong one almost nothing would pass.
  bool nearerIsLess = c.zFunc == D3DCMP_LESS || c.zFunc == D3DCMP_LESSEQUAL;
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF101010, nearerIsLess ? 1.0f : 0.0f, 0);
  dev->SetRenderState(D3DRS_ZFUNC, c.zFunc);
  dev->SetRenderState(D3DRS_ZENABLE, c.zTest);
  dev->SetRenderState(D3DRS_ZWRITEENABLE, c.zWrite);
  dev->SetTexture(0, tex);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  dev->SetTextureStageState(0, D3DTSS_MAGFILTER, c.linear ? D3DTFG_LINEAR : D3DTFG_POINT);
  dev->SetTextureStageState(0, D3DTSS_MINFILTER, c.linear ? D3DTFN_LINEAR : D3DTFN_POINT);
  dev->SetTextureStageState(0, D3DTSS_MIPFILTER, c.mips ? D3DTFP_LINEAR : D3DTFP_NONE);
  dev->SetTextureStageState(0, D3DTSS_ADDRESSU, c.address);
  dev->SetTextureStageState(0, D3DTSS_ADDRESSV, c.address);
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, c.alphaTest);
  dev->SetRenderState(D3DRS_ALPHAREF, 0x30);
  dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  dev->SetRenderState(D3DRS_FOGENABLE, c.fog);
  dev->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
  // w is 1 / rhw, between 1 and 10 here, so the fog runs from none at 1 to complete from 6 on.
  dev->SetRenderState(D3DRS_FOGSTART, sD3DFloatBits(1.0f));
  dev->SetRenderState(D3DRS_FOGEND, sD3DFloatBits(6.0f));
  dev->BeginScene();
  for (int pass = 0; pass < 16; pass++) {
    // 0 Gouraud, 1 flat, 2 alpha blend, 3 two stages adding a complement, 4
    // untextured Gouraud, 5 untextured flat adding, 6 two stages adding, 7
    // two stages modulating; textured alpha from the texture on odd passes;
    // 8 small Gouraud, 9 small adding, 10 lines adding, 11 lines textured;
    // 12 textured adding, 13 two stages modulating, adding, 14 textured flat
    // adding, 15 untextured alpha blend.
    int look = pass < 8 ? pass : pass == 8 || pass == 11 ? 0 : pass < 12 ? 5 : pass - 4;
    // look equals the pass for passes 0 to 7. Passes 8 and 11 use look 0, 9 and 10 use look 5, and
    // 12 to 15 become looks 8 to 11. A new look has to be considered in each of the conditions
    // that follow.
    bool textured = look < 4 || (look >= 6 && look != 11), second = look == 3 || look == 6 || look == 7 || look == 9;
    bool alphaBlend = look == 2 || look == 11;
    // The factors set below matter only while this is on; looks 0, 1, 4, 6 and 7 overwrite the
    // target.
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, look == 2 || look == 3 || look == 5 || look >= 8);
    dev->SetRenderState(D3DRS_SRCBLEND, alphaBlend ? D3DBLEND_SRCALPHA : D3DBLEND_ONE);
    dev->SetRenderState(D3DRS_DESTBLEND, alphaBlend ? D3DBLEND_INVSRCALPHA : D3DBLEND_ONE);
    dev->SetRenderState(D3DRS_SHADEMODE, look == 1 || look == 5 || look == 10 ? D3DSHADE_FLAT : D3DSHADE_GOURAUD);
    // The texture stays bound in untextured passes too; SELECTARG2 takes the vertex colour and
    // ignores it.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, textured ? D3DTOP_MODULATE : D3DTOP_SELECTARG2);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, textured ? (look & 1 ? D3DTOP_SELECTARG1 : D3DTOP_MODULATE)
                                                          : D3DTOP_SELECTARG2);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(1, D3DTSS_COLOROP,
                              !second ? D3DTOP_DISABLE : look == 7 || look == 9 ? D3DTOP_MODULATE : D3DTOP_ADD);
    dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE | (look == 3 ? uint32_t(D3DTA_COMPLEMENT) : 0u));
    dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    // Look 6 samples both stages at the same coordinates, the other two-stage looks at separate
    // ones, which differ in u only.
    dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, look == 6 ? 0 : 1);
    bool linear1 = c.linear && !c.pointSecond;
    dev->SetTextureStageState(1, D3DTSS_MAGFILTER, linear1 ? D3DTFG_LINEAR : D3DTFG_POINT);
    dev->SetTextureStageState(1, D3DTSS_MINFILTER, linear1 ? D3DTFN_LINEAR : D3DTFN_POINT);
    dev->SetTextureStageState(1, D3DTSS_MIPFILTER, c.mips ? D3DTFP_POINT : D3DTFP_NONE);
    dev->SetTexture(1, second ? tex : nullptr);
    // Passes 0 to 7 take slices 0 to 7 of v and passes 12 to 15 slices 8 to 11, so the last ends
    // at 12 * 150 = 1800, the size of v. Changing a count here means changing the vertex counts
    // above.
    if (pass < 8 || pass >= 12)
      dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX2, v.data() + (pass < 8 ? pass : pass - 4) * 150, 150, 0);
    else if (pass < 10)
      dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX2, small.data() + (pass - 8) * 2250, 2250, 0);
    else
      dev->DrawPrimitive(D3DPT_LINELIST, D3DFVF_TLVERTEX2, lines.data() + (pass - 10) * 1500, 1500, 0);
  }
  dev->EndScene();
  dev->SetTexture(0, nullptr);
  dev->SetTexture(1, nullptr);
  std::vector<uint32_t> frame = sDDReadBack(f.target), depth = sDDReadBack(f.z);
  frame.insert(frame.end(), depth.begin(), depth.end());        // the target's pixels, then the Z buffer's
  return frame;
}

TEST_F(RasterTest, FramesAreIdenticalForAnyThreadCountAndPath)
{
  const BusyCase cases[] = {
      {"argb bilinear mips wrap", sD3DFormatARGB8888(), 32, 32, true, true, D3DTADDRESS_WRAP, false, false},
      {"argb point mirror alpha test", sD3DFormatARGB8888(), 32, 16, true, false, D3DTADDRESS_MIRROR, true, false},
      {"argb bilinear clamp odd size", sD3DFormatARGB8888(), 24, 20, false, true, D3DTADDRESS_CLAMP, false, false},
      {"argb bilinear mirror odd size", sD3DFormatARGB8888(), 12, 10, true, true, D3DTADDRESS_MIRROR, true, false},
      {"rgb565 bilinear mips wrap", sD3DFormatRGB565(), 32, 32, true, true, D3DTADDRESS_WRAP, false, false},
      {"xrgb point wrap odd size", XRGB8888(), 20, 12, false, false, D3DTADDRESS_WRAP, false, false},
      {"argb fogged", sD3DFormatARGB8888(), 32, 32, true, true, D3DTADDRESS_WRAP, false, true},
      // Spans of up to 300 pixels: many runs of eight groups of eight.
      {"argb bilinear mips wide", sD3DFormatARGB8888(), 64, 32, true, true, D3DTADDRESS_WRAP, true, false, 300, 24},
      // Bins counted from a viewport's top that is no multiple of their height.
      {"argb inset viewport tall", sD3DFormatARGB8888(), 32, 32, true, true, D3DTADDRESS_WRAP, false, false, 50, 120, 7},
      {"xrgb inset viewport", XRGB8888(), 32, 32, false, true, D3DTADDRESS_CLAMP, false, false, 64, 64, 5},
      // Programs fixed to a way of sampling or a depth function, and the
      // states just beside them that must not take them.
      {"argb bilinear then point wrap", sD3DFormatARGB8888(), 32, 32, true, true, D3DTADDRESS_WRAP, false, false, 64,
       64, 0, D3DCMP_GREATEREQUAL, true, true},
      {"argb point wrap mips", sD3DFormatARGB8888(), 32, 16, true, false, D3DTADDRESS_WRAP, false, false},
      {"argb bilinear clamp mips", sD3DFormatARGB8888(), 32, 32, true, true, D3DTADDRESS_CLAMP, false, false},
      {"argb bilinear wrap odd size mips", sD3DFormatARGB8888(), 24, 20, true, true, D3DTADDRESS_WRAP, false, false},
      {"argb bilinear wrap lessequal", sD3DFormatARGB8888(), 32, 32, true, true, D3DTADDRESS_WRAP, false, false, 64,
       64, 0, D3DCMP_LESSEQUAL},
      {"argb bilinear wrap greater", sD3DFormatARGB8888(), 32, 32, true, true, D3DTADDRESS_WRAP, false, false, 64, 64,
       0, D3DCMP_GREATER},
      {"argb bilinear clamp no depth writes", sD3DFormatARGB8888(), 32, 32, true, true, D3DTADDRESS_CLAMP, false,
       false, 64, 64, 0, D3DCMP_GREATEREQUAL, false},
      {"rgb565 point then point wrap fogged", sD3DFormatRGB565(), 64, 64, true, false, D3DTADDRESS_WRAP, false, true},
      {"argb bilinear wrap no depth test", sD3DFormatARGB8888(), 32, 32, true, true, D3DTADDRESS_WRAP, false, false, 64,
       64, 0, D3DCMP_GREATEREQUAL, false, false, false},
      {"argb bilinear clamp alpha test no depth writes", sD3DFormatARGB8888(), 32, 32, true, true, D3DTADDRESS_CLAMP,
       true, false, 64, 64, 0, D3DCMP_GREATEREQUAL, false},
  };
  for (const BusyCase& c : cases) {
    Make(c.width, c.height, c.format);
    // Alpha varies from texel to texel, so the alpha test has both sides to decide.
    sDDSurface* tex = Texture(c.texW, c.texH, c.mips, [](uint32_t l, uint32_t x, uint32_t y) {
      return ((x * 29 + y * 7 + l * 40) & 0xFF) << 24 | ((x * 37 + l * 50) & 0xFF) << 16 | ((y * 23) & 0xFF) << 8 |
             ((x ^ y) * 9 & 0xFF);
    });
    // The frame drawn by one thread without forcing the general pipeline is the reference for the
    // other four.
    sRasterSetThreads(1);
    std::vector<uint32_t> one = BusyFrame(*this, dev, tex, c);
    sRasterSetThreads(4);
    std::vector<uint32_t> four = BusyFrame(*this, dev, tex, c);
    sRasterSetThreads(3);
    std::vector<uint32_t> three = BusyFrame(*this, dev, tex, c);
    // Three threads are still set, so this is the general pipeline shared between threads; the
    // next frame runs it on one.
    sRasterForceGeneral(true);
    std::vector<uint32_t> generalThree = BusyFrame(*this, dev, tex, c);
    sRasterSetThreads(1);
    std::vector<uint32_t> general = BusyFrame(*this, dev, tex, c);
    // The switch is global: left on, the next case would draw its reference through the general
    // pipeline too and compare that pipeline with itself.
    sRasterForceGeneral(false);
    // Whole vectors are compared, so a difference in the Z buffer counts as much as one in the
    // colours.
    EXPECT_TRUE(one == four) << c.name;
    EXPECT_TRUE(one == three) << c.name;
    EXPECT_TRUE(one == general) << c.name;
    EXPECT_TRUE(one == generalThree) << c.name;
    // Frames left mostly empty would match whatever the paths did. The loop reads only the first
    // width * height entries, the colours, and fewer than a quarter of them, 1024 of 4096 at 64 x
    // 64, may equal the clear colour.
    uint32_t background = 0;
    for (uint32_t i = 0; i < c.width * c.height; i++)
      background += (one[i] & 0xFFFFFF) == 0x101010;
    EXPECT_LT(background, c.width * c.height / 4) << c.name;      // the frame is really busy
    tex->Release();
  }
}

// What a line draw varies: the states that choose how its pixels are shaded.
struct LineCase {
  const char* name;
  sDDPixelFormat format;
  bool flat;
  uint32_t stages;              // 1 or 2
  // 2 textures only the second stage and 3 both; an unset bit leaves that stage unbound.
  uint32_t textured;            // bit i: stage i samples the texture
  bool linear, mips;
  uint32_t zFunc;               // 0: no depth test
  bool zWrite;
  uint32_t zBias;
  int blend;                    // 0 none, 1 adding, 2 by source alpha
  bool alphaTest, fog, colorKey;
};

// Lines through the middle in every direction (x-major and y-major, drawn
// both ways), long ones running past the viewport's edges into the scissor,
// short ones inside, each end with its own colour, alpha, depth, rhw and
// texture coordinates; several cross every pixel near the middle.
std::vector<sD3DTLVertex> LineFan(uint32_t w, uint32_t h)
{
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> jitter(-3.0f, 3.0f), uv(-1.0f, 2.0f), q(0.2f, 1.0f), zs(0.0f, 1.0f);
  std::vector<sD3DTLVertex> v;
  for (int k = 0; k < 96; k++) {
    // 96 steps of 7.5 degrees go round twice, each round with fresh jitter, and the added 0.05
    // keeps the lines off the exact axes. Every third line is short, 0.2 of the longer side, the
    // others 0.8.
    double a = k * (6.283185307179586 / 48) + 0.05, len = (k % 3 == 0 ? 0.2 : 0.8) * double(std::max(w, h));
    float cx = float(w) / 2 + jitter(rng), cy = float(h) / 2 + jitter(rng);
    float dx = float(std::cos(a) * len), dy = float(std::sin(a) * len);
    for (int end = 0; end < 2; end++) {
      // Runs from a quarter of the length behind the middle to the full length ahead of it: at 48
      // wide a long line goes about 9.6 pixels back and 38.4 forward, past the edge.
      sD3DTLVertex p = sV(end ? cx + dx : cx - dx * 0.25f, end ? cy + dy : cy - dy * 0.25f, rng(), zs(rng), q(rng),
                          uv(rng), uv(rng));
      p.u1 = uv(rng);
      v.push_back(p);
    }
  }
  return v;
}

// The lines of a case drawn over a cleared target and Z buffer: the
// target's pixels, then the Z buffer's.
std::vector<uint32_t> LineFrame(sDeviceTest& f, sD3DDevice* dev, sDDSurface* tex, const LineCase& c,
                                const std::vector<sD3DTLVertex>& lines)
{
  // The margins are uneven: at 48 x 40 the viewport spans x 4..42 and y 3..35, so each side has
  // target pixels outside it.
  sD3DViewport view = {4, 3, f.W - 9, f.H - 7, 0.0f, 1.0f};
  dev->SetViewport(&view);
  // Line depths range over 0..1, so a clear to 0.5 lets a less or greater test pass some pixels
  // and reject others.
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF304050, 0.5f, 0);
  dev->SetRenderState(D3DRS_SHADEMODE, c.flat ? D3DSHADE_FLAT : D3DSHADE_GOURAUD);
  dev->SetRenderState(D3DRS_ZENABLE, c.zFunc != 0);
  dev->SetRenderState(D3DRS_ZFUNC, c.zFunc ? c.zFunc : D3DCMP_ALWAYS);
  dev->SetRenderState(D3DRS_ZWRITEENABLE, c.zWrite);
  dev->SetRenderState(D3DRS_ZBIAS, c.zBias);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, c.blend != 0);
  dev->SetRenderState(D3DRS_SRCBLEND, c.blend == 2 ? D3DBLEND_SRCALPHA : D3DBLEND_ONE);
  dev->SetRenderState(D3DRS_DESTBLEND, c.blend == 2 ? D3DBLEND_INVSRCALPHA : D3DBLEND_ONE);
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, c.alphaTest);
  dev->SetRenderState(D3DRS_ALPHAREF, 0x60);
  dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  dev->SetRenderState(D3DRS_FOGENABLE, c.fog);
  dev->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
  dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF996633);
  dev->SetRenderState(D3DRS_FOGSTART, sD3DFloatBits(1.0f));
  // An rhw of 0.2 to 1 gives w of 1 to 5, so the lines meet no fog, partial fog and full fog.
  dev->SetRenderState(D3DRS_FOGEND, sD3DFloatBits(4.0f));
  dev->SetRenderState(D3DRS_COLORKEYENABLE, c.colorKey);
  for (uint32_t i = 0; i < 2; i++) {
    // An unbound stage modulates by white; the second adds its texel's
    // complement to the colour so far and keeps the alpha.
    dev->SetTexture(i, c.textured & (1u << i) ? tex : nullptr);
    dev->SetTextureStageState(i, D3DTSS_COLOROP, i >= c.stages ? D3DTOP_DISABLE : i ? D3DTOP_ADD : D3DTOP_MODULATE);
    dev->SetTextureStageState(i, D3DTSS_COLORARG1, D3DTA_TEXTURE | (i ? uint32_t(D3DTA_COMPLEMENT) : 0u));
    dev->SetTextureStageState(i, D3DTSS_COLORARG2, i ? D3DTA_CURRENT : D3DTA_DIFFUSE);
    // Stage 1 leaves alpha alone, so the alpha test and blending work on stage 0's result.
    dev->SetTextureStageState(i, D3DTSS_ALPHAOP, i ? D3DTOP_DISABLE : D3DTOP_MODULATE);
    dev->SetTextureStageState(i, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(i, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(i, D3DTSS_TEXCOORDINDEX, i);
    dev->SetTextureStageState(i, D3DTSS_MAGFILTER, c.linear ? D3DTFG_LINEAR : D3DTFG_POINT);
    dev->SetTextureStageState(i, D3DTSS_MINFILTER, c.linear ? D3DTFN_LINEAR : D3DTFN_POINT);
    dev->SetTextureStageState(i, D3DTSS_MIPFILTER, c.mips ? (i ? D3DTFP_POINT : D3DTFP_LINEAR) : D3DTFP_NONE);
    dev->SetTextureStageState(i, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
    dev->SetTextureStageState(i, D3DTSS_ADDRESSV, i ? D3DTADDRESS_CLAMP : D3DTADDRESS_MIRROR);
  }
  dev->BeginScene();
  dev->DrawPrimitive(D3DPT_LINELIST, D3DFVF_TLVERTEX2, lines.data(), uint32_t(lines.size()), 0);
  dev->EndScene();
  dev->SetTexture(0, nullptr);
  dev->SetTexture(1, nullptr);
  dev->SetRenderState(D3DRS_COLORKEYENABLE, 0);
  std::vector<uint32_t> frame = sDDReadBack(f.target), depth = sDDReadBack(f.z);
  frame.insert(frame.end(), depth.begin(), depth.end());
  return frame;
}

TEST_F(RasterTest, LinesGiveTheGeneralPipelinesBytesInEveryState)
{
  const uint32_t gequal = D3DCMP_GREATEREQUAL;
  const LineCase cases[] = {
      // name, format, flat, stages, textured, linear, mips, zFunc, zWrite, zBias, blend, alphaTest, fog, colorKey
      {"flat untextured adding fogged", XRGB8888(), true, 1, 0, false, false, 0, false, 0, 1, true, true, false},
      {"flat second stage textured adding", XRGB8888(), true, 2, 2, false, true, 0, false, 0, 1, true, true, false},
      {"flat two untextured stages depth", sD3DFormatRGB565(), true, 2, 0, false, false, gequal, true, 0, 0, false,
       false, false},
      {"flat textured bilinear blended", sD3DFormatARGB8888(), true, 1, 1, true, true, D3DCMP_LESSEQUAL, true, 2, 2,
       false, false, false},
      {"flat second stage keyed bilinear", sD3DFormatARGB8888(), true, 2, 2, true, false, D3DCMP_LESS, false, 0, 2,
       true, false, true},
      {"flat both stages textured keyed", sD3DFormatARGB8888(), true, 2, 3, false, true, gequal, true, 1, 1, false,
       true, true},
      {"gouraud untextured depth", sD3DFormatARGB8888(), false, 1, 0, false, false, D3DCMP_LESS, true, 0, 0, false,
       false, false},
      {"gouraud textured adding fogged", sD3DFormatRGB565(), false, 2, 1, true, true, 0, false, 0, 1, true, true,
       false},
      {"gouraud two stages greater depth", XRGB8888(), false, 2, 3, false, false, D3DCMP_GREATER, false, 0, 2, false,
       false, false},
      {"flat untextured 4444", sD3DFormatARGB4444(), true, 1, 0, false, false, D3DCMP_NOTEQUAL, true, 0, 2, true,
       true, false},
      {"flat second stage textured 4444", sD3DFormatARGB4444(), true, 2, 2, true, true, gequal, false, 0, 1, false,
       true, false},
  };
  const uint32_t key = 0xFF00FF00;
  for (const LineCase& c : cases) {
    Make(48, 40, c.format);
    // About a fifth of the texels have the key colour, in slanting stripes: with keying on they
    // are cut out, otherwise they are drawn as green.
    sDDSurface* tex = Texture(16, 8, c.mips, [&](uint32_t l, uint32_t x, uint32_t y) {
      return (x + y) % 5 == 0 ? key : ((x * 41 + l * 30) & 0xFF) << 24 | ((x * 13) & 0xFF) << 16 |
                                          ((y * 29 + l * 60) & 0xFF) << 8 | ((x ^ y) * 17 & 0xFF);
    });
    sDDColorKey ck = {key, key};
    tex->SetColorKey(DDCKEY_SRCBLT, &ck);
    // Built once per case and shared by the draws, so only the thread count and the path differ
    // between them.
    std::vector<sD3DTLVertex> lines = LineFan(W, H);
    sRasterSetThreads(1);
    std::vector<uint32_t> one = LineFrame(*this, dev, tex, c, lines);
    sRasterSetThreads(3);
    std::vector<uint32_t> three = LineFrame(*this, dev, tex, c, lines);
    // The general pipeline runs on one thread, so a mismatch with the first frame points at the
    // path and not at the sharing of work.
    sRasterSetThreads(1);
    sRasterForceGeneral(true);
    std::vector<uint32_t> general = LineFrame(*this, dev, tex, c, lines);
    sRasterForceGeneral(false);
    EXPECT_TRUE(one == general) << c.name;
    EXPECT_TRUE(one == three) << c.name;
    // An empty list runs the same clear and states, which gives the untouched frame to compare
    // with. More than an eighth of the target, 240 of 1920 pixels, must differ from it; otherwise
    // equal frames would prove little.
    std::vector<uint32_t> none = LineFrame(*this, dev, tex, c, {});
    uint32_t drawn = 0;
    for (uint32_t i = 0; i < W * H; i++)
      drawn += one[i] != none[i];
    EXPECT_GT(drawn, W * H / 8) << c.name;      // the lines really drew
    tex->Release();
  }
}

// A fork()ed child (a death test, or any fork) has none of the parent's
// workers: its draws must still finish and its fatal path must still end it.
TEST_F(RasterTest, AForkedChildDrawsOnItsOwnThreadsAndExitsThroughTheFatalPath)
{
  const BusyCase c = {"argb", sD3DFormatARGB8888(), 32, 32, true, true, D3DTADDRESS_WRAP, false, false};
  Make(64, 64, c.format);
  sDDSurface* tex = Texture(32, 32, true, [](uint32_t, uint32_t x, uint32_t y) { return 0xFF000000 | x << 16 | y; });
  sRasterSetThreads(4);
  // Drawn with four threads in the parent, this is also the reference frame for the child.
  std::vector<uint32_t> parent = BusyFrame(*this, dev, tex, c);      // the workers are up now
  // The statement runs in the child, on its copies of the parent's device and surfaces. The
  // message tells the outcomes apart: a different frame takes the same exit, but its text does not
  // match. A child that waited for the parent's workers would hang here.
  EXPECT_EXIT(
      {
        bool same = BusyFrame(*this, dev, tex, c) == parent;
        sFatalExit(same ? "child drew the same frame" : "child drew another frame");
      },
      testing::ExitedWithCode(1), "child drew the same frame");
  // SetUp does not touch the thread count, so four would carry over into later tests.
  sRasterSetThreads(1);
  tex->Release();
}

} // namespace
