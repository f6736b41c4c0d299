// The show in its real window under Xvfb, on the real clock: screenshots at
// about 7, 14 and 21 seconds are drawn (not black) and differ from each other
// as the show moves on. They stay in build/tests/show_window/shots. (The X
// and D-Bus libraries keep caches to the end: leak reports of the show are
// off in this run, as in the other window tests.)
#include "tools/dataset/dataset.h"

#include "tests/pngread.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/wait.h>

namespace fs = std::filesystem;

static double MeanLevel(const sPicture& p)
{
  double sum = 0;
  for (uint32_t v : p.pixels)
    sum += ((v >> 16 & 255) + (v >> 8 & 255) + (v & 255)) / 3.0;
  return p.pixels.empty() ? 0 : sum / double(p.pixels.size());
}

TEST(ShowWindow, ThreeScreenshotsShowTheShow)
{
  if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "xvfb-run is not installed";
  fs::path work = fs::path(SHOW_BUILD_DIR) / "tests" / "show_window" / "shots";
  fs::remove_all(work);
  sDataSetFiles files;
  files.root = (work / "tulbrine").string();
  sBuildLooseDataSet(files);
  ASSERT_FALSE(files.failed);
  std::string command =
      "cd '" + files.root + "' && PLATFORM_DISPLAY=sdl SDL_VIDEODRIVER=x11 PLATFORM_AUDIO=none ASAN_OPTIONS=detect_leaks=0 "
      "SDL_AUDIODRIVER=dummy PLATFORM_FRAMES=200000 xvfb-run -a -s '-screen 0 1024x768x24' bash -c '"
      "\"$0\" -w -p tulbrine > show.log 2>&1 & pid=$!; "
      "\"$1\" Loader 30 shown wait=7000 shot=a.png wait=7000 shot=b.png wait=7000 shot=c.png close; s=$?; "
      "[ $s -eq 0 ] || kill $pid; wait $pid; c=$?; [ $s -eq 0 ] && [ $c -eq 0 ]' '" SHOW_PROGRAM "' '" WINDOW_SHOT
      "' > '" + (work / "run.log").string() + "' 2>&1";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "see " << (work / "run.log").string();
  sPicture shots[3] = {ReadPng(fs::path(files.root) / "a.png"), ReadPng(fs::path(files.root) / "b.png"),
                       ReadPng(fs::path(files.root) / "c.png")};
  for (const sPicture& p : shots) {
    ASSERT_EQ(p.width, 640);
    ASSERT_EQ(p.height, 480);
    EXPECT_GT(MeanLevel(p), 12.0);
  }
  EXPECT_NE(shots[0].pixels, shots[1].pixels);
  EXPECT_NE(shots[1].pixels, shots[2].pixels);
}
