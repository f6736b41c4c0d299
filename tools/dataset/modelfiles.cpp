// tools/dataset/modelfiles.cpp - which models go into which model file, and
// the files themselves, converted by the system's own converter and checked
// block by block as the engine checks them.
#include "tools/dataset/models.h"

#include "scene/converter.h"
#include "tools/dataset/dataset.h"
#include "tools/modelcheck.h"

#include <cstdio>

// Slots 0-11, 12, 13, (14 none), 15 of the show's model files.
const sModelFile gModelFileBuilders[15] = {
  {"models/tlbrve10.wdo", sBuildSky},
  {"models/tlbrve20.wdo", sBuildRigArms},
  {"models/tlbrve30.wdo", sBuildRigBase},
  {"models/tlbrve40.wdo", sBuildNearWalkers},
  {"models/tlbrve50.wdo", sBuildFarWalkers},
  {"models/tlbrve60.wdo", sBuildMorph},
  {"models/tlbrve70.wdo", sBuildFloorAndWater},
  {"models/tlbrve80.wdo", sBuildAvenueA},
  {"models/tlbrve90.wdo", sBuildAvenueB},
  {"models/tlbrvea0.wdo", sBuildAvenueC},
  {"models/tlbrveb0.wdo", sBuildMovingPieces},
  {"models/tlbrvec0.wdo", sBuildAvenueRails},
  {"models/yoda.wdo", sBuildCreature},
  {"models/death.wdo", sBuildMonolith},
  {"models/hund.wdo", sBuildAnimal},
};

void sAddSceneModel(sScene& scene, sSceneModel* model)
{
  model->id = i32(scene.modelCount) + 1;
  for (i32 i = 0; i < model->faceCount; i++) {
    i32 id = model->faces[i].texture;
    if (id == -1 || scene.FindTexture(id))
      continue;
    sSceneTexture* t = new sSceneTexture;
    std::snprintf(t->name, sizeof t->name, "%08x", u32(id));
    t->id = id;
    t->addressing = 4;                    // repeat u and v
    t->priority = 2;                      // may be shrunk when video memory is short
    t->colorKey = id == MT_GRILLE;        // magenta holes
    scene.AddTexture(t);
  }
  scene.AddModel(model);
}

void sMakeModelFiles(sDataSetFiles& files)
{
  for (const sModelFile& file : gModelFileBuilders) {
    sScene scene;
    file.build(scene);
    sWDEConverter converter;
    const u32* chain = converter.Create(&scene, 0x1000000);
    i32 bad = 0;
    if (const char* error = sCheckModelChain(chain, converter.used, &bad)) {
      std::fprintf(stderr, "makedata: model %d of %s cannot be shown: %s\n", bad, file.name, error);
      files.failed = true;
      continue;
    }
    const u8* bytes = reinterpret_cast<const u8*>(chain);
    files.Put(file.name, std::vector<u8>(bytes, bytes + size_t(converter.used) * 4));
  }
}
