// tools/dataset/build.cpp - the builder's steps in their order.
#include "tools/dataset/dataset.h"

void sBuildLooseDataSet(sDataSetFiles& files)
{
  sMakeTextures(files);
  sMakeFont(files);
  sMakeToolPictures(files);
  sMakeSongFile(files);
  sMakeTimelineFile(files);
}
