// The show in its real window under an X server of its own, on the real
// clock: three screenshots at least 7 seconds apart are drawn (window_shot's
// drawn steps wait for a picture that is not black, however long the show
// takes to load and fade in) and differ from each other as the show moves
// on; closing the window ends the show with code 0. They stay in
// build/tests/show_window/shots.
#include "tools/dataset/dataset.h"

#include "tests/pngread.h"
#include "tests/shellword.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/wait.h>

namespace fs = std::filesystem;

TEST(ShowWindow, ThreeScreenshotsShowTheShow)
{
  if (std::system("command -v Xvfb > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "Xvfb is not installed";
  fs::path work = fs::path(SHOW_BUILD_DIR) / "tests" / "show_window" / "shots";
  fs::remove_all(work);
  sDataSetFiles files;
  files.root = (work / "tulbrine").string();
  sBuildLooseDataSet(files);
  ASSERT_FALSE(files.failed);
  std::string command = "cd " + ShellWord(files.root) + " && bash " + ShellWord(WINDOW_RUN) + " " +
                        ShellWord(SHOW_PROGRAM) + " -w -p tulbrine -- " + ShellWord(WINDOW_SHOT) +
                        " Loader 120 shown drawn=a.png wait=7000 drawn=b.png wait=7000 drawn=c.png close > " +
                        ShellWord((work / "run.log").string()) + " 2>&1";
  int status = std::system(command.c_str());
  std::ifstream log(work / "run.log");
  std::stringstream text;
  text << log.rdbuf();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text.str();
  sPicture shots[3] = {ReadPng(fs::path(files.root) / "a.png"), ReadPng(fs::path(files.root) / "b.png"),
                       ReadPng(fs::path(files.root) / "c.png")};
  for (const sPicture& p : shots) {
    ASSERT_EQ(p.width, 640);
    ASSERT_EQ(p.height, 480);
  }
  EXPECT_NE(shots[0].pixels, shots[1].pixels);
  EXPECT_NE(shots[1].pixels, shots[2].pixels);
}
