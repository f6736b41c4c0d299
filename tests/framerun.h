// Whole-program runs for tests: a program started headless in a data folder
// of its own with the stepped clock, its dumped frames read back as pixels,
// and a frame's hash (FNV-1a over its bytes) for frames kept in CI.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/pngread.h"
#include "tests/shellword.h"

inline std::string sPictureHash(const sPicture& p)
{
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint32_t v : p.pixels)
    for (int k = 0; k < 4; k++)
      h = (h ^ ((v >> (8 * k)) & 0xFF)) * 0x100000001b3ull;
  char text[17];
  std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// A data folder (with textures/) for one test; removed with the record.
class sProgramRun {
public:
  explicit sProgramRun(const std::string& name)
  {
    dir = std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "textures");
  }
  ~sProgramRun() { if (!std::getenv("KEEP_RUN")) std::filesystem::remove_all(dir); }

  // Runs program for `frames` frames, dumping into folder `out` of the data
  // folder, with extra environment settings ("NAME=VALUE ..."), which win
  // over the ones set here (PLATFORM_THREADS=4 for four threads); its exit code.
  int Run(const std::string& program, const std::string& args, int frames, const std::string& out,
          const std::string& environment = "") const
  {
    std::string command = "cd " + ShellWord(dir.string()) + " && PLATFORM_DISPLAY=headless PLATFORM_STEP_MS=20 " +
                          "PLATFORM_AUDIO=none PLATFORM_THREADS=1 PLATFORM_FRAMES=" + std::to_string(frames) +
                          " PLATFORM_DUMP=" + ShellWord(out) + " " + environment + " " + ShellWord(program) + " " +
                          args + " > " + ShellWord(out + ".log") + " 2>&1";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  sPicture Frame(const std::string& out, int n) const
  {
    char name[32];
    std::snprintf(name, sizeof(name), "frame-%06d.png", n);
    return ReadPng(dir / out / name);
  }

  std::filesystem::path dir;
};
