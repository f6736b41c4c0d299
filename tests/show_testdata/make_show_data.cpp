// make_show_data FOLDER: a small data set the whole show plays, for the
// whole-program tests: every texture the show names, the tool's font and
// pictures, an empty timeline and an empty visibility stream (the show runs
// and draws nothing).
#include <cstdio>
#include <filesystem>

#include "tests/showdata.h"

int main(int argc, char** argv)
{
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_show_data FOLDER\n");
    return 2;
  }
  std::filesystem::create_directories(argv[1]);
  sWriteShowBasics(argv[1]);
  return 0;
}
