// Whole frames of the engine on the platform's 3D device: transform,
// emission and device drawing of a scene that fills one view's vertex pool
// (about 25,000 vertices and 50,000 triangles, textured, lit by two point
// lights, the terrain cut by the view's edges and the near plane), at
// 640 x 480 and 1920 x 1080, on one thread and on all of them.
//
// Frame/soft:1 draws the same scene through the engine's own software path
// (at 640 x 480, where its share of the budget stands beside the device's;
// it runs on one thread whatever the device's count).
//
// Each case reports "budget": its frame time as a share of 2.5 ms, the
// whole show's goal at 640 x 480 on one core. Where the time goes: Transform
// (models into the pool), TransformEmit (and their faces into the index
// buffers, clipped where needed); the device's fill is Frame minus
// TransformEmit. PostEffect/K is the frame with post effect K on, against
// PostEffect/0, at 640 x 480 on one core (the tbuffer needs that mode).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/display.h"
#include "base/math.h"
#include "base/shell.h"
#include "engine/engine.h"
#include "platform/device/testcard.h"
#include "platform/system/shell.h"
#include "tools/shapes.h"
#include "tests/datafolder.h"
#include "tests/platformreset.h"

namespace {

const double kBudgetSeconds = 0.0025;
const u32 kTexture = 0x7E570002;

std::vector<u32> gChain;

void BuildScene()
{
  sModelWriter w;
  sShapeStyle style;
  style.slot = 0;
  style.textureAttributes = 0x40;
  style.textureId = kTexture;
  style.extraFlags = EXTRA_TWO_SIDED;
  sWriteGrid(w, 110, 40, 60, {100}, style);   // 12,321 vertices, 24,200 triangles
  style.extraFlags = 0;
  style.groupFlags |= RF_LINEAR;
  std::vector<u32> tori;
  for (u32 k = 0; k < 8; k++)
    tori.push_back(101 + k);
  sWriteTorus(w, 32, 24, 160, 50, tori, style);   // 8 x 768 vertices, 8 x 1,536 triangles
  sWriteGrid(w, 60, 30, 20, {110}, style);        // 3,721 vertices, 7,200 triangles
  gChain = w.Finish();
  gEngine.AddModels(reinterpret_cast<sModelData*>(gChain.data()), i32(gChain.size() * 4), "bench");
  gEngine.AllocIndexBuffer();
  gEngine.LoadTextures();   // the software path draws only textures it has placed
  gEngine.SortIndexBuffers();
  for (u32 i = 100; i <= 110; i++) {
    sObject& o = gObjects[i];
    o.Reset();
    o.flags |= OBJ_VISIBLE;
    o.lightType = 0;
  }
  for (u32 k = 0; k < 8; k++) {
    gObjects[101 + k].position[0] = i32((k % 4) * 500 - 750) << 16;
    gObjects[101 + k].position[1] = 120 << 16;
    gObjects[101 + k].position[2] = i32((k / 4) * 700 + 200) << 16;
  }
  gObjects[110].position[1] = 200 << 16;
  gObjects[110].position[2] = 600 << 16;
  for (u32 i = 64; i < 66; i++) {
    sObject& light = gObjects[i];
    light.Reset();
    light.flags |= OBJ_VISIBLE;
    light.lightType = 0;
    light.lightRange = 25;
    light.position[0] = i32(i == 64 ? -500 : 600) << 16;
    light.position[1] = 150 << 16;
    light.position[2] = 500 << 16;
  }
  sView& v = gViews[0];
  v.active = 1;
  v.clearColor = 0xFF101828;
  // Over the terrain, looking down: the near terrain crosses
  // the near plane and the view's edges.
  v.camMatrix.SetRotation(0x200, 0xF700, 0);
  v.camPosition[0] = 0;
  v.camPosition[1] = 500 << 16;
  v.camPosition[2] = -(2000 << 16);
}

// The program as the shell starts it, full screen in the given mode.
void StartUp(int width, int height, int threads, int tbuffer = 0, bool software = false)
{
  sTestResetPlatform();
  sD3DTest().threads = u32(threads);
  gOptions.tbuffer = tbuffer;
  std::string line = "-f " + std::to_string(width) + " " + std::to_string(height) + " 32";
  if (!sStartUp(sWinGetModuleHandle(), line.c_str()))
    std::abort();
  gSoftwareRendering = software ? 1 : 0;
  BuildScene();
}

void ShutDown()
{
  gEngine.Release();
  gSoftwareRendering = 0;
  if (gDisplay.ready)
    sExitDevice();
  sExitDisplay();
  sWinDestroyWindow(gMainWindow);
  sTestResetPlatform();
}

int Threads(int code)
{
  return code ? int(std::thread::hardware_concurrency()) : 1;
}

// seconds: the loop's wall time.
void Report(benchmark::State& state, f64 seconds)
{
  state.counters["budget"] = seconds / f64(state.iterations()) / kBudgetSeconds;
  state.counters["vertices"] = f64(gEngine.vertexStat);
  state.counters["triangles"] = f64(gEngine.triangleStat);
}

// The models of view 0 into the pool (and, with emit, into the buffers), as
// the view renderer walks them.
void TransformView(bool emit)
{
  sEngine& e = gEngine;
  e.BeginView(gViews[0]);
  for (i32 m = 0; m < gModelCount; m++) {
    sModelData* block = gModels[m];
    const u32* w = reinterpret_cast<const u32*>(block->Section(block->instances));
    for (;; w += 2) {
      sObject* o = &gObjects[w[0] & INSTANCE_OBJECT];
      e.ComputeObjectMatrix(o, &gViews[0]);
      i32 r = e.TransformModel(block, o, m);
      if (emit && r == 1)
        e.EmitFacesClipped(block, o);
      else if (emit && r == 2)
        e.EmitFaces(block, o);
      if (w[0] & INSTANCE_LAST)
        break;
    }
  }
}

void Frame(benchmark::State& state)
{
  StartUp(int(state.range(0)), int(state.range(1)), Threads(int(state.range(2))), 0, state.range(3) != 0);
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    gEngine.Render();
  Report(state, std::chrono::duration<f64>(std::chrono::steady_clock::now() - start).count());
  ShutDown();
}
BENCHMARK(Frame)->ArgNames({"w", "h", "all", "soft"})->Args({640, 480, 0, 0})->Args({640, 480, 1, 0})
    ->Args({1920, 1080, 0, 0})->Args({1920, 1080, 1, 0})->Args({640, 480, 0, 1})
    ->Unit(benchmark::kMicrosecond)->UseRealTime();

void Transform(benchmark::State& state)
{
  StartUp(int(state.range(0)), int(state.range(1)), 1);
  gEngine.Render();   // one whole frame first, as in the show
  bool emit = state.range(2) != 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    TransformView(emit);
  Report(state, std::chrono::duration<f64>(std::chrono::steady_clock::now() - start).count());
  ShutDown();
}
BENCHMARK(Transform)->ArgNames({"w", "h", "emit"})->Args({640, 480, 0})->Args({640, 480, 1})
    ->Args({1920, 1080, 0})->Args({1920, 1080, 1})->Unit(benchmark::kMicrosecond)->UseRealTime();

void PostEffect(benchmark::State& state)
{
  StartUp(640, 480, 1, 8);
  gEngine.SetPostEffect(u8(state.range(0)), 0, 0x8000);
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    gEngine.Render();
  Report(state, std::chrono::duration<f64>(std::chrono::steady_clock::now() - start).count());
  ShutDown();
}
BENCHMARK(PostEffect)->ArgName("kind")->DenseRange(2, 8)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
  // The scene's texture, a white picture, in a data folder that becomes the
  // current one (the engine loads textures by name); removed at the exit.
  sTestEnterDataFolder();
  sTestWritePlainTexture(kTexture, 8, 8, 0xFFFFFF);
  setenv("PLATFORM_DISPLAY", "headless", 0);
  setenv("PLATFORM_AUDIO", "none", 0);
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  sInitMath();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
