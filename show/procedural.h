// show/procedural.h - the scenery the show builds in code: a torus, a fractal
// terrain and clouds of random quads, each a new sSceneModel for the scene
// that the load hook converts into model data.
//
// The terrain's heights stay in gHeightGrid after the build; the swarm and the
// walkers stand on them through sTerrainHeight. The frame hook scrolls the
// clouds with sScrollQuadClouds.
#pragma once

#include "base/math.h"
#include "base/types.h"

struct sScene;
struct sSceneModel;

enum {
  TERRAIN_SIDE = 65,           // grid points per row and column
  TERRAIN_CELLS = 64,
  TERRAIN_SEED_SIDE = 5,       // seeds on every 16th row and column
  CLOUD_QUADS = 128,
};

// Seed heights, row by row; seed (R, C) stands at grid point (16 R, 16 C).
extern const i32 gTerrainSeed[TERRAIN_SEED_SIDE][TERRAIN_SEED_SIDE];
// Terrain heights in whole units, row r (along x), column c (along z) at
// r x 65 + c. Rewritten by every sMakeTerrain.
extern i32 gHeightGrid[TERRAIN_SIDE * TERRAIN_SIDE];
// Next id of the show's procedural models and texture; it only ever rises,
// so a reload gives new ids.
extern i32 gNextShowId;

// The show's procedural scene, as the load hook converts it: one texture of
// default attributes, then the torus, the terrain and the six clouds, each
// with the next gNextShowId.
void sBuildProceduralScene(sScene* scene);

// rings x segments quads around a tube of minorRadius about a ring of
// majorRadius (whole units).
sSceneModel* sMakeTorus(i32 rings, i32 segments, i32 majorRadius, i32 minorRadius);
// Fills gHeightGrid from the seeds by midpoint displacement (drawing from the
// shared generator), then meshes it: points spacing / 65 apart (16.16).
sSceneModel* sMakeTerrain(i32 spacing, i32 heightScale);
// One midpoint-displacement pass over cells of 2 x step points.
void sRefineTerrain(i32 step, i32 amplitude);
// The terrain's height under (x, z), 16.16; the grid is read as 256-unit
// cells over -8192 ... +8192 units, clamped to its edge cells.
sFixed sTerrainHeight(sFixed x, sFixed z);
// 128 random additive quads, drawn at objectCount records from firstObject.
sSceneModel* sMakeQuadCloud(i32 firstObject, i32 objectCount, i32 uvMode);
// Switches the two cloud groups with records 18 and 19 and scrolls the
// visible ones along x by the wall clock.
void sScrollQuadClouds();
