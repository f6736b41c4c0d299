// The load phase "LoadTextures" of 200 textures of 256 x 256: registration,
// picture decoding, conversion, mip levels and upload, with and without the
// texture cache (which spares only the size lookup at registration), from
// BMP and from JPEG pictures. Each case also reports its share of the
// 0.5 s start-up goal. Without the cache every upload also writes its
// texture's "textures/%08x.raw" file; with it nothing changes and nothing
// is written.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "base/display.h"
#include "base/log.h"
#include "base/shell.h"
#include "engine/engine.h"
#include "images/bitmap.h"
#include "platform/device/testcard.h"
#include "platform/system/shell.h"
#include "tools/imagewrite.h"

namespace {

enum { TEXTURES = 200, SIDE = 256 };
const u32 BMP_IDS = 0x10000, JPEG_IDS = 0x20000;

std::string gFolder;

void WritePictures()
{
  char pattern[] = "/tmp/bench-textures-XXXXXX";
  gFolder = mkdtemp(pattern);
  std::filesystem::create_directory(gFolder + "/textures");
  sBitmap* picture = sNewBitmap(RGB888, SIDE, SIDE);
  for (i32 k = 0; k < TEXTURES; k++) {
    for (i32 y = 0; y < SIDE; y++)
      for (i32 x = 0; x < SIDE; x++) {
        u8* p = picture->data + y * picture->pitch + 3 * x;
        p[0] = u8(x + k), p[1] = u8(y * 3), p[2] = u8((x ^ y) + 7 * k);
      }
    char name[128];
    std::snprintf(name, sizeof name, "%s/textures/%08x.bmp", gFolder.c_str(), BMP_IDS + k);
    sSaveBytes(name, sWriteBMP(*picture));
    std::snprintf(name, sizeof name, "%s/textures/%08x.jpg", gFolder.c_str(), JPEG_IDS + k);
    sSaveBytes(name, sWriteJPEG(*picture));
  }
  delete picture;
}

void StartUp()
{
  static bool started = false;
  if (started)
    return;
  started = true;
  WritePictures();
  if (chdir(gFolder.c_str()) != 0)
    std::abort();
  sDDTestSetVideoMemoryKB(256 * 1024);   // room for every page with its chain
  if (!sStartUp(sWinGetModuleHandle(), "-w"))
    std::abort();
}

// One load of the textures: registration and the phase itself.
void LoadOnce(u32 firstId)
{
  gEngine.Release();
  for (i32 k = 0; k < TEXTURES; k++)
    gEngine.AddTexture(firstId + u32(k), 1);
  gEngine.LoadTextures();
  sResetLog();
}

void LoadTextures(benchmark::State& state)
{
  StartUp();
  u32 firstId = state.range(0) ? JPEG_IDS : BMP_IDS;
  bool cached = state.range(1) != 0;
  gEngine.textureCacheCount = 0;
  if (cached)
    LoadOnce(firstId);   // fills the cache table as a first run would
  for (auto _ : state) {
    if (!cached)
      gEngine.textureCacheCount = 0;
    LoadOnce(firstId);
  }
  // Seconds per load over 0.5 s.
  state.counters["share of 0.5 s"] =
      benchmark::Counter(0.5 * f64(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(std::string(state.range(0) ? "jpeg" : "bmp") + (cached ? ", cache.raw" : ", no cache"));
}

BENCHMARK(LoadTextures)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  setenv("PLATFORM_DISPLAY", "headless", 0);
  setenv("PLATFORM_AUDIO", "none", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gEngine.Release();
  std::filesystem::remove_all(gFolder);
  return 0;
}
