// The whole show on the default data set as a user starts it: each measured
// run is a fresh process (bench/showrun.h) that starts the show, plays it
// headless from the first frame to the song's end with a stepped clock
// (40 ms a frame) and no audio device, on the loose default data set
// (vss=build/data/loose, made by scripts/data.sh) with a warm texture cache
// (a short run first writes it): at 640 x 480 on one thread and at
// 1920 x 1080 full screen on 8 (PLATFORM_THREADS).
//
// Each case reports the time to the first frame (from the process's start:
// loading and the first frame drawn and presented; goal under 0.5 s), the
// median and 99th percentile of the frame times over the whole show (the
// time from one present to the next; goals: a median of at most 2.5 ms and
// a 99th percentile of at most 8 ms at 640 x 480 on one thread, a median of
// at most 8 ms at 1920 x 1080 on 8 threads), the same per storyboard segment
// ("s01_med_ms", "s01_p99_ms", ...; frames are put in segments by the
// director's song time), and the figures as shares of their goals ("*_goal":
// 1 is at the goal): the median, the heaviest segment's median (against the
// median's goal), the 99th percentile (640 x 480) and the first frame.
// "cpu_median_ms" and "cpu_p99_ms" are of the main thread's processor time a frame:
// on a busy machine the wall-clock figures also hold the time the program
// waited for a processor; on one thread this one does not.
//
// The run must have played: the director's song time follows the frames
// (40 ms a frame from the first to the last) and the picture changes in
// every segment. A run that did not fails the case with the reason (and the
// program's exit code is 1).
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/shell.h"
#include "platform/display/ddraw.h"
#include "platform/system/shell.h"
#include "scene/director.h"
#include "show/hooks.h"
#include "showrun.h"

namespace {

using namespace showrun;

// What the child measured of one presented frame.
struct sFrame {
  double ms;                    // since the previous present
  double cpuMs;                 // of them: the main thread's processor time
  int songMs;                   // the director's time after it
  double changed;               // share of the sampled pixels that differ from the previous frame
};

int64_t ThreadCpuNs()
{
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Every 8th pixel of every 8th row of the presented frame.
std::vector<uint32_t> SamplePicture()
{
  uint32_t w = 0, h = 0;
  const uint32_t* p = sDDPresentedFrame(&w, &h);
  std::vector<uint32_t> out;
  for (uint32_t y = 4; p && y < h; y += 8)
    for (uint32_t x = 4; x < w; x += 8)
      out.push_back(p[size_t(y) * w + x]);
  return out;
}

double ChangedShare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
  if (a.size() != b.size() || a.empty())
    return 1;
  size_t n = 0;
  for (size_t i = 0; i < a.size(); i++)
    n += a[i] != b[i];
  return double(n) / double(a.size());
}

// The child: bench_show --play WIDTH HEIGHT OUT. Starts the show as its
// program does and times every turn of the message loop; a frame's time is
// that of the turns from one present to the next. OUT gets "first_ns N"
// (the steady clock at the first present) and a line per later frame.
int PlayChild(int width, int height, const char* out)
{
  std::string line = CommandLine(width, height);
  if (!sStartUp(sWinGetModuleHandle(), line.c_str()))
    return 1;
  std::vector<sFrame> frames;
  frames.reserve(kShowFrames + 16);
  std::vector<uint32_t> last;
  int64_t firstNs = 0, turnsNs = 0, cpuNs = 0;
  uint32_t presents = sDDPresents();
  for (bool running = true; running;) {
    int64_t t = NowNs(), cpu = ThreadCpuNs();
    running = sLoopTurn();
    int64_t end = NowNs();
    turnsNs += end - t;
    cpuNs += ThreadCpuNs() - cpu;
    if (sDDPresents() == presents)
      continue;
    presents = sDDPresents();
    std::vector<uint32_t> picture = SamplePicture();
    if (!firstNs)
      firstNs = end;
    else
      frames.push_back({double(turnsNs) / 1e6, double(cpuNs) / 1e6, gDirector ? gDirector->GetTime() : -1,
                        ChangedShare(last, picture)});
    last.swap(picture);
    turnsNs = cpuNs = 0;
  }
  int code = sShutDown();
  FILE* f = std::fopen(out, "w");
  if (!f)
    return 1;
  std::fprintf(f, "first_ns %lld\n", (long long)firstNs);
  for (const sFrame& fr : frames)
    std::fprintf(f, "%.6f %.6f %d %.6f\n", fr.ms, fr.cpuMs, fr.songMs, fr.changed);
  return std::fclose(f) == 0 ? code : 1;
}

double Percentile(std::vector<double> v, double p)
{
  if (v.empty())
    return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// The goal for the median frame: 2.5 ms at 640 x 480, 8 ms in the larger mode.
double MedianGoalMs(const benchmark::State& state)
{
  return state.range(0) == 640 ? 2.5 : 8.0;
}

// Why the run did not play the show, or empty when it did.
std::string CheckPlayed(const std::vector<sFrame>& frames)
{
  if (frames.size() + 1 < size_t(kShowFrames))
    return "the show ended after " + std::to_string(frames.size() + 1) + " of " + std::to_string(kShowFrames) +
           " frames";
  // After present p (p = 2 for frame 0, the one after the first) the song
  // stands at p * 40 ms.
  for (size_t k = 0; k < frames.size(); k++) {
    int want = int(k + 2) * kStepMs;
    if (std::abs(frames[k].songMs - want) > kStepMs)
      return "the director's time does not follow the frames: " + std::to_string(frames[k].songMs) +
             " ms after frame " + std::to_string(k + 2) + " (" + std::to_string(want) + " ms expected)";
  }
  // In every segment at least a quarter of the frames move (a twentieth of
  // the samples or more; the show's segments move in two thirds or more).
  for (int n = 1; n <= SONG_SEGMENTS; n++) {
    int all = 0, moved = 0;
    for (const sFrame& f : frames)
      if (SegmentAt(f.songMs) == n) {
        all++;
        moved += f.changed >= 0.05;
      }
    if (all == 0 || moved * 4 < all)
      return "the picture stands still in segment " + std::to_string(n) + ": " + std::to_string(moved) + " of " +
             std::to_string(all) + " frames change";
  }
  return "";
}

bool ReadFrames(const std::string& path, int64_t* firstNs, std::vector<sFrame>* frames)
{
  std::ifstream in(path);
  std::string word;
  long long first = 0;
  if (!(in >> word >> first) || word != "first_ns")
    return false;
  *firstNs = first;
  sFrame f;
  while (in >> f.ms >> f.cpuMs >> f.songMs >> f.changed)
    frames->push_back(f);
  return true;
}

void Fail(benchmark::State& state, const std::string& why, const std::string& log)
{
  std::fprintf(stderr, "bench_show: %s; the end of the show's log:\n", why.c_str());
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);)
    lines.push_back(l);
  for (size_t i = lines.size() > 20 ? lines.size() - 20 : 0; i < lines.size(); i++)
    std::fprintf(stderr, "  %s\n", lines[i].c_str());
  state.SkipWithError(why.c_str());
  gFailed = true;
}

void Report(benchmark::State& state, double first, const std::vector<sFrame>& frames)
{
  std::vector<double> all, cpu;
  for (const sFrame& f : frames) {
    all.push_back(f.ms);
    cpu.push_back(f.cpuMs);
  }
  state.counters["first_frame_s"] = first;
  state.counters["median_ms"] = Percentile(all, 0.5);
  state.counters["p99_ms"] = Percentile(all, 0.99);
  state.counters["cpu_median_ms"] = Percentile(cpu, 0.5);
  state.counters["cpu_p99_ms"] = Percentile(cpu, 0.99);
  double worst = 0;
  for (int n = 1; n <= SONG_SEGMENTS; n++) {
    std::vector<double> segment;
    for (const sFrame& f : frames)
      if (SegmentAt(f.songMs) == n)
        segment.push_back(f.ms);
    char name[16];
    std::snprintf(name, sizeof name, "s%02d_med_ms", n);
    state.counters[name] = Percentile(segment, 0.5);
    std::snprintf(name, sizeof name, "s%02d_p99_ms", n);
    state.counters[name] = Percentile(segment, 0.99);
    worst = std::max(worst, Percentile(segment, 0.5));
  }
  // Shares of the goals: 1 is at the goal, below 1 within it.
  double goal = MedianGoalMs(state);
  state.counters["med_goal"] = Percentile(all, 0.5) / goal;
  state.counters["worst_goal"] = worst / goal;
  if (state.range(0) == 640)
    state.counters["p99_goal"] = Percentile(all, 0.99) / 8.0;
  state.counters["first_goal"] = first / 0.5;
}

void WholeShow(benchmark::State& state)
{
  if (!NeedData(state))
    return;
  int width = int(state.range(0)), height = int(state.range(1));
  std::vector<std::string> args = {"--play", std::to_string(width), std::to_string(height)};
  std::string threads = std::to_string(state.range(2));
  sScratch scratch;
  args.push_back(scratch / "warm.txt");
  // A short run writes the texture cache, as a first start does.
  if (RunChild(args, {{"PLATFORM_FRAMES", "3"}, {"PLATFORM_THREADS", threads}}, scratch / "warm.log") != 0) {
    Fail(state, "the warm-up run failed", scratch / "warm.log");
    return;
  }
  args.back() = scratch / "frames.txt";
  std::map<std::string, std::string> settings = {{"PLATFORM_FRAMES", std::to_string(kShowFrames)},
                                                 {"PLATFORM_THREADS", threads}};
  for (auto _ : state) {
    int64_t spawnNs = 0, firstNs = 0;
    std::vector<sFrame> frames;
    int code = RunChild(args, settings, scratch / "show.log", &spawnNs);
    state.SetIterationTime(double(NowNs() - spawnNs) / 1e9);
    if (code != 0 || !ReadFrames(scratch / "frames.txt", &firstNs, &frames)) {
      Fail(state, "the show's run failed (exit code " + std::to_string(code) + ")", scratch / "show.log");
      return;
    }
    std::string why = CheckPlayed(frames);
    if (!why.empty()) {
      Fail(state, why, scratch / "show.log");
      return;
    }
    Report(state, double(firstNs - spawnNs) / 1e9, frames);
  }
}
BENCHMARK(WholeShow)->ArgNames({"w", "h", "threads"})->Args({640, 480, 1})->Args({1920, 1080, 8})->Iterations(1)
    ->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
  return BenchMain(argc, argv, "--play", PlayChild);
}
