// tools/dataset/visibility.cpp - the data set's first visibility stream: one
// that shows every model from the start. makedata then replaces it by the
// stream recordvis records.
#include "tools/dataset/dataset.h"

#include "tools/dataset/models.h"
#include "scene/visstream.h"

void sMakeVisibilityFile(sDataSetFiles& files)
{
  i32 models = SHOW_PROCEDURAL_MODELS;
  for (const sModelFile& file : gModelFileBuilders) {
    sScene scene;
    file.build(scene);
    models += i32(scene.modelCount);
  }
  files.Put("tulbrine.vis", sVisStreamBytes(sVisibleFromStart(models)));
}
