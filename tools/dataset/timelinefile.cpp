// tools/dataset/timelinefile.cpp - "softexp/tulbrine.3d", saved with the
// system's own scene save.
#include "tools/dataset/dataset.h"
#include "tools/dataset/timeline.h"

#include <cstdio>
#include <filesystem>

// Builds the whole timeline in a local scene, which saves itself to disk instead of going through
// Put; the name is therefore listed by hand, and only after the folder and save succeeded.
void sMakeTimelineFile(sDataSetFiles& files)
{
  const std::string name = "softexp/tulbrine.3d";
  std::error_code error;
  std::filesystem::create_directories(files.PathOf("softexp"), error);
  sScene scene;
  sWriteTimeline(scene);
  if (error || !scene.Save(files.PathOf(name).c_str())) {
    std::fprintf(stderr, "makedata: cannot write %s\n", files.PathOf(name).c_str());
    files.failed = true;
    return;
  }
  files.names.push_back(name);
}
