// makedata FOLDER: builds the default data set "tulbrine" into FOLDER:
// FOLDER/loose/tulbrine holds every file as a loose file (the form the
// texture cache can be written beside), FOLDER/pack/tulbrine the pack
// "tulbrine.dat" with the song "tulbrine.xm" beside it. The show plays
// either with vss=FOLDER/loose or vss=FOLDER/pack. Two builds give the same
// bytes.
#include "tools/dataset/dataset.h"

#include <cstdio>
#include <filesystem>

int main(int argc, char** argv)
{
  if (argc != 2) {
    std::fprintf(stderr, "usage: makedata FOLDER\n");
    return 2;
  }
  std::filesystem::path root = std::filesystem::absolute(argv[1]);
  std::error_code error;
  std::filesystem::remove_all(root / "loose", error);
  std::filesystem::remove_all(root / "pack", error);

  sDataSetFiles files;
  files.root = (root / "loose" / "tulbrine").string();
  sBuildLooseDataSet(files);
  if (files.failed || !sPackDataSet(files, (root / "pack" / "tulbrine").string()))
    return 1;
  std::printf("makedata: %zu files into %s, packed into %s\n", files.names.size(), files.root.c_str(),
              (root / "pack" / "tulbrine" / "tulbrine.dat").string().c_str());
  return 0;
}
