// tools/dataset/build.cpp - the builder's steps in their order, and the
// packed form of the data set.
#include "tools/dataset/dataset.h"

#include "base/math.h"
#include "tools/pack.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

// Fills the loose folder step by step, each step adding its names to files, then packs those names
// with the song copied beside the pack.
void sBuildLooseDataSet(sDataSetFiles& files)
{
  sInitMath();   // the smooth normals and the paths need the tables
  sMakeTextures(files);
  sMakeFont(files);
  sMakeToolPictures(files);
  sMakeSongFile(files);
  sMakeTimelineFile(files);
  sMakeModelFiles(files);
  sMakeVisibilityFile(files);
}

bool sPackDataSet(const sDataSetFiles& loose, const std::string& folder)
{
  std::vector<std::string> names;
  for (const std::string& name : loose.names)
    if (name != SONG_FILE)
      names.push_back(name);
  // The names come in build order; sorting makes the pack's order independent of the steps.
  std::sort(names.begin(), names.end());
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  std::string why;
  // A folder error skips the packing and leaves why empty, so the message picks its source by
  // error.
  if (error || !sPackFiles(loose.root, names, (folder + "/tulbrine.dat").c_str(), &why)) {
    std::fprintf(stderr, "makedata: pack: %s\n", error ? error.message().c_str() : why.c_str());
    return false;
  }
  // Without overwrite_existing, a second build into the same folder would fail here.
  std::filesystem::copy_file(loose.PathOf(SONG_FILE), folder + "/" + SONG_FILE,
                             std::filesystem::copy_options::overwrite_existing, error);
  if (error) {
    std::fprintf(stderr, "makedata: cannot copy the song: %s\n", error.message().c_str());
    return false;
  }
  return true;
}
