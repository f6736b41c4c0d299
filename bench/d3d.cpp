// The 3D device alone at 640 x 480 and 1920 x 1080. Two groups:
// - single full-screen fills of each kind (the clear before each is not
//   timed), in pixels per second (Mpixels/s);
// - the work of the speed reference (Mesa's llvmpipe drawing the same
//   through OpenGL): eight full-screen textured layers, and 20,000 small
//   primitives a frame (4 x 4 textured Z-tested triangles, 8 x 8 additive
//   sprites, 14 x 14 additive lines), each frame's clear timed as it is
//   there; rates in the reference's units (Mpixels/s, primitives in M/s), so
//   the two read side by side.
// Thread count from PLATFORM_THREADS (default 1).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "platform/device/d3d.h"
#include "platform/device/testcard.h"
#include "platform/device/raster/raster.h"

namespace {

// TEXTURED filters bilinearly within the nearest mip level, TRILINEAR
// between the two nearest levels too (the show's default). The LAYERS,
// TRIANGLES, SPRITES and LINES cases are the reference's work.
enum Case {
  FLAT, GOURAUD, TEXTURED, TRILINEAR, TWO_STAGES, ALPHA,
  LAYERS_TRILINEAR, LAYERS_BILINEAR, TRIANGLES, SPRITES, LINES
};

bool sIsLayers(Case c)
{
  return c == LAYERS_TRILINEAR || c == LAYERS_BILINEAR;
}

bool sIsSmall(Case c)
{
  return c == TRIANGLES || c == SPRITES || c == LINES;
}

struct Rig {
  sD3D* d3d = nullptr;
  sDDSurface* target = nullptr;
  sDDSurface* z = nullptr;
  sDDSurface* tex = nullptr;            // 256 x 256 with mips
  sDDSurface* small = nullptr;          // 64 x 64, one level (the small primitives')
  sD3DDevice* dev = nullptr;

  Rig(uint32_t w, uint32_t h)
  {
    sDDTestSetVideoMemoryKB(512 * 1024);
    d3d = sD3D::Create(0);
    target = Make(w, h, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, sD3DFormatARGB8888());
    z = Make(w, h, DDSCAPS_ZBUFFER, sD3DFormatZ32());
    target->AddAttachedSurface(z);
    d3d->CreateDevice(SD3D_HAL_DEVICE_GUID, target, &dev);
    const char* env = std::getenv("PLATFORM_THREADS");
    sRasterSetThreads(env ? uint32_t(std::atoi(env)) : 1);
    tex = Make(256, 256, DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX, sD3DFormatRGB565());
    for (sDDSurface* l = tex; l; l = l->NextLevel()) {
      sDDSurfaceDesc d;
      l->Lock(nullptr, &d, 0, nullptr);
      for (uint32_t y = 0; y < d.height; y++)
        for (uint32_t x = 0; x < d.width; x++)
          reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(d.surface) + y * d.pitch)[x] = uint16_t(x * 977 ^ y * 131);
      l->Unlock(nullptr);
    }
    // The reference's bytes i * 7 read as RGBA texels.
    small = Make(64, 64, DDSCAPS_TEXTURE, sD3DFormatARGB8888());
    sDDSurfaceDesc d;
    small->Lock(nullptr, &d, 0, nullptr);
    for (uint32_t i = 0; i < 64 * 64; i++) {
      uint32_t r = (i * 4 * 7) & 255, g = ((i * 4 + 1) * 7) & 255, b = ((i * 4 + 2) * 7) & 255;
      uint32_t a = ((i * 4 + 3) * 7) & 255;
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(d.surface) + (i / 64) * d.pitch)[i % 64] =
          a << 24 | r << 16 | g << 8 | b;
    }
    small->Unlock(nullptr);
  }
  ~Rig()
  {
    dev->Release();
    small->Release();
    tex->Release();
    z->Release();
    target->Release();
    d3d->Release();
  }
  static sDDSurface* Make(uint32_t w, uint32_t h, uint32_t caps, const sDDPixelFormat& f)
  {
    sDDSurfaceDesc d = {};
    d.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.width = w;
    d.height = h;
    d.caps = caps;
    d.pixelFormat = f;
    sDDSurface* s = nullptr;
    sDDCreateSurface(&d, nullptr, &s);
    return s;
  }
  void States(Case c)
  {
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATEREQUAL);
    dev->SetRenderState(D3DRS_SHADEMODE, c == FLAT ? D3DSHADE_FLAT : D3DSHADE_GOURAUD);
    bool textured = c != FLAT && c != GOURAUD && c != LINES;
    bool one = c == TRIANGLES || c == SPRITES;          // the small texture, no mips
    dev->SetTexture(0, !textured ? nullptr : one ? small : tex);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, textured ? D3DTOP_MODULATE : D3DTOP_DISABLE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
    dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_LINEAR);
    bool point = c == TEXTURED || c == LAYERS_BILINEAR;
    dev->SetTextureStageState(0, D3DTSS_MIPFILTER, one ? D3DTFP_NONE : point ? D3DTFP_POINT : D3DTFP_LINEAR);
    dev->SetTextureStageState(1, D3DTSS_COLOROP, c == TWO_STAGES ? D3DTOP_ADD : D3DTOP_DISABLE);
    dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    dev->SetTextureStageState(1, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
    dev->SetTextureStageState(1, D3DTSS_MINFILTER, D3DTFN_LINEAR);
    dev->SetTexture(1, c == TWO_STAGES ? tex : nullptr);
    bool additive = c == SPRITES || c == LINES;
    bool blend = c == ALPHA || additive;
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
    dev->SetRenderState(D3DRS_SRCBLEND, additive ? D3DBLEND_ONE : D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, additive ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA);
    dev->SetRenderState(D3DRS_ZENABLE, additive ? D3DZB_FALSE : D3DZB_TRUE);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, !blend);
  }
};

sD3DTLVertex V(float x, float y, float z, uint32_t c, float u, float v, float rhw = -1.0f)
{
  sD3DTLVertex o = {x, y, z, rhw < 0 ? z : rhw, c, 0, u, v, u, v};
  return o;
}

// One draw call of the frame: vertices, and indices (empty: in order).
struct Batch {
  uint32_t type;
  std::vector<sD3DTLVertex> v;
  std::vector<uint16_t> idx;
};

// The reference's generator: the same positions and depths.
struct sLcg {
  uint32_t state = 1;
  float operator()(float m)
  {
    state = state * 1664525u + 1013904223u;
    return float(state >> 8) * (1.0f / 16777216.0f) * m;
  }
};

// 20,000 small primitives, in draws of at most 8,000 (a draw names at most
// D3D_MAX_VERTICES vertices). GL's depth (1 - z) / 2 of the reference's
// orthographic view is the device's z (nearer is larger in both).
std::vector<Batch> sSmallBatches(Case c, uint32_t w, uint32_t h)
{
  enum { COUNT = 20000, PER_DRAW = 8000 };
  std::vector<Batch> out;
  sLcg rnd;
  for (uint32_t i = 0; i < COUNT; i++) {
    float x = rnd(float(w - 10)), y = rnd(float(h - 10)), z = (1.0f - (rnd(1.8f) - 0.9f)) * 0.5f;
    if (i % PER_DRAW == 0)
      out.push_back({c == LINES ? uint32_t(D3DPT_LINELIST) : uint32_t(D3DPT_TRIANGLELIST), {}, {}});
    Batch& b = out.back();
    if (c == TRIANGLES) {
      for (uint32_t k = 0; k < 3; k++) {
        float dx = k == 1 ? 4.0f : 0.0f, dy = k == 2 ? 4.0f : 0.0f;
        uint32_t colour = 0xFF000000u | 200u << 16 | (100u + k * 50u) << 8 | 90u;
        b.v.push_back(V(x + dx, y + dy, z, colour, dx / 64, dy / 64, 1.0f));
      }
    } else if (c == SPRITES) {
      uint16_t base = uint16_t(b.v.size());
      for (uint32_t k = 0; k < 4; k++) {
        float sx = k & 1 ? 8.0f : 0.0f, sy = k & 2 ? 8.0f : 0.0f;
        b.v.push_back(V(x + sx, y + sy, 0.5f, 0xFF3C3C3C, sx / 8, sy / 8, 1.0f));
      }
      // (0, 0) (8, 0) (0, 8), then (8, 0) (8, 8) (0, 8), as the reference.
      b.idx.insert(b.idx.end(), {base, uint16_t(base + 1), uint16_t(base + 2), uint16_t(base + 1),
                                 uint16_t(base + 3), uint16_t(base + 2)});
    } else {
      b.v.push_back(V(x, y, 0.5f, 0xFF5AC85A, 0, 0, 1.0f));
      b.v.push_back(V(x + 14, y + 14, 0.5f, 0xFF5AC85A, 0, 0, 1.0f));
    }
  }
  return out;
}

// Eight full-screen layers, each nearer than the last, perspective in the
// texture coordinates (rhw 1 at the left edge, 0.5 at the right), two
// repeats across: the reference's fill.
std::vector<Batch> sLayerBatches(uint32_t w, uint32_t h)
{
  Batch b = {D3DPT_TRIANGLELIST, {}, {}};
  float fw = float(w), fh = float(h);
  for (int l = 0; l < 8; l++) {
    float z = 0.05f + 0.9f * float(l) / 8.0f;
    sD3DTLVertex a = V(0, 0, z, 0xFFFFC8A0, 0, 0, 1.0f), r = V(fw, 0, z, 0xFFA0FFC8, 2, 0, 0.5f);
    sD3DTLVertex d = V(0, fh, z, 0xFFC8A0FF, 0, 2, 1.0f), e = V(fw, fh, z, 0xFFFFFFFF, 2, 2, 0.5f);
    b.v.insert(b.v.end(), {a, r, d, r, e, d});
  }
  return {b};
}

// One full screen, perspective: the left edge near, the right far.
std::vector<Batch> sFullScreenBatch(uint32_t w, uint32_t h)
{
  float fw = float(w), fh = float(h);
  Batch b = {D3DPT_TRIANGLELIST,
             {V(0, 0, 1.0f, 0xFFFF8040, 0, 0), V(fw, 0, 0.25f, 0xFF40FF80, 2, 0), V(0, fh, 1.0f, 0xFF8040FF, 0, 1.5f),
              V(fw, fh, 0.25f, 0xFFFFFFFF, 2, 1.5f)},
             {0, 1, 2, 1, 3, 2}};
  return {b};
}

void Run(benchmark::State& state, Case c, uint32_t w, uint32_t h)
{
  Rig rig(w, h);
  rig.States(c);
  std::vector<Batch> batches =
      sIsSmall(c) ? sSmallBatches(c, w, h) : sIsLayers(c) ? sLayerBatches(w, h) : sFullScreenBatch(w, h);
  bool clearTimed = sIsSmall(c) || sIsLayers(c);      // as the reference times it
  for (auto _ : state) {
    if (!clearTimed)
      state.PauseTiming();
    rig.dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 0.0f, 0);
    if (!clearTimed)
      state.ResumeTiming();
    rig.dev->BeginScene();
    for (const Batch& b : batches) {
      if (b.idx.empty())
        rig.dev->DrawPrimitive(b.type, D3DFVF_TLVERTEX2, b.v.data(), uint32_t(b.v.size()), 0);
      else
        rig.dev->DrawIndexedPrimitive(b.type, D3DFVF_TLVERTEX2, b.v.data(), uint32_t(b.v.size()), b.idx.data(),
                                      uint32_t(b.idx.size()), 0);
    }
    rig.dev->EndScene();
    benchmark::DoNotOptimize(rig.target->Bits()[0]);
  }
  double frames = double(state.iterations());
  if (sIsSmall(c)) {
    state.counters["M/s"] = benchmark::Counter(20000.0 * frames / 1e6, benchmark::Counter::kIsRate);
  } else {
    double pixels = double(w) * h * (sIsLayers(c) ? 8 : 1);
    state.counters["Mpixels/s"] = benchmark::Counter(pixels * frames / 1e6, benchmark::Counter::kIsRate);
  }
}

void Register()
{
  struct Named {
    const char* name;
    Case c;
  } cases[] = {{"flat", FLAT},
               {"gouraud", GOURAUD},
               {"textured_bilinear_mips", TEXTURED},
               {"textured_trilinear", TRILINEAR},
               {"two_stages", TWO_STAGES},
               {"alpha_blend", ALPHA},
               {"layers_trilinear", LAYERS_TRILINEAR},
               {"layers_bilinear_mips", LAYERS_BILINEAR},
               {"triangles_4x4_textured_z", TRIANGLES},
               {"sprites_8x8_additive", SPRITES},
               {"lines_14x14_additive", LINES}};
  struct Size {
    uint32_t w, h;
  } sizes[] = {{640, 480}, {1920, 1080}};
  for (const Size& s : sizes)
    for (const Named& n : cases) {
      std::string name = std::string(n.name) + "/" + std::to_string(s.w) + "x" + std::to_string(s.h);
      benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& st) { Run(st, n.c, s.w, s.h); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();            // rates over wall time, so threads count fairly
    }
}

} // namespace

int main(int argc, char** argv)
{
  Register();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
