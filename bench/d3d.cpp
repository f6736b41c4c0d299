// The 3D device alone: full-screen and many-small-triangle fills at 640 x 480
// and 1920 x 1080 (the clear before each frame is not timed). Reports pixels
// per second (Mpixels/s) and triangles per second. Thread count from
// PLATFORM_THREADS (default 1).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "platform/device/d3d.h"
#include "platform/device/testcard.h"
#include "platform/device/raster/raster.h"

namespace {

// TEXTURED filters bilinearly within the nearest mip level, TRILINEAR
// between the two nearest levels too (the show's default).
enum Case { FLAT, GOURAUD, TEXTURED, TRILINEAR, TWO_STAGES, ALPHA, SPRITES, LINES, SMALL };

struct Rig {
  sD3D* d3d = nullptr;
  sDDSurface* target = nullptr;
  sDDSurface* z = nullptr;
  sDDSurface* tex = nullptr;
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
  }
  ~Rig()
  {
    dev->Release();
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
    bool textured = c == TEXTURED || c == TRILINEAR || c == TWO_STAGES || c == ALPHA || c == SPRITES || c == SMALL;
    dev->SetTexture(0, textured ? tex : nullptr);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, textured ? D3DTOP_MODULATE : D3DTOP_DISABLE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
    dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_LINEAR);
    dev->SetTextureStageState(0, D3DTSS_MIPFILTER, c == TEXTURED ? D3DTFP_POINT : D3DTFP_LINEAR);
    dev->SetTextureStageState(1, D3DTSS_COLOROP, c == TWO_STAGES ? D3DTOP_ADD : D3DTOP_DISABLE);
    dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    dev->SetTextureStageState(1, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
    dev->SetTextureStageState(1, D3DTSS_MINFILTER, D3DTFN_LINEAR);
    dev->SetTexture(1, c == TWO_STAGES ? tex : nullptr);
    bool blend = c == ALPHA || c == SPRITES;
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
    dev->SetRenderState(D3DRS_SRCBLEND, c == SPRITES ? D3DBLEND_ONE : D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, c == SPRITES ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, !blend);
  }
};

sD3DTLVertex V(float x, float y, float z, uint32_t c, float u, float v)
{
  sD3DTLVertex o = {x, y, z, z, c, 0, u, v, u, v};
  return o;
}

void Run(benchmark::State& state, Case c, uint32_t w, uint32_t h)
{
  Rig rig(w, h);
  rig.States(c);
  std::vector<sD3DTLVertex> v;
  std::vector<uint16_t> idx;
  uint64_t pixels = 0;
  uint32_t type = D3DPT_TRIANGLELIST;
  if (c == LINES) {
    type = D3DPT_LINELIST;
    for (uint32_t i = 0; i < 2000; i++) {
      float x0 = float((i * 37) % w), y0 = float((i * 91) % h);
      v.push_back(V(x0, y0, 0.5f, 0xFFFFFFFF, 0, 0));
      v.push_back(V(float((i * 53 + 200) % w), float((i * 17 + 100) % h), 0.5f, 0xFF808080, 0, 0));
      idx.push_back(uint16_t(2 * i));
      idx.push_back(uint16_t(2 * i + 1));
    }
    pixels = 0;                 // counted as lines below
  } else if (c == SPRITES || c == SMALL) {
    // Quads of 8 x 8 (sprites) or triangles of 4 x 4 pixels over the screen.
    float size = c == SPRITES ? 8.0f : 4.0f;
    uint32_t n = c == SPRITES ? 4000 : 16000;
    for (uint32_t i = 0; i < n; i++) {
      float x = float((i * 7919) % (w - 8)), y = float((i * 104729) % (h - 8));
      uint16_t base = uint16_t(v.size());
      v.push_back(V(x, y, 0.5f, 0x80FFFFFF, 0, 0));
      v.push_back(V(x + size, y, 0.5f, 0x80FFFFFF, 1, 0));
      v.push_back(V(x, y + size, 0.5f, 0x80FFFFFF, 0, 1));
      v.push_back(V(x + size, y + size, 0.5f, 0x80FFFFFF, 1, 1));
      idx.insert(idx.end(), {base, uint16_t(base + 1), uint16_t(base + 2)});
      if (c == SPRITES)
        idx.insert(idx.end(), {uint16_t(base + 1), uint16_t(base + 3), uint16_t(base + 2)});
      if (v.size() > 32000)
        break;
    }
    pixels = uint64_t(idx.size() / 3) * uint64_t(size * size / 2);
  } else {
    // Full screen, perspective: the left edge near, the right far.
    float fw = float(w), fh = float(h);
    v = {V(0, 0, 1.0f, 0xFFFF8040, 0, 0), V(fw, 0, 0.25f, 0xFF40FF80, 2, 0), V(0, fh, 1.0f, 0xFF8040FF, 0, 1.5f),
         V(fw, fh, 0.25f, 0xFFFFFFFF, 2, 1.5f)};
    idx = {0, 1, 2, 1, 3, 2};
    pixels = uint64_t(w) * h;
  }
  for (auto _ : state) {
    // The fill alone is timed, not the clear before it.
    state.PauseTiming();
    rig.dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 0.0f, 0);
    state.ResumeTiming();
    rig.dev->BeginScene();
    rig.dev->DrawIndexedPrimitive(type, D3DFVF_TLVERTEX2, v.data(), uint32_t(v.size()), idx.data(),
                                  uint32_t(idx.size()), 0);
    rig.dev->EndScene();
    benchmark::DoNotOptimize(rig.target->Bits()[0]);
  }
  uint64_t prims = type == D3DPT_LINELIST ? idx.size() / 2 : idx.size() / 3;
  state.counters["Mpixels/s"] =
      benchmark::Counter(double(pixels) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
  state.counters["triangles/s"] = benchmark::Counter(double(type == D3DPT_LINELIST ? 0 : prims) * double(state.iterations()),
                                                     benchmark::Counter::kIsRate);
  if (type == D3DPT_LINELIST)
    state.counters["lines/s"] = benchmark::Counter(double(prims) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void Register()
{
  struct Named {
    const char* name;
    Case c;
  } cases[] = {{"flat", FLAT},           {"gouraud", GOURAUD},         {"textured_bilinear_mips", TEXTURED}, {"textured_trilinear", TRILINEAR},
               {"two_stages", TWO_STAGES}, {"alpha_blend", ALPHA},        {"additive_sprites", SPRITES},
               {"lines", LINES},         {"small_triangles", SMALL}};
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
