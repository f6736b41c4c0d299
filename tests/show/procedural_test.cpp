// The show's procedural models: the terrain's seeds, passes and height
// lookup, the torus, and the quad clouds with their scroll.
#include "base/input.h"
#include "base/math.h"
#include "engine/engine.h"
#include "platform/system/clock.h"
#include "scene/scene.h"
#include "show/procedural.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

namespace {

i32 Grid(i32 r, i32 c)
{
  return gHeightGrid[r * TERRAIN_SIDE + c];
}

std::vector<i32> NextRandoms(int n)
{
  std::vector<i32> out;
  for (int i = 0; i < n; i++)
    out.push_back(sRandom());
  return out;
}

class ProceduralTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { sInitMath(); }
  void SetUp() override { sResetRandom(); }
};

// --- Terrain ---------------------------------------------------------------------

TEST_F(ProceduralTest, SeedTableAsGiven)
{
  const i32 expected[5][5] = {
    {64, 64, 64, 64, 64}, {44, 0, 10, 0, 44}, {20, 0, 10, 5, 20}, {44, 0, 0, 30, 49}, {64, 64, 64, 99, 99},
  };
  for (int r = 0; r < 5; r++)
    for (int c = 0; c < 5; c++)
      EXPECT_EQ(gTerrainSeed[r][c], expected[r][c]) << r << "," << c;
}

// The first cell of the first pass, from the first five draws: the top edge
// stays as set (no later cell shares it) and the centre keeps the right
// edge's first value, although the next cell sets that edge again.
TEST_F(ProceduralTest, FirstPassDrawsInOrderForTwoGeneratorStates)
{
  for (int skip : {0, 3}) {
    sResetRandom();
    NextRandoms(skip);
    std::vector<i32> r = NextRandoms(6);
    sResetRandom();
    NextRandoms(skip);
    std::unique_ptr<sSceneModel> m(sMakeTerrain(0x4000, 2048));
    auto off = [&](int k) { return (r[k] & 511) - 256; };
    i32 top = 2048 + off(0);              // (seed 64 + seed 64) x 32 / 2
    i32 bottom = 1408 / 2 + off(1);       // seeds 44 and 0
    i32 left = (1408 + 2048) / 2 + off(2);
    i32 right = 2048 / 2 + off(3);        // seeds 0 and 64
    EXPECT_EQ(Grid(0, 8), top) << skip;
    EXPECT_EQ(Grid(8, 8), (top + bottom + left + right) / 4 + off(4)) << skip;
    // The next cell's first draw sets its own top edge.
    EXPECT_EQ(Grid(0, 24), 2048 + off(5)) << skip;
  }
}

TEST_F(ProceduralTest, TerrainKeepsSeedsAndStaysNearItsMeans)
{
  std::unique_ptr<sSceneModel> m(sMakeTerrain(0x4000, 2048));
  for (int r = 0; r < 5; r++)
    for (int c = 0; c < 5; c++)
      EXPECT_EQ(Grid(16 * r, 16 * c), gTerrainSeed[r][c] * 2048 / 64);
  // Every point lies within the displacements of all passes around the
  // range of the seeds: 512 / 2 + 256 / 2 + 128 / 2 + 64 / 2 = 480.
  for (int i = 0; i < TERRAIN_SIDE * TERRAIN_SIDE; i++) {
    EXPECT_GE(gHeightGrid[i], 0 - 480);
    EXPECT_LE(gHeightGrid[i], 99 * 32 + 480);
  }
  // The same generator state gives the same terrain; another gives another.
  std::vector<i32> first(gHeightGrid, gHeightGrid + TERRAIN_SIDE * TERRAIN_SIDE);
  sResetRandom();
  std::unique_ptr<sSceneModel> again(sMakeTerrain(0x4000, 2048));
  EXPECT_EQ(std::vector<i32>(gHeightGrid, gHeightGrid + TERRAIN_SIDE * TERRAIN_SIDE), first);
  std::unique_ptr<sSceneModel> other(sMakeTerrain(0x4000, 2048));
  EXPECT_NE(std::vector<i32>(gHeightGrid, gHeightGrid + TERRAIN_SIDE * TERRAIN_SIDE), first);
}

TEST_F(ProceduralTest, TerrainMesh)
{
  i32 id = gNextShowId;
  std::unique_ptr<sSceneModel> m(sMakeTerrain(0x4000, 2048));
  EXPECT_EQ(m->id, id);
  EXPECT_EQ(gNextShowId, id + 1);
  EXPECT_EQ(m->vertexCount, 4225);
  EXPECT_EQ(m->faceCount, 4096);
  EXPECT_EQ(m->frameCount, 1);
  EXPECT_EQ(m->firstObject, 16);
  EXPECT_EQ(m->objectCount, 1);
  EXPECT_EQ(m->flags, 0x10);

  const sSceneVertex& corner = m->vertices[0];
  EXPECT_EQ(corner.x, -8065 << 16);
  EXPECT_EQ(corner.z, -8065 << 16);
  EXPECT_EQ(corner.y, Grid(0, 0) << 16);
  const sSceneVertex& last = m->vertices[4224];
  EXPECT_EQ(last.x, 8065 << 16);
  EXPECT_EQ(last.z, 8065 << 16);
  EXPECT_EQ(last.u, 64 * 0x40000 / 65);
  EXPECT_EQ(last.v, 64 * 0x40000 / 65);
  const sSceneVertex& centre = m->vertices[32 * 65 + 32];
  EXPECT_EQ(centre.x, 0);
  EXPECT_EQ(centre.z, 0);
  const sSceneVertex& v = m->vertices[3 * 65 + 7];
  EXPECT_EQ(v.x, ((3 - 32) * 0x4000 / 65) << 16);
  EXPECT_EQ(v.z, ((7 - 32) * 0x4000 / 65) << 16);
  EXPECT_EQ(v.r, u8(92 + (Grid(3, 8) - Grid(3, 6)) / 6));
  EXPECT_EQ(v.g, v.r);
  EXPECT_EQ(v.b, v.r);
  EXPECT_EQ(v.a, 255);
  for (int r = 0; r < 65; r++) {
    EXPECT_EQ(m->vertices[r * 65].r, 92);
    EXPECT_EQ(m->vertices[r * 65 + 64].r, 92);
  }

  const sSceneFace& f = m->faces[5 * 64 + 9];
  EXPECT_EQ(f.count, 4);
  EXPECT_EQ(f.index[0], 5 * 65 + 9);
  EXPECT_EQ(f.index[1], 6 * 65 + 9);
  EXPECT_EQ(f.index[2], 6 * 65 + 10);
  EXPECT_EQ(f.index[3], 5 * 65 + 10);
  EXPECT_EQ(f.flags, 0x4011u);
  EXPECT_EQ(f.texture, 206);
  EXPECT_EQ(f.texture2, -1);
  // Smooth normals are computed: near the vertical on a terrain this flat.
  EXPECT_GT(sAbs(centre.ny), 0xF000);
}

TEST_F(ProceduralTest, SteepSlopeWrapsTheGrey)
{
  // Eight times the show's height scale makes slopes steep enough to carry
  // the grey past 255 and below 0; it wraps, it is not clamped.
  std::unique_ptr<sSceneModel> m(sMakeTerrain(0x4000, 16384));
  int wrapped = 0;
  for (int r = 0; r < 65; r++)
    for (int c = 1; c < 64; c++) {
      i32 grey = 92 + (Grid(r, c + 1) - Grid(r, c - 1)) / 6;
      EXPECT_EQ(m->vertices[r * 65 + c].r, u8(grey));
      wrapped += grey < 0 || grey > 255;
    }
  EXPECT_GT(wrapped, 0);
}

// --- Height lookup ------------------------------------------------------------------

class HeightTest : public ::testing::Test {
protected:
  // A grid that rises 16 units a row and 2 a column: the lookup is exact.
  void SetUp() override
  {
    for (int r = 0; r < TERRAIN_SIDE; r++)
      for (int c = 0; c < TERRAIN_SIDE; c++)
        gHeightGrid[r * TERRAIN_SIDE + c] = 1000 + 16 * r + 2 * c;
  }
};

TEST_F(HeightTest, LookupAtAndBetweenPointsAndPastTheEdges)
{
  struct Case {
    i32 x, z;
    i32 expected;
  };
  const i32 cell = 0x1000000;  // 256 units
  const Case cases[] = {
    {0, 0, (1000 + 16 * 32 + 2 * 32) << 16},
    {cell, -cell, (1000 + 16 * 33 + 2 * 31) << 16},
    {cell / 2, 0, ((1000 + 16 * 32 + 2 * 32) << 16) + 8 * 0x10000},
    {0, cell / 2, ((1000 + 16 * 32 + 2 * 32) << 16) + 0x10000},
    {0, cell / 4, (1000 + 16 * 32 + 2 * 32) << 16},  // the column blend keeps whole units
    {-32 * cell, -32 * cell, 1000 << 16},                                  // the first point
    {0x20000000, 0, (1000 + 16 * 63 + 2 * 32) << 16},                        // row 63, fraction 0
    {0x20000000 + cell / 2, 0, ((1000 + 16 * 63 + 2 * 32) << 16) + 8 * 0x10000},  // row 63, own fraction
    {0x3FFFFFFF, 0, ((1000 + 16 * 63 + 2 * 32) << 16) + 16 * 0xFFFF},
    {-0x20000000, 0, (1000 + 2 * 32) << 16},
    {-0x20000000 - cell / 2, 0, ((1000 + 2 * 32) << 16) + 8 * 0x10000},      // row 0, own fraction
    {0x60000000, 0, (1000 + 2 * 32) << 16},                                  // the sum wraps: cell 0
  };
  for (const Case& c : cases)
    EXPECT_EQ(sTerrainHeight(c.x, c.z), c.expected) << std::hex << c.x << " " << c.z;
}

TEST_F(HeightTest, NoPositionReadsOutsideTheGrid)
{
  // Every read of a grid of one height gives that height back exactly, so
  // a read outside it would show (and the sanitizer tree would stop on it).
  for (i32& h : gHeightGrid)
    h = 7;
  const i32 values[] = {INT_MIN, INT_MIN + 1, -0x60000001, -0x20000001, -0x20000000, -0x1FFFFFFF, -1, 0, 1,
                        0x1FFFFFFF, 0x20000000, 0x3FFFFFFF, 0x40000000, 0x5FFFFFFF, 0x60000000, INT_MAX};
  for (i32 x : values)
    for (i32 z : values)
      EXPECT_EQ(sTerrainHeight(x, z), 7 << 16) << std::hex << x << " " << z;
}

// --- Torus --------------------------------------------------------------------------

TEST_F(ProceduralTest, Torus)
{
  i32 id = gNextShowId;
  std::unique_ptr<sSceneModel> m(sMakeTorus(32, 8, 768, 224));
  EXPECT_EQ(m->id, id);
  EXPECT_EQ(m->vertexCount, 256);
  EXPECT_EQ(m->faceCount, 256);
  EXPECT_EQ(m->frameCount, 1);
  EXPECT_EQ(m->firstObject, 24);
  EXPECT_EQ(m->objectCount, 1);
  EXPECT_EQ(m->flags, 0x10);

  struct Case {
    int index;
    i32 x, y, z, u, v;
  };
  const Case cases[] = {
    {0, 0, 0, 992 << 16, 0, 0},                       // outer equator at angle 0
    {2, 0, 224 << 16, 768 << 16, 0x4000, 0},          // top of the tube
    {4, 0, 0, 544 << 16, 0x8000, 0},                  // inner equator
    {8 * 8 + 0, 992 << 16, 0, 0, 0, 0x4000},          // a quarter round the ring
    {16 * 8 + 6, 0, -224 << 16, -768 << 16, 0xC000, 0x8000},
  };
  for (const Case& c : cases) {
    const sSceneVertex& v = m->vertices[c.index];
    EXPECT_EQ(v.x, c.x) << c.index;
    EXPECT_EQ(v.y, c.y) << c.index;
    EXPECT_EQ(v.z, c.z) << c.index;
    EXPECT_EQ(v.u, c.u) << c.index;
    EXPECT_EQ(v.v, c.v) << c.index;
    EXPECT_EQ(v.r, 96);
    EXPECT_EQ(v.a, 255);
  }
  // The last face closes both the ring and the tube.
  const sSceneFace& f = m->faces[255];
  EXPECT_EQ(f.count, 4);
  EXPECT_EQ(f.index[0], 255);
  EXPECT_EQ(f.index[1], 248);
  EXPECT_EQ(f.index[2], 0);
  EXPECT_EQ(f.index[3], 7);
  EXPECT_EQ(f.flags, 0x14011u);
  EXPECT_EQ(f.texture, 2);
  EXPECT_EQ(f.texture2, 1);
  // Smooth normals are computed: along z, opposite at the outer and the
  // inner equator.
  EXPECT_GT(sAbs(m->vertices[0].nz), 0xF000);
  EXPECT_GT(sAbs(m->vertices[4].nz), 0xF000);
  EXPECT_NE(m->vertices[0].nz < 0, m->vertices[4].nz < 0);
}

// --- Quad clouds -------------------------------------------------------------------

TEST_F(ProceduralTest, QuadCloudCornersColoursAndCoordinates)
{
  for (i32 uvMode : {0, 1}) {
    sResetRandom();
    std::vector<i32> r = NextRandoms(4);
    sResetRandom();
    std::unique_ptr<sSceneModel> m(sMakeQuadCloud(88, 4, uvMode));
    EXPECT_EQ(m->vertexCount, 512);
    EXPECT_EQ(m->faceCount, 256);
    EXPECT_EQ(m->frameCount, 1);
    EXPECT_EQ(m->firstObject, 88);
    EXPECT_EQ(m->objectCount, 4);
    EXPECT_EQ(m->flags, 0x20);

    i32 X = ((r[0] & 0xFFFF) - 0x8000) << 12, Y = ((r[1] & 0xFFFF) - 0x8000) << 8;
    i32 Z = ((r[2] & 0xFFFF) - 0x8000) << 8, f = (r[3] & 0x7F) + 0x80;
    const i32 xs[4] = {X - 0x400000, X - 0x400000, X + 0xC00000, X + 0xC00000};
    const i32 ys[4] = {Y - 0x100000, Y + 0x100000, Y - 0x100000, Y + 0x100000};
    const i32 vs[4] = {0x4000, uvMode ? 0x8000 : 0, 0x4000, uvMode ? 0x8000 : 0};
    for (int k = 0; k < 4; k++) {
      const sSceneVertex& v = m->vertices[k];
      EXPECT_EQ(v.x, xs[k]);
      EXPECT_EQ(v.y, ys[k]);
      EXPECT_EQ(v.z, Z);
      EXPECT_EQ(v.r, f / 4);
      EXPECT_EQ(v.g, f / 4);
      EXPECT_EQ(v.b, f / 2);
      EXPECT_EQ(v.a, 0);
      EXPECT_EQ(v.u, k >= 2 ? 0x10000 : 0);
      EXPECT_EQ(v.v, vs[k]) << uvMode << " corner " << k;
      EXPECT_EQ(v.nx | v.ny | v.nz, 0);
    }
    const sSceneFace& a = m->faces[2 * 5];
    const sSceneFace& b = m->faces[2 * 5 + 1];
    EXPECT_EQ(a.count, 3);
    EXPECT_EQ(std::vector<i32>(a.index, a.index + 3), (std::vector<i32>{20, 21, 22}));
    EXPECT_EQ(std::vector<i32>(b.index, b.index + 3), (std::vector<i32>{21, 23, 22}));
    EXPECT_EQ(a.flags, 0x4014u);
    EXPECT_EQ(a.texture, 225);
    EXPECT_EQ(a.texture2, -1);
  }
}

class CloudScrollTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    sClockSetStepped(20);
    for (int i = 0; i < 128; i++)
      gObjects[i].Reset();
  }
  void TearDown() override { sClockSetStepped(0); }
};

TEST_F(CloudScrollTest, VisibleGroupsScrollByTheClock)
{
  gObjects[18].flags = OBJ_VISIBLE;
  gObjects[19].flags = OBJ_VISIBLE | 0x40000;
  // Past 2^32 / 0x8000 ms the product wraps: the position stays on its tile.
  const u32 times[] = {1000, 200000};
  for (u32 t : times) {
    sClockSetTime(t);
    sScrollQuadClouds();
    const u32 speeds[3] = {0x8000, 0x3000, 0x5000};
    for (int group = 0; group < 2; group++) {
      int first = group == 0 ? 32 : 88;
      for (int model = 0; model < 3; model++) {
        i32 x0 = i32(u32(u64(t) * speeds[model] % 0x10000000));
        const sObject* o = &gObjects[first + 4 * model];
        EXPECT_EQ(o[0].position[0], x0) << t << " " << first << " " << model;
        EXPECT_EQ(o[1].position[0], x0 + 0x10000000);
        EXPECT_EQ(o[2].position[0], x0 - 0x10000000);
        EXPECT_EQ(o[3].position[0], x0 - 0x20000000);
        for (int k = 0; k < 4; k++) {
          EXPECT_EQ(o[k].position[1], 0);
          EXPECT_EQ(o[k].flags, gObjects[group == 0 ? 18 : 19].flags);
        }
      }
    }
  }
}

TEST_F(CloudScrollTest, HiddenSwitchTakesFlagsButLeavesPositions)
{
  gObjects[18].flags = 0x40000;
  gObjects[19].flags = OBJ_VISIBLE;
  for (int i = 32; i < 44; i++)
    gObjects[i].position[0] = 1234;
  sClockSetTime(5000);
  sScrollQuadClouds();
  for (int i = 32; i < 44; i++) {
    EXPECT_EQ(gObjects[i].position[0], 1234);
    EXPECT_EQ(gObjects[i].flags, 0x40000u);
  }
  EXPECT_EQ(gObjects[88].position[0], i32(5000u * 0x8000 % 0x10000000));
}

}  // namespace
