// The show's effects, one frame each as the frame and draw hooks run them:
// the swarm's step, the water with its three particle sets (move and draw),
// the arm rig's pose, and all 196 walkers (move and draw). The counter
// frame_share is the time of one frame's work as a share of the 2.5 ms frame.
#include <benchmark/benchmark.h>

#include <chrono>

#include "base/display.h"
#include "base/math.h"
#include "engine/engine.h"
#include "platform/system/clock.h"
#include "show/rig.h"
#include "show/swarm.h"
#include "show/walkers.h"
#include "show/water.h"
#include "tests/datafolder.h"

namespace {

// A camera far back on the -z side, a little above: it sees the water, the
// particle sets, the floor walkers and much of the terrain.
sView& Camera()
{
  static bool ready = false;
  sView& view = gViews[0];
  if (!ready) {
    sInitMath();
    // Registration loads each texture's picture: plain ones in a scratch folder.
    sTestEnterDataFolder();
    for (u32 id : {3u, 192u, 193u, 194u, 195u, 196u, 0xEC010000u})
      sTestWritePlainTexture(id, 4, 4);
    for (i32 k : {RGB565, ARGB1555, ARGB5555, ARGB8888})
      gDisplay.textureKinds[k] = 1;
    view.Reset();
    view.x1 = 640;
    view.y1 = 480;
    view.camMatrix.SetRotation(0, 0x600, 0);
    view.camPosition[0] = -2000 << 16;
    view.camPosition[1] = 1500 << 16;
    view.camPosition[2] = -12000 << 16;
    gObjects[0].Reset();
    gObjects[0].flags = OBJ_VISIBLE;
    sClockSetStepped(1);
    sInitWalkers();
    sInitWater();
    ready = true;
  }
  return view;
}

// frame_share_pct: the wall time of one iteration in per cent of 2.5 ms.
struct sShareClock {
  benchmark::State& state;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  ~sShareClock()
  {
    f64 seconds = std::chrono::duration<f64>(std::chrono::steady_clock::now() - start).count();
    state.counters["frame_share_pct"] = seconds / f64(state.iterations()) / 2.5e-3 * 100.0;
  }
};

void SwarmStep(benchmark::State& state)
{
  Camera();
  sShareClock share{state};
  for (auto _ : state) {
    sMoveSwarm();
    benchmark::DoNotOptimize(gBoids[100].x);
  }
}
BENCHMARK(SwarmStep);

void WaterFrame(benchmark::State& state)
{
  sView& view = Camera();
  sMoveWater(0);
  sMoveWater(1);
  u32 now = sGetTime();
  sShareClock share{state};
  for (auto _ : state) {
    now += 20;
    sClockSetTime(now);
    sMoveWater(0);
    sMoveWater(1);
    gEngine.BeginView(view);
    sDrawWater(0);
    sDrawWater(1);
    benchmark::DoNotOptimize(gEngine.vertexCount);
  }
}
BENCHMARK(WaterFrame);

void RigPose(benchmark::State& state)
{
  Camera();
  i32 params[RIG_PARAMS] = {0x4000, 0, 0x2000, 0x8000, 0, 0x3000, 0x1000, 0x8000};
  sShareClock share{state};
  for (auto _ : state) {
    params[1] += 97;
    params[4] -= 61;
    sPoseCrane(params);
    benchmark::DoNotOptimize(gObjects[66].position[0]);
  }
}
BENCHMARK(RigPose);

// Arg 0: move and draw; 1: move only; 2: draw only (the walkers stand still).
void WalkersFrame(benchmark::State& state)
{
  sView& view = Camera();
  // Walked in as the load hook pre-runs them.
  for (i32 t = 0; t < 25000; t += 500)
    sMoveWalkers(0, 192, t);
  for (i32 t = 0; t < 11250; t += 150)
    sMoveWalkers(192, 4, t);
  const bool move = state.range(0) != 2, draw = state.range(0) != 1;
  i32 time = 30000;
  sShareClock share{state};
  for (auto _ : state) {
    time += 20;
    if (move) {
      sMoveWalkers(0, 192, time);
      sMoveWalkers(192, 4, time);
    }
    if (draw) {
      gEngine.BeginView(view);
      sDrawWalkers(0, 192, time);
      sDrawWalkers(192, 4, time);
    }
    benchmark::DoNotOptimize(gEngine.vertexCount);
  }
  state.counters["pool_vertices"] = f64(gEngine.vertexCount);
}
BENCHMARK(WalkersFrame)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
