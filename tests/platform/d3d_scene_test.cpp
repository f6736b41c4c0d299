// A scene's draws on several threads are queued and drawn at the scene's
// end: whatever happens inside the scene (indexed draws naming a part of
// their vertices, a texture rewritten between draws, a clear, a look at the
// target, a change of target) lands as it does when every draw is drawn at
// once on one thread.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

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

// --- The hand-out of a scene's primitives to the bins ---------------------------------
//
// On several threads a scene's primitives are set up once and filed under
// the bins (8 rows, 16 on targets above 600 rows) their rows reach; a
// primitive set up or filed one bin short or long, out of order with a fill,
// or from another scene's arrays shows as a byte that differs from the
// frame drawn at once on one thread.

struct HandOut {
  SceneTest& f;
  float bin;                          // the bins' height on this target

  void Draw(uint32_t type, const std::vector<sD3DTLVertex>& v)
  {
    EXPECT_EQ(f.dev->DrawPrimitive(type, D3DFVF_TLVERTEX2, v.data(), uint32_t(v.size()), 0), D3D_OK);
  }
  void DrawIndexed(uint32_t type, const std::vector<sD3DTLVertex>& v, const std::vector<uint16_t>& idx)
  {
    EXPECT_EQ(f.dev->DrawIndexedPrimitive(type, D3DFVF_TLVERTEX2, v.data(), uint32_t(v.size()), idx.data(),
                                          uint32_t(idx.size()), 0),
              D3D_OK);
  }
  // Additive blending: every primitive's place in the order shows.
  void Add(bool on)
  {
    f.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, on);
    f.dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    f.dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  }
  // n small gouraud triangles over the target's top (enough to cut the
  // scene into several chunks), drawn as lists of up to 4000.
  void Filler(uint32_t n)
  {
    std::vector<sD3DTLVertex> v;
    for (uint32_t i = 0; i < n; i++) {
      if (v.size() == 12000) {
        Draw(D3DPT_TRIANGLELIST, v);
        v.clear();
      }
      float x = float(i % 30) * 3.1f, y = float(i / 30 % 40) * 2.3f + 0.3f;
      uint32_t c = 0xFF000000u | (i * 0x10305u & 0xFFFFFFu);
      v.push_back(sV(x, y, c, 0.3f));
      v.push_back(sV(x + 4.7f, y + 0.6f, c ^ 0x00FF00u, 0.4f));
      v.push_back(sV(x + 1.3f, y + 3.9f, c ^ 0xFF0000u, 0.5f));
    }
    if (!v.empty())
      Draw(D3DPT_TRIANGLELIST, v);
  }
};

struct HandOutCase {
  const char* name;
  std::function<void(HandOut&)> draw;         // inside a scene; may end it and begin more
};

// Tops and bottoms just above, on and just below bin edges (1/16 pixel is
// the snapping step), and half a pixel off.
const float kEdgeOffsets[] = {-0.5f, -0.0625f, 0.0f, 0.0625f, 0.5f};

const HandOutCase kHandOutCases[] = {
    {"triangles whose rows start or end on a bin edge",
     [](HandOut& h) {
       h.Add(true);
       std::vector<sD3DTLVertex> v;
       float x = 0;
       for (float top : kEdgeOffsets)
         for (float bottom : kEdgeOffsets) {
           float y0 = h.bin + top, y1 = 3 * h.bin + bottom;
           // A flat top and a flat bottom, then a point at each end.
           v.insert(v.end(), {sV(x, y0, 0xFF302010), sV(x + 9, y0, 0xFF302010), sV(x + 2, y1, 0xFF102030)});
           v.insert(v.end(), {sV(x, y0, 0xFF203010), sV(x + 9, y1, 0xFF203010), sV(x + 1, y1, 0xFF203010)});
           v.insert(v.end(), {sV(x + 4, y0, 0xFF401008), sV(x + 9, y1 - h.bin, 0xFF0840FF), sV(x, y1, 0xFF104010)});
           x += 3.7f;
         }
       h.Draw(D3DPT_TRIANGLELIST, v);
       // Thin ones inside a bin, and ones a sixteenth of a pixel tall on an edge.
       std::vector<sD3DTLVertex> w;
       for (int i = 0; i < 5; i++) {
         float y = 4 * h.bin + kEdgeOffsets[i];
         w.insert(w.end(), {sV(3.0f + 17 * i, y, 0xFF00FF00), sV(15.0f + 17 * i, y + 0.0625f, 0xFF00FF00),
                            sV(4.0f + 17 * i, y + h.bin - 1, 0xFFFF0000)});
       }
       h.Draw(D3DPT_TRIANGLELIST, w);
       h.Add(false);
     }},
    {"culled, empty and unset-up triangles that still have vertex bounds",
     [](HandOut& h) {
       h.f.dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
       float b = h.bin, nan = std::nanf("");
       std::vector<sD3DTLVertex> v = {
           // Clockwise (drawn), then the same counter-clockwise over everything (culled).
           sV(0, 0, 0xFF0000FF, 0.2f), sV(90, b, 0xFF0000FF, 0.2f), sV(10, 5 * b, 0xFF0000FF, 0.2f),
           sV(0, 0, 0xFFFF0000, 0.9f), sV(0, 6 * b, 0xFFFF0000, 0.9f), sV(96, 0, 0xFFFF0000, 0.9f),
           // No area: a line of three points, and three times the same point.
           sV(5, 1, 0xFFFFFF00, 0.9f), sV(50, 3 * b, 0xFFFFFF00, 0.9f), sV(95, 6 * b - 1, 0xFFFFFF00, 0.9f),
           sV(40, b, 0xFFFFFF00, 0.9f), sV(40, b, 0xFFFFFF00, 0.9f), sV(40, b, 0xFFFFFF00, 0.9f),
           // A texture coordinate that is not a number, in many bins and in one.
           sV(0, 0, 0xFF00FFFF, 0.9f), sV(96, 0, 0xFF00FFFF, 0.9f, 1, nan), sV(0, 6 * b, 0xFF00FFFF, 0.9f),
           sV(0, b + 1, 0xFF00FFFF, 0.9f), sV(96, b + 1, 0xFF00FFFF, 0.9f, 1, nan), sV(0, b + 3, 0xFF00FFFF, 0.9f),
           // Its rows in the target, its columns beside the scissor.
           sV(200, 0, 0xFF00FFFF, 0.9f), sV(300, 0, 0xFF00FFFF, 0.9f), sV(200, 6 * b, 0xFF00FFFF, 0.9f),
           // Drawn after all of them, over the same bins.
           sV(20, 2 * b, 0xFF00FF00, 0.5f), sV(80, 2 * b, 0xFF00FF00, 0.5f), sV(50, 4 * b + 0.5f, 0xFF00FF00, 0.5f)};
       h.Draw(D3DPT_TRIANGLELIST, v);
       h.f.dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
     }},
    {"strips and indexed draws",
     [](HandOut& h) {
       h.Add(true);
       h.f.dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);     // every other strip triangle turns the other way
       std::vector<sD3DTLVertex> strip;
       for (int i = 0; i < 24; i++)
         strip.push_back(sV(float(i * 4), (i & 1) ? 5 * h.bin + float(i % 5) : h.bin - 0.0625f * float(i % 3),
                            0xFF000000u | uint32_t(i * 0x0A0B0C)));
       h.Draw(D3DPT_TRIANGLESTRIP, strip);
       h.f.dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
       std::vector<sD3DTLVertex> v;
       for (int i = 0; i < 40; i++)
         v.push_back(sV(float(i % 8) * 12.5f, float(i / 8) * h.bin * 1.25f, 0xFF000000u | uint32_t(i * 0x061E2A)));
       std::vector<uint16_t> list, istrip;
       for (uint16_t i = 0; i + 9 < 40; i += 3)
         list.insert(list.end(), {i, uint16_t(i + 9), uint16_t(i + 1)});
       list.insert(list.end(), {0, 39, 40});                    // an index past the end: skipped
       for (uint16_t i = 8; i < 16; i++)
         istrip.insert(istrip.end(), {i, uint16_t(i + 16)});
       h.DrawIndexed(D3DPT_TRIANGLELIST, v, list);
       h.DrawIndexed(D3DPT_TRIANGLESTRIP, v, istrip);
       h.Add(false);
     }},
    {"lines across and along bin edges",
     [](HandOut& h) {
       h.Add(true);
       std::vector<sD3DTLVertex> v;
       float b = h.bin;
       for (int i = 0; i < 5; i++) {
         float o = kEdgeOffsets[i], x = 4.0f + 18 * i;
         uint32_t c = 0xFF000000u | uint32_t(0x202020 * (i + 1));
         v.insert(v.end(), {sV(x, b + o, c), sV(x + 0.5f, 4 * b + o, c)});            // down, ends on edges
         v.insert(v.end(), {sV(x + 8, 4 * b - o, c), sV(x + 2, b - o, c)});            // up
         v.insert(v.end(), {sV(0, 2 * b + o, c), sV(96, 2 * b + o + 0.25f, c)});       // along an edge
         v.insert(v.end(), {sV(x, 5 * b + o, c), sV(x + 40, 5 * b + o + 11, c)});      // x-major, crossing one
       }
       h.Draw(D3DPT_LINELIST, v);
       h.Add(false);
     }},
    {"fills between draws",
     [](HandOut& h) {
       float b = h.bin;
       auto quad = [&](float y0, float y1, uint32_t c, float z) {
         h.Draw(D3DPT_TRIANGLESTRIP, {sV(0, y0, c, z), sV(96, y0, c, z), sV(0, y1, c, z), sV(96, y1, c, z)});
       };
       quad(0.5f, 6 * b, 0xFF204060, 0.3f);
       sD3DRect r1 = {10, int32_t(b) - 1, 70, int32_t(3 * b) + 1};
       h.f.dev->Clear(1, &r1, D3DCLEAR_TARGET, 0xFF808000, 0.0f, 0);
       quad(b + 0.0625f, 2 * b, 0xFF00C000, 0.2f);             // behind the Z left by the first
       sD3DRect r2 = {0, int32_t(2 * b), 50, int32_t(4 * b)};
       h.f.dev->Clear(1, &r2, D3DCLEAR_ZBUFFER, 0, 0.0f, 0);
       quad(1.5f * b, 5 * b - 0.5f, 0xFFC00000, 0.1f);          // now in front where the Z was cleared
       sD3DRect r3 = {30, 0, 31, int32_t(6 * b)};
       h.f.dev->Clear(1, &r3, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFF, 0.0f, 0);
     }},
    {"several scenes in a row, large then small then larger",
     [](HandOut& h) {
       h.Add(true);
       for (uint32_t n : {900u, 3u, 40u, 1500u, 0u, 260u}) {
         h.Filler(n);
         std::vector<sD3DTLVertex> v = {sV(1, 0.5f, 0xFF101010), sV(90, 2 * h.bin, 0xFF101010),
                                        sV(30, 6 * h.bin - 0.5f, 0xFF101010)};
         h.Draw(D3DPT_TRIANGLELIST, v);
         h.f.dev->EndScene();
         h.f.dev->BeginScene();
       }
       h.Add(false);
     }},
    {"a scene larger than any before",
     [](HandOut& h) {
       h.Add(true);
       h.Filler(30000);
       h.Add(false);
     }},
};

// The target and its Z buffer after draw's scene on threads threads.
std::vector<uint32_t> HandOutFrame(SceneTest& f, uint32_t threads, float bin, uint32_t filler,
                                   const HandOutCase& c)
{
  sRasterSetThreads(threads);
  f.dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 0.0f, 0);
  f.dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATEREQUAL);
  f.dev->BeginScene();
  HandOut h{f, bin};
  h.Filler(filler);
  c.draw(h);
  f.dev->EndScene();
  std::vector<uint32_t> frame = sDDReadBack(f.target), z = sDDReadBack(f.z);
  frame.insert(frame.end(), z.begin(), z.end());
  sRasterSetThreads(1);
  return frame;
}

TEST_F(SceneTest, HandOutToTheBinsLandsAsOnOneThread)
{
  struct Target {
    uint32_t height;
    float bin;
  };
  for (Target t : {Target{200, 8}, Target{640, 16}}) {
    Make(96, t.height, sD3DFormatARGB8888());
    // Alone (one chunk, maybe), and after enough small triangles for several
    // chunks, the case's primitives then falling in a later one.
    for (uint32_t filler : {0u, 700u})
      for (const HandOutCase& c : kHandOutCases) {
        std::string what = std::string(c.name) + ", rows " + std::to_string(t.height) + ", filler " +
                           std::to_string(filler);
        std::vector<uint32_t> one = HandOutFrame(*this, 1, t.bin, filler, c);
        uint32_t drawn = 0;
        for (uint32_t i = 0; i < 96 * t.height; i++)
          drawn += one[i] != 0xFF000000u;
        EXPECT_GT(drawn, 0u) << what;
        for (uint32_t threads : {2u, 3u, 8u})
          EXPECT_TRUE(HandOutFrame(*this, threads, t.bin, filler, c) == one) << what << ", threads " << threads;
      }
  }
}

} // namespace
