// A scene's draws on several threads are queued and drawn at the scene's
// end: whatever happens inside the scene (indexed draws naming a part of
// their vertices, a texture rewritten between draws, a clear, a look at the
// target, a change of target) lands as it does when every draw is drawn at
// once on one thread.
#include <cstring>

#include "tests/platform/d3d_fixture.h"

namespace {

class SceneTest : public sDeviceTest {};

// Fills every texel of a one-level texture with colour.
void Paint(sDDSurface* tex, uint32_t colour)
{
  sDDSurfaceDesc d;
  ASSERT_EQ(tex->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
  for (uint32_t y = 0; y < d.height; y++)
    for (uint32_t x = 0; x < d.width; x++)
      std::memcpy(static_cast<uint8_t*>(d.surface) + y * d.pitch + x * 4, &colour, 4);
  tex->Unlock(nullptr);
}

struct SceneResult {
  std::vector<uint32_t> frame;        // the target, its Z buffer, the second target
  uint32_t seenInScene;               // a pixel read through Lock inside the scene
};

// One scene of 128 x 128 quads (each alone worth the threads) and of the
// events that must finish what is queued.
SceneResult EventfulScene(SceneTest& f, sDDSurface* tex, sDDSurface* second)
{
  sD3DDevice* dev = f.dev;
  auto quad = [&](float x0, float y0, float x1, float y1, uint32_t c, float z) {
    sD3DTLVertex v[4] = {sV(x0, y0, c, z, 1, 0, 0), sV(x1, y0, c, z, 1, 1, 0), sV(x0, y1, c, z, 1, 0, 1),
                         sV(x1, y1, c, z, 1, 1, 1)};
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX2, v, 4, 0), D3D_OK);
  };
  SceneResult r;
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 0, 0);
  Paint(tex, 0xFF00FF00);
  dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  dev->BeginScene();
  // An indexed fan over rows 0-63 naming vertices 40-43 of 60, and a
  // triangle whose third index lies past the end (skipped).
  std::vector<sD3DTLVertex> v(60, sV(0, 0, 0xFFFFFFFF));
  v[40] = sV(0, 0, 0xFF0000FF, 0.2f);
  v[41] = sV(128, 0, 0xFF00FFFF, 0.2f);
  v[42] = sV(128, 64, 0xFFFF00FF, 0.2f);
  v[43] = sV(0, 64, 0xFF8080FF, 0.2f);
  uint16_t idx[9] = {40, 41, 42, 40, 42, 43, 40, 41, 60};
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX2, v.data(), 60, idx, 9, 0), D3D_OK);
  // The texture green on the left, then rewritten red for the right.
  f.UseTexture(tex);
  quad(0, 64, 64, 128, 0xFFFFFFFF, 0.3f);
  Paint(tex, 0xFFFF0000);
  quad(64, 64, 128, 128, 0xFFFFFFFF, 0.3f);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
  // A clear over the middle, then a quad across it.
  sD3DRect middle = {32, 32, 96, 96};
  dev->Clear(1, &middle, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF404040, 0.0f, 0);
  quad(0, 40, 128, 56, 0xFFFFFF00, 0.4f);
  // The target looked at through Lock: the quad just drawn is there.
  sDDSurfaceDesc d;
  EXPECT_EQ(f.target->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
  std::memcpy(&r.seenInScene, static_cast<uint8_t*>(d.surface) + 48 * d.pitch + 100 * 4, 4);
  f.target->Unlock(nullptr);
  // Another target for a while, then back.
  EXPECT_EQ(dev->SetRenderTarget(second, 0), D3D_OK);
  quad(0, 0, 128, 128, 0xFF123456, 0.5f);
  EXPECT_EQ(dev->SetRenderTarget(f.target, 0), D3D_OK);
  quad(100, 0, 128, 128, 0xFF00FFFF, 0.6f);
  dev->EndScene();
  r.frame = sDDReadBack(f.target);
  std::vector<uint32_t> z = sDDReadBack(f.z), other = sDDReadBack(second);
  r.frame.insert(r.frame.end(), z.begin(), z.end());
  r.frame.insert(r.frame.end(), other.begin(), other.end());
  return r;
}

TEST_F(SceneTest, EventsInsideASceneLandAsOnOneThread)
{
  Make(128, 128, sD3DFormatARGB8888());
  sDDSurface* tex = Texture(8, 8, false, [](uint32_t, uint32_t, uint32_t) { return 0; });
  sDDSurface* second = sMakeSurface(128, 128, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, sD3DFormatARGB8888());
  sRasterSetThreads(1);
  SceneResult one = EventfulScene(*this, tex, second);
  sRasterSetThreads(4);
  SceneResult four = EventfulScene(*this, tex, second);
  sRasterSetThreads(3);
  SceneResult three = EventfulScene(*this, tex, second);
  sRasterSetThreads(1);
  EXPECT_TRUE(one.frame == four.frame);
  EXPECT_TRUE(one.frame == three.frame);
  for (const SceneResult* r : {&one, &four, &three})
    EXPECT_EQ(r->seenInScene, 0xFFFFFF00u);
  // What each event leaves, on one thread as on several.
  EXPECT_EQ(Px(4, 80), 0xFF00FF00u);            // drawn before the texture was rewritten
  EXPECT_EQ(Px(80, 120), 0xFFFF0000u);          // after
  EXPECT_EQ(Px(40, 70), 0xFF404040u);           // the clear over the textured quads
  EXPECT_EQ(Px(40, 48), 0xFFFFFF00u);           // the quad across the clear
  EXPECT_EQ(Px(110, 80), 0xFF00FFFFu);          // drawn after the target came back
  EXPECT_EQ(Px(20, 4) & 0xFF, 0xFFu);           // the indexed fan (blue)
  EXPECT_EQ(sDDReadPixel(second, 60, 60), 0xFF123456u);
  second->Release();
  tex->Release();
}

} // namespace
