// show/procedural.cpp - the torus, the terrain with its height lookup, and
// the quad clouds with their scroll.
#include "show/procedural.h"

#include "base/input.h"
#include "engine/engine.h"
#include "scene/scene.h"

// Builds the show's scenery and answers height queries on it. sBuildProceduralScene adds one
// texture, then the torus, the terrain and six clouds to the caller's scene, taking each id from a
// shared counter. The terrain is made in two stages: sBuildHeights fills gHeightGrid from these
// seeds, then sMakeTerrain meshes that grid, which stays behind for sTerrainHeight to interpolate.
// Terrain and clouds draw from the same random generator, so the build order affects their shapes.
// Scrolling is separate: sScrollQuadClouds moves only object records, never vertices.
const i32 gTerrainSeed[TERRAIN_SEED_SIDE][TERRAIN_SEED_SIDE] = {
  {64, 64, 64, 64, 64},
  {44, 0, 10, 0, 44},
  {20, 0, 10, 5, 20},
  {44, 0, 0, 30, 49},
  {64, 64, 64, 99, 99},
};

i32 gHeightGrid[TERRAIN_SIDE * TERRAIN_SIDE];
i32 gNextShowId = 1;

enum : u32 {
  TORUS_FACE_FLAGS = 0x14011,    // RF_TRIANGLES, RF_LINEAR, RF_GOURAUD, environment-mapped
  TERRAIN_FACE_FLAGS = 0x4011,   // RF_TRIANGLES, RF_LINEAR, RF_GOURAUD
  CLOUD_FACE_FLAGS = 0x4014,     // RF_TRIANGLES, RF_LINEAR, RF_BLEND_ADD
};

// Ids 2, 1 and 206 are registered with repeat addressing by sCreateMaterials before these models
// reach the engine, and the torus and terrain coordinates rely on that.
enum {
  TORUS_TEXTURE = 2,
  TORUS_TEXTURE2 = 1,
  TERRAIN_TEXTURE = 206,
  CLOUD_TEXTURE = 225,
  MODEL_FLAGS = 0x10,
  CLOUD_MODEL_FLAGS = 0x20,      // two-sided
};

static sSceneModel* sNewShowModel(i32 vertices, i32 faces, i32 firstObject, i32 objectCount, i32 flags)
{
  sSceneModel* m = new sSceneModel;
  m->id = gNextShowId++;
  m->flags = flags;
  m->firstObject = firstObject;
  m->objectCount = objectCount;
  // Sizes both arrays up front, because the callers fill vertices and faces by index.
  m->SetVertexCount(vertices, 1);
  m->SetFaceCount(faces);
  return m;
}

static void sSetQuad(sSceneFace& f, i32 a, i32 b, i32 c, i32 d)
{
  f.count = 4;
  f.index[0] = a;
  f.index[1] = b;
  f.index[2] = c;
  f.index[3] = d;
}

void sBuildProceduralScene(sScene* scene)
{
  sSceneTexture* texture = new sSceneTexture;
  texture->id = gNextShowId++;
  scene->AddTexture(texture);
  scene->AddModel(sMakeTorus(32, 8, 768, 224));
  scene->AddModel(sMakeTerrain(0x4000, 2048));
  // First record, record count and uvMode of each cloud. The two groups of twelve records match
  // the ones sScrollQuadClouds moves.
  static const i32 kClouds[6][3] = {{32, 4, 0}, {36, 4, 0}, {40, 4, 0}, {88, 4, 1}, {92, 4, 1}, {96, 4, 1}};
  for (const auto& c : kClouds)
    scene->AddModel(sMakeQuadCloud(c[0], c[1], c[2]));
}

// --- Torus ---------------------------------------------------------------------

sSceneModel* sMakeTorus(i32 rings, i32 segments, i32 majorRadius, i32 minorRadius)
{
  sSceneModel* m = sNewShowModel(rings * segments, rings * segments, 24, 1, MODEL_FLAGS);
  for (i32 i = 0; i < rings; i++) {
    // A full turn is 0x10000, so with 32 rings each step is 0x800.
    i32 a = i * 0x10000 / rings;
    for (i32 j = 0; j < segments; j++) {
      i32 b = j * 0x10000 / segments;
      // Distance from the axis in whole units, 544 to 992 for radii 768 and 224. Multiplying it by
      // a 16.16 sine below gives a 16.16 position.
      i32 t = majorRadius + ((sCos(b) * minorRadius) >> 16);
      sSceneVertex& v = m->vertices[i * segments + j];
      v.x = t * sSin(a);
      v.y = sSin(b) * minorRadius;
      v.z = t * sCos(a);
      v.u = b;
      v.v = a;
      v.r = v.g = v.b = 96;
      v.a = 255;

      sSceneFace& f = m->faces[i * segments + j];
      // The last ring and segment join back to the first and share its vertices, so v drops from
      // 0xF800 to 0 across the closing quads. The texture's wrapped addressing hides that seam.
      i32 i1 = (i + 1) % rings, j1 = (j + 1) % segments;
      sSetQuad(f, i * segments + j, i * segments + j1, i1 * segments + j1, i1 * segments + j);
      f.flags = TORUS_FACE_FLAGS;
      f.texture = TORUS_TEXTURE;
      f.texture2 = TORUS_TEXTURE2;
    }
  }
  m->CalcNormals();
  return m;
}

// --- Terrain -------------------------------------------------------------------

static i32& sGrid(i32 row, i32 column)
{
  return gHeightGrid[row * TERRAIN_SIDE + column];
}

// A fresh displacement in [-amplitude / 2, amplitude / 2).
static i32 sOffset(i32 amplitude)
{
  // The mask works as a modulo only if amplitude is a power of two: 512 gives -256 to 255.
  return (sRandom() & (amplitude - 1)) - amplitude / 2;
}

// Needs the corners of every 2 x s cell already set, so passes must run from coarse to fine. Each
// cell takes five random numbers.
void sRefineTerrain(i32 s, i32 amplitude)
{
  // Shared edge midpoints are set again, with new offsets, by the later cell.
  for (i32 r = 0; r < TERRAIN_CELLS; r += 2 * s)
    for (i32 c = 0; c < TERRAIN_CELLS; c += 2 * s) {
      i32 top = sGrid(r, c + s) = (sGrid(r, c + 2 * s) + sGrid(r, c)) / 2 + sOffset(amplitude);
      i32 bottom = sGrid(r + 2 * s, c + s) = (sGrid(r + 2 * s, c + 2 * s) + sGrid(r + 2 * s, c)) / 2 + sOffset(amplitude);
      i32 left = sGrid(r + s, c) = (sGrid(r + 2 * s, c) + sGrid(r, c)) / 2 + sOffset(amplitude);
      i32 right = sGrid(r + s, c + 2 * s) = (sGrid(r + 2 * s, c + 2 * s) + sGrid(r, c + 2 * s)) / 2 + sOffset(amplitude);
      sGrid(r + s, c + s) = (top + bottom + left + right) / 4 + sOffset(amplitude);
    }
}

static void sBuildHeights(i32 heightScale)
{
  // With a heightScale of 2048, seed 64 becomes 2048 units and seed 10 becomes 320.
  for (i32 r = 0; r < TERRAIN_SEED_SIDE; r++)
    for (i32 c = 0; c < TERRAIN_SEED_SIDE; c++)
      sGrid(16 * r, 16 * c) = gTerrainSeed[r][c] * heightScale / 64;
  // Runs steps 8, 4, 2 and 1. At heightScale 2048 the amplitudes are 512, 256, 128 and 64, halving
  // with the cell size and staying powers of two as sOffset needs.
  for (i32 s = 16; s > 1;) {
    s /= 2;
    sRefineTerrain(s, s * heightScale / 32);
  }
}

// Grey from the slope across the point's row; it wraps without clamping.
static u8 sTerrainGrey(i32 r, i32 c)
{
  if (c == 0 || c == TERRAIN_SIDE - 1)
    return 92;
  // A rise of 600 units between the neighbours gives 192; a rise of 1200 gives 292, stored as 36.
  return u8(92 + (sGrid(r, c + 1) - sGrid(r, c - 1)) / 6);
}

sSceneModel* sMakeTerrain(i32 spacing, i32 heightScale)
{
  // Must come first: the vertex heights and greys below are read from the grid.
  sBuildHeights(heightScale);
  sSceneModel* m = sNewShowModel(TERRAIN_SIDE * TERRAIN_SIDE, TERRAIN_CELLS * TERRAIN_CELLS, 16, 1, MODEL_FLAGS);
  for (i32 r = 0; r < TERRAIN_SIDE; r++)
    for (i32 c = 0; c < TERRAIN_SIDE; c++) {
      sSceneVertex& v = m->vertices[r * TERRAIN_SIDE + c];
      // Row 32 lies at x = 0; for a spacing of 0x4000, rows 0 and 64 lie at -8065 and 8065 units.
      v.x = ((r - 32) * spacing / TERRAIN_SIDE) << 16;
      v.y = sGrid(r, c) << 16;
      v.z = ((c - 32) * spacing / TERRAIN_SIDE) << 16;
      v.r = v.g = v.b = sTerrainGrey(r, c);
      v.a = 255;
      v.u = c * 0x40000 / TERRAIN_SIDE;
      v.v = r * 0x40000 / TERRAIN_SIDE;
    }
  for (i32 r = 0; r < TERRAIN_CELLS; r++)
    for (i32 c = 0; c < TERRAIN_CELLS; c++) {
      sSceneFace& f = m->faces[r * TERRAIN_CELLS + c];
      i32 p = r * TERRAIN_SIDE + c;
      sSetQuad(f, p, p + TERRAIN_SIDE, p + TERRAIN_SIDE + 1, p + 1);
      f.flags = TERRAIN_FACE_FLAGS;
      f.texture = TERRAIN_TEXTURE;
    }
  // Comes after both loops because normals depend on the finished positions and faces.
  m->CalcNormals();
  return m;
}

sFixed sTerrainHeight(sFixed x, sFixed z)
{
  // 32-bit sums that wrap: a coordinate at or above 0x60000000 reads cell 0.
  i32 X = i32(u32(x) + 0x20000000u) >> 8;
  i32 Z = i32(u32(z) + 0x20000000u) >> 8;
  // One cell is now 0x10000, so x = 0 gives row 32 and x = 128 units gives row 32 with fraction
  // 0x8000. Stopping at 63 keeps the i + 1 and k + 1 reads inside the grid.
  i32 i = sClamp(X >> 16, TERRAIN_CELLS - 1, 0);
  i32 k = sClamp(Z >> 16, TERRAIN_CELLS - 1, 0);
  // The fractions come from the unclamped values, also past the edges.
  i32 fx = X & 0xFFFF, fz = Z & 0xFFFF;
  // Blends along z first and drops the fraction: heights 100 and 201 at half way give 150. The
  // last blend, along x, is not shifted back, which makes the result 16.16.
  i32 p = (sGrid(i, k) * (0x10000 - fz) + sGrid(i, k + 1) * fz) >> 16;
  i32 q = (sGrid(i + 1, k) * (0x10000 - fz) + sGrid(i + 1, k + 1) * fz) >> 16;
  return p * (0x10000 - fx) + q * fx;
}

// --- Quad clouds ---------------------------------------------------------------

sSceneModel* sMakeQuadCloud(i32 firstObject, i32 objectCount, i32 uvMode)
{
  sSceneModel* m = sNewShowModel(4 * CLOUD_QUADS, 2 * CLOUD_QUADS, firstObject, objectCount, CLOUD_MODEL_FLAGS);
  for (i32 q = 0; q < CLOUD_QUADS; q++) {
    i32 r1 = sRandom(), r2 = sRandom(), r3 = sRandom(), r4 = sRandom();
    // Centres spread over 4096 units in x but only 256 in y and z. The x range equals the distance
    // between the scrolled copies, so these tile.
    i32 X = ((r1 & 0xFFFF) - 0x8000) << 12;
    i32 Y = ((r2 & 0xFFFF) - 0x8000) << 8;
    i32 Z = ((r3 & 0xFFFF) - 0x8000) << 8;
    i32 f = (r4 & 0x7F) + 0x80;
    for (i32 k = 0; k < 4; k++) {
      sSceneVertex& v = m->vertices[4 * q + k];
      bool right = k >= 2, upper = (k & 1) != 0;
      // Each quad is 256 units wide and 32 high, reaching 64 units to the left of X and 192 to the
      // right.
      v.x = right ? X + 0xC00000 : X - 0x400000;
      v.y = upper ? Y + 0x100000 : Y - 0x100000;
      v.z = Z;
      v.r = v.g = u8(f / 4);
      v.b = u8(f / 2);
      v.a = 0;
      v.u = right ? 0x10000 : 0;
      // The lower edge stays at a quarter of the texture; uvMode 0 uses the strip below that
      // value, other modes the strip up to one half.
      v.v = !upper ? 0x4000 : uvMode == 0 ? 0 : 0x8000;
    }
    static const i32 kCorners[2][3] = {{0, 1, 2}, {1, 3, 2}};
    for (i32 t = 0; t < 2; t++) {
      sSceneFace& face = m->faces[2 * q + t];
      face.count = 3;
      for (i32 c = 0; c < 3; c++)
        face.index[c] = 4 * q + kCorners[t][c];
      face.flags = CLOUD_FACE_FLAGS;
      face.texture = CLOUD_TEXTURE;
    }
  }
  return m;
}

// One group: a switch record and three models of four records each.
static void sScrollCloudGroup(i32 switchRecord, i32 first)
{
  static const u32 kSpeed[3] = {0x8000, 0x3000, 0x5000};
  u32 flags = gObjects[switchRecord].flags;
  // Comparing one record is enough, since the twelve are written together.
  if (gObjects[first].flags != flags)
    for (i32 i = first; i < first + 12; i++)
      gObjects[i].flags = flags;
  // A hidden group loses nothing by skipping, as positions come from the clock and not from the
  // previous frame.
  if (!(flags & OBJ_VISIBLE))
    return;
  for (i32 model = 0; model < 3; model++) {
    // The product wraps at 32 bits; the copies tile 16384 units, so only
    // the position within one 4096-unit step matters.
    i32 x0 = i32((sGetTime() * kSpeed[model]) & 0x0FFFFFFF);
    // When x0 wraps from 4096 units to 0, each copy lands where its neighbour was, so the pattern
    // continues without a jump.
    sObject* o = &gObjects[first + 4 * model];
    o[0].position[0] = x0;
    o[1].position[0] = x0 + 0x10000000;
    o[2].position[0] = x0 - 0x10000000;
    o[3].position[0] = x0 - 0x20000000;
  }
}

void sScrollQuadClouds()
{
  sScrollCloudGroup(18, 32);
  sScrollCloudGroup(19, 88);
}
