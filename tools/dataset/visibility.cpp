// tools/dataset/visibility.cpp - a visibility stream that shows every model
// from the start: one record at time 0 with an appear code for each model
// index. The director then counts every model visible for the whole show,
// so nothing is skipped that should be drawn. The show needs a stream to
// start at all, recordvis too: makedata then replaces this one by the
// stream recordvis records.
#include "tools/dataset/dataset.h"

#include "tools/dataset/models.h"

void sMakeVisibilityFile(sDataSetFiles& files)
{
  i32 models = SHOW_PROCEDURAL_MODELS;
  for (const sModelFile& file : gModelFileBuilders) {
    sScene scene;
    file.build(scene);
    models += i32(scene.modelCount);
  }
  std::vector<u16> codes = {0x1000, 0x2000};   // the time pair of 0 ms
  for (i32 i = 0; i < models; i++)
    codes.push_back(u16(0x3000 + i));         // appears
  std::vector<u8> bytes;
  for (u16 c : codes) {
    bytes.push_back(u8(c));
    bytes.push_back(u8(c >> 8));
  }
  files.Put("tulbrine.vis", bytes);
}
