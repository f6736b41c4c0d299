// bench/showrun.h - the whole show started as a user starts it, for the
// benchmarks that play it.
//
// The program starts once per process (the hooks start the director's
// playback on the first frame of a process only), so a benchmark that plays
// the show runs its own program again as a child, one child per run: the
// first argument names the child's job. The child starts in the parent's
// folder on the loose default data set (vss=build/data/loose: the show
// changes into build/data/loose/tulbrine, made by scripts/data.sh) and plays
// headless with the stepped clock (40 ms a frame) and no audio device.
// The child writes what it measured to a file that the parent reads; its own
// output (the show's log) goes to a log file beside it.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "tools/dataset/song.h"

extern char** environ;

namespace showrun {

namespace fs = std::filesystem;

constexpr int kStepMs = 40;
constexpr int kShowFrames = SONG_ORDERS * SONG_PATTERN_MS / kStepMs;   // the whole song

inline fs::path SelfPath()
{
  return fs::read_symlink("/proc/self/exe");
}

// build/bin/bench_show -> build/data/loose/tulbrine
inline fs::path DataFolder()
{
  return SelfPath().parent_path().parent_path() / "data" / "loose" / "tulbrine";
}

inline bool HaveData()
{
  return fs::exists(DataFolder() / "tulbrine.vis");
}

// The show's command line for a render size: windowed at 640 x 480, else
// full screen in that mode.
inline std::string CommandLine(int width, int height)
{
  if (width == 640 && height == 480)
    return "-w";
  return "-f " + std::to_string(width) + " " + std::to_string(height) + " 32";
}

// The storyboard segment (1-14) that song time ms falls in; 0 past the end.
inline int SegmentAt(int ms)
{
  for (int n = 1; n <= SONG_SEGMENTS; n++)
    if (ms >= gSegmentOrders[n - 1] * SONG_PATTERN_MS && ms < gSegmentOrders[n] * SONG_PATTERN_MS)
      return n;
  return 0;
}

// The song time at the middle of segment n.
inline int SegmentMiddleMs(int n)
{
  return (gSegmentOrders[n - 1] + gSegmentOrders[n]) * SONG_PATTERN_MS / 2;
}

// Steady-clock nanoseconds: the same clock in parent and child (CLOCK_MONOTONIC).
inline int64_t NowNs()
{
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The child's environment: the parent's, with the run's platform settings.
inline std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& settings)
{
  std::map<std::string, std::string> env = {
      {"vss", DataFolder().parent_path().string()},
      {"PLATFORM_DISPLAY", "headless"},
      {"PLATFORM_AUDIO", "none"},
      {"PLATFORM_STEP_MS", std::to_string(kStepMs)}};
  for (const auto& [key, value] : settings)
    env[key] = value;
  std::vector<std::string> out;
  for (char** e = environ; *e; e++) {
    const char* eq = std::strchr(*e, '=');
    if (!eq || !env.count(std::string(*e, size_t(eq - *e))))
      out.push_back(*e);
  }
  for (const auto& [key, value] : env)
    out.push_back(key + "=" + value);
  return out;
}

// Runs this program with args, its output to log; *spawnNs gets the moment
// just before the start. The child's exit status, or -1 when it did not end
// by exiting.
inline int RunChild(const std::vector<std::string>& args, const std::map<std::string, std::string>& settings,
                    const std::string& log, int64_t* spawnNs = nullptr)
{
  std::string self = SelfPath().string();
  std::vector<std::string> env = ChildEnvironment(settings);
  std::vector<char*> argv = {self.data()}, envp;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (std::string& e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (spawnNs)
    *spawnNs = NowNs();
  pid_t pid = 0;
  int failed = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (failed || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

// A scratch folder for the children's files, removed with the record.
struct sScratch {
  fs::path dir;
  sScratch()
  {
    char pattern[] = "/tmp/show-bench-XXXXXX";
    dir = mkdtemp(pattern);
  }
  ~sScratch() { fs::remove_all(dir); }
  std::string operator/(const std::string& name) const { return (dir / name).string(); }
};

// Set when a case failed its check: the program then ends with code 1.
inline bool gFailed = false;

// True when the loose data set is made; otherwise the case fails saying how
// to make it.
inline bool NeedData(benchmark::State& state)
{
  if (HaveData())
    return true;
  state.SkipWithError("no data set: run bash scripts/data.sh first");
  gFailed = true;
  return false;
}

// The program's main: "JOB W H OUT" runs the child's job (render size W x H,
// its results to OUT), anything else the benchmarks.
inline int BenchMain(int argc, char** argv, const char* job, int (*child)(int width, int height, const char* out))
{
  if (argc == 5 && std::string(argv[1]) == job)
    return child(std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return gFailed ? 1 : 0;
}

}  // namespace showrun
