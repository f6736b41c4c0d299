// tools/dataset/build.cpp - the builder's steps in their order.
#include "tools/dataset/dataset.h"

#include "base/math.h"

void sBuildLooseDataSet(sDataSetFiles& files)
{
  sInitMath();   // the smooth normals and the paths need the tables
  sMakeTextures(files);
  sMakeFont(files);
  sMakeToolPictures(files);
  sMakeSongFile(files);
  sMakeTimelineFile(files);
}
