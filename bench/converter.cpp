// What the show pays at every engine load for its procedural scenery: building
// the torus, the terrain and six clouds, and converting them into model data
// (4 MB capacity). The "startShare" counter is the time as a share of the
// 0.5 s start-up goal.
#include <benchmark/benchmark.h>

#include "base/math.h"
#include "scene/converter.h"
#include "scene/scene.h"
#include "show/procedural.h"

namespace {

constexpr f64 kStartUpGoal = 0.5;  // seconds

void BuildScene(benchmark::State& state)
{
  sInitMath();
  for (auto _ : state) {
    sScene scene;
    sBuildProceduralScene(&scene);
    benchmark::DoNotOptimize(scene.models);
  }
}
BENCHMARK(BuildScene)->Unit(benchmark::kMillisecond);

void ConvertScene(benchmark::State& state)
{
  sInitMath();
  sResetRandom();
  sScene scene;
  sBuildProceduralScene(&scene);
  u32 words = 0;
  for (auto _ : state) {
    sWDEConverter converter;
    converter.Create(&scene, 0x400000);
    u32* copy = converter.CopyResult();
    words = converter.used;
    delete[] copy;
  }
  state.counters["bytes"] = f64(words) * 4;
  state.counters["startShare"] =
      benchmark::Counter(f64(state.iterations()) * kStartUpGoal, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(ConvertScene)->Unit(benchmark::kMillisecond);

// Building and converting, as the load hook does both.
void LoadScenery(benchmark::State& state)
{
  sInitMath();
  for (auto _ : state) {
    sScene scene;
    sBuildProceduralScene(&scene);
    sWDEConverter converter;
    converter.Create(&scene, 0x400000);
    delete[] converter.CopyResult();
  }
  state.counters["startShare"] =
      benchmark::Counter(f64(state.iterations()) * kStartUpGoal, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(LoadScenery)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
