// tools/dataset/models.h - the scenes of the model files the show loads.
//
// Each model file is one scene of models converted by the system's own
// converter into a chain of model-data blocks. The builders below fill a
// scene with the models of one file, each instanced on the object records
// the show or the timeline switches; sModelScene adds the scene texture of
// every texture a face names (repeat addressing, colour key for the grille).
#pragma once

#include "tools/dataset/meshes.h"

#include "scene/scene.h"

struct sModelFile {
  const char* name;                // "models/tlbrve10.wdo"
  void (*build)(sScene& scene);
};

// The 15 files in the show's slot order (slot 14 has none).
extern const sModelFile gModelFileBuilders[15];

// Adds the model to the scene with the next id, and a scene texture for
// every texture its faces name that the scene does not hold yet.
void sAddSceneModel(sScene& scene, sSceneModel* model);

// tools/dataset/modelsworld.cpp
void sBuildSky(sScene& scene);
void sBuildRigArms(sScene& scene);
void sBuildRigBase(sScene& scene);
void sBuildNearWalkers(sScene& scene);
void sBuildFarWalkers(sScene& scene);
void sBuildMorph(sScene& scene);
void sBuildFloorAndWater(sScene& scene);

// tools/dataset/modelspieces.cpp
void sBuildAvenueA(sScene& scene);
void sBuildAvenueB(sScene& scene);
void sBuildAvenueC(sScene& scene);
void sBuildMovingPieces(sScene& scene);
void sBuildAvenueRails(sScene& scene);
void sBuildCreature(sScene& scene);
void sBuildMonolith(sScene& scene);
void sBuildAnimal(sScene& scene);

// Texture ids as the models name them: the model textures directly and some
// through the show's alias table (the alias's own id, resolved by the show).
enum : i32 {
  MT_METAL = i32(0xE2000006),      // -> TEX_METAL
  MT_STRIPES = i32(0xE3000003),    // -> TEX_STRIPES
  MT_CHECKER = i32(0xE1000003),
  MT_ROCK = i32(0xE3000006),       // -> TEX_ROCK
  MT_PANEL = i32(0xE6000000),      // -> TEX_PANEL
  MT_WOOD = i32(0xE1000001),
  MT_RUST = i32(0xEA000005),       // -> TEX_RUST
  MT_GRILLE = i32(0xE1000010),
  MT_SKIN = i32(0xE4000000),       // -> TEX_SKIN
  MT_GLOW = i32(0xE6000001),       // -> TEX_GLOW
  MT_STONE = i32(0xE5000002),      // -> TEX_STONE
  MT_FUR = i32(0xE8000007),        // -> TEX_FUR
  MT_FLOOR = i32(0xE9000004),      // -> TEX_FLOOR
  MT_LOGO = i32(0xED00000A),       // -> TEX_LOGO
};
