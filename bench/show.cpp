// The whole show on the default data set, played headless from start to end
// with a stepped clock (40 ms a frame) and no audio device, in the
// loose-folder form (build/data/loose/tulbrine, made by scripts/data.sh) with
// a warm texture cache (a short run first writes it): at 640 x 480 on one
// core and at 1920 x 1080 on all threads.
//
// Each case reports the time to the first frame (start-up, loading and the
// first frame drawn and presented: goal under 0.5 s), the median and 99th
// percentile of the frame times over the whole show (goals: a median of at
// most 2.5 ms at 640 x 480 on one core, 8 ms at 1920 x 1080 on 8 threads)
// and per storyboard segment ("s01_med_ms", "s01_p99_ms", ...).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/display.h"
#include "base/shell.h"
#include "platform/device/testcard.h"
#include "platform/system/shell.h"
#include "tests/platformreset.h"
#include "tools/dataset/song.h"

namespace {

namespace fs = std::filesystem;
typedef std::chrono::steady_clock sClock;

constexpr int kStepMs = 40;
constexpr int kFrames = SONG_ORDERS * SONG_PATTERN_MS / kStepMs;

// build/bin/bench_show -> build/data/loose/tulbrine
fs::path DataFolder()
{
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  self[n > 0 ? n : 0] = 0;
  return fs::path(self).parent_path().parent_path() / "data" / "loose" / "tulbrine";
}

double Seconds(sClock::time_point a, sClock::time_point b)
{
  return std::chrono::duration<double>(b - a).count();
}

// One run of the show for frames frames; the start-up to first-frame time
// and every later frame's time.
double PlayShow(const std::string& line, int threads, int frames, std::vector<double>* times)
{
  sTestResetPlatform();
  sD3DTest().threads = u32(threads);
  setenv("PLATFORM_FRAMES", std::to_string(frames).c_str(), 1);
  auto start = sClock::now();
  if (!sStartUp(sWinGetModuleHandle(), line.c_str()))
    std::abort();
  bool running = sLoopTurn();
  double first = Seconds(start, sClock::now());
  while (running) {
    auto t = sClock::now();
    running = sLoopTurn();
    if (times)
      times->push_back(Seconds(t, sClock::now()));
  }
  sShutDown();
  sTestResetPlatform();
  return first;
}

double Percentile(std::vector<double> v, double p)
{
  if (v.empty())
    return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

void WholeShow(benchmark::State& state)
{
  fs::path folder = DataFolder();
  if (!fs::exists(folder / "tulbrine.vis")) {
    state.SkipWithError("no data set: run bash scripts/data.sh first");
    return;
  }
  fs::current_path(folder);
  setenv("PLATFORM_DISPLAY", "headless", 1);
  setenv("PLATFORM_AUDIO", "none", 1);
  setenv("PLATFORM_STEP_MS", std::to_string(kStepMs).c_str(), 1);
  int width = int(state.range(0)), height = int(state.range(1));
  int threads = state.range(2) ? int(std::thread::hardware_concurrency()) : 1;
  std::string line = width == 640 ? "-w" : "-f " + std::to_string(width) + " " + std::to_string(height) + " 32";
  PlayShow(line, threads, 3, nullptr);   // writes the texture cache
  for (auto _ : state) {
    std::vector<double> times;
    auto start = sClock::now();
    double first = PlayShow(line, threads, kFrames, &times);
    state.SetIterationTime(Seconds(start, sClock::now()));
    state.counters["first_frame_s"] = first;
    state.counters["median_ms"] = 1000 * Percentile(times, 0.5);
    state.counters["p99_ms"] = 1000 * Percentile(times, 0.99);
    for (int n = 1; n <= SONG_SEGMENTS; n++) {
      std::vector<double> segment;
      for (size_t k = 0; k < times.size(); k++) {
        int ms = int(k + 1) * kStepMs;
        if (ms >= gSegmentOrders[n - 1] * SONG_PATTERN_MS && ms < gSegmentOrders[n] * SONG_PATTERN_MS)
          segment.push_back(times[k]);
      }
      char name[16];
      std::snprintf(name, sizeof name, "s%02d_med_ms", n);
      state.counters[name] = 1000 * Percentile(segment, 0.5);
      std::snprintf(name, sizeof name, "s%02d_p99_ms", n);
      state.counters[name] = 1000 * Percentile(segment, 0.99);
    }
  }
}
BENCHMARK(WholeShow)->ArgNames({"w", "h", "all"})->Args({640, 480, 0})->Args({1920, 1080, 1})->Iterations(1)
    ->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
