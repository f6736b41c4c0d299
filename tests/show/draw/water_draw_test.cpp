// What the water effect hands to the immediate operations.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "show/water.h"
#include "tests/show/draw/immediate_fake.h"
#include "tests/show/show_test.h"

namespace {

// Sets up the water's state, draws it through sDrawWater or sDrawParticlesA, and checks the
// recorded calls: the grid and the splashes as vertex batches with triangles, the particles as
// sprites. The show is reset before sInitWater and the recording cleared after it, so only a
// test's own draws are counted.
class WaterDraw : public testing::Test {
protected:
  void SetUp() override
  {
    sTestResetShow();
    sInitWater();
    gImmediate.Reset();
  }
};

u32 TextureId(i32 buffer) { return gEngine.indexBuffers[buffer].texture->id; }

TEST_F(WaterDraw, PartZeroDrawsTheGridThenSetA)
{
  // Vertex 21 gets a height and a second texture coordinate of its own, so the checks below show
  // that the draw reads both arrays at the same index.
  gWaterPos[21].y = 5 << 16;
  gWaterTex[21].u2 = 0.3f;
  sDrawWater(0);
  const auto& calls = gImmediate.calls;
  ASSERT_EQ(calls[0].op, IM_VERTICES);
  ASSERT_EQ(calls[0].vertices.size(), size_t(WATER_VERTICES));
  const sImmediateVertex& v = calls[0].vertices[21];   // row 1, column 1
  EXPECT_EQ(v.x, 51 + 832);
  EXPECT_EQ(v.y, 5 - 368);
  EXPECT_EQ(v.z, 51 - 2064);
  EXPECT_EQ(v.colour, 0xFF909090u);
  EXPECT_FLOAT_EQ(v.u, 0.05f);
  EXPECT_FLOAT_EQ(v.u2, 0.3f);
  EXPECT_EQ(calls[0].object, &gObjects[0]);
  ASSERT_EQ(calls[1].op, IM_SELECT);
  EXPECT_EQ(calls[1].index[0], gWaterBuffer);
  EXPECT_EQ(TextureId(gWaterBuffer), 192u);
  EXPECT_EQ(gEngine.indexBuffers[gWaterBuffer].texture2->id, 195u);
  // Two triangles per cell, 19 x 19 cells, in row order.
  for (i32 cell = 0; cell < 19 * 19; cell++) {
    // A row has 20 vertices but 19 cells, so the two indices drift apart: cell 20 is row 1, column
    // 1, and starts at vertex 21. Its triangles are 21, 22, 42 and 21, 42, 41.
    i32 i = (cell / 19) * 20 + cell % 19;
    const sImmediateCall& a = calls[2 + 2 * cell];
    const sImmediateCall& b = calls[3 + 2 * cell];
    ASSERT_EQ(a.op, IM_TRIANGLE);
    EXPECT_EQ(a.buffer, gWaterBuffer);
    EXPECT_EQ(std::vector<i32>(a.index, a.index + 3), (std::vector<i32>{i, i + 1, i + 21}));
    EXPECT_EQ(std::vector<i32>(b.index, b.index + 3), (std::vector<i32>{i, i + 21, i + 20}));
  }
  auto sprites = gImmediate.Of(IM_SPRITE);
  ASSERT_EQ(sprites.size(), size_t(PARTICLES_A));
  const sParticle& p = gParticlesA[0];
  // Sprite centres stay in 16.16, so the offset is scaled by 65536 and the fraction survives,
  // unlike in the grid's whole-unit vertices.
  EXPECT_EQ(sprites[0].centre[0], p.x + 1267 * 65536);
  EXPECT_EQ(sprites[0].centre[1], p.y - 608 * 65536);
  EXPECT_EQ(sprites[0].centre[2], p.z - 1616 * 65536);
  EXPECT_EQ(sprites[0].size, 24 * 1024);
  EXPECT_EQ(sprites[0].colour, 0xFFFFFFFFu);
  EXPECT_EQ(sprites[0].buffer, gSpriteBuffer);
  EXPECT_EQ(TextureId(gSpriteBuffer), 193u);
}

TEST_F(WaterDraw, SplashIsAFlatSquareAtTheLimit)
{
  sParticle& p = gParticlesA[2];
  p.splashOn = 1;
  p.splashX = 10 << 16;
  p.splashY = 230 << 16;
  p.splashZ = -20 << 16;
  p.splashSize = 0x38000;   // 3.5 units: 3 whole
  p.splashColor = 0xFF787878;
  sDrawParticlesA();
  auto batches = gImmediate.Of(IM_VERTICES);
  ASSERT_EQ(batches.size(), 1u);
  const auto& c = batches[0].vertices;
  ASSERT_EQ(c.size(), 4u);
  // The centre is 1277, -378, -1636. With a half side of 3, x runs from 1274 to 1280 and z from
  // -1639 to -1633, all at one height.
  const i32 sx = 10 + 1267, sy = 230 - 608, sz = -20 - 1616;
  const i32 expect[4][4] = {{sx - 3, sz - 3, 0, 0}, {sx + 3, sz - 3, 1, 0}, {sx + 3, sz + 3, 1, 1}, {sx - 3, sz + 3, 0, 1}};
  for (i32 k = 0; k < 4; k++) {
    EXPECT_EQ(c[k].x, expect[k][0]);
    EXPECT_EQ(c[k].y, sy);
    EXPECT_EQ(sy, -378);
    EXPECT_EQ(c[k].z, expect[k][1]);
    EXPECT_EQ(c[k].u, f32(expect[k][2]));
    EXPECT_EQ(c[k].v, f32(expect[k][3]));
    EXPECT_EQ(c[k].colour, 0xFF787878u);
  }
  auto triangles = gImmediate.Of(IM_TRIANGLE);
  ASSERT_EQ(triangles.size(), 2u);
  EXPECT_EQ(triangles[0].buffer, gSplashBuffer);
  EXPECT_EQ(TextureId(gSplashBuffer), 194u);
  EXPECT_EQ(std::vector<i32>(triangles[1].index, triangles[1].index + 3), (std::vector<i32>{0, 2, 3}));
  // Each sprite selects the sprite buffer again after a splash.
  auto sprites = gImmediate.Of(IM_SPRITE);
  // Particle 2 has the splash, so sprite 3 comes after the splash buffer was selected.
  EXPECT_EQ(sprites[3].buffer, gSpriteBuffer);
}

TEST_F(WaterDraw, RefusedBatchesDrawNoFaces)
{
  // Switched on so that both kinds of batch, the grid's and a splash's, are offered and refused:
  // hence the 2 below.
  gParticlesA[0].splashOn = 1;
  gImmediate.acceptVertices = false;
  sDrawWater(0);
  EXPECT_TRUE(gImmediate.Of(IM_TRIANGLE).empty());
  EXPECT_EQ(gImmediate.Of(IM_VERTICES).size(), 2u);
  EXPECT_EQ(gImmediate.Of(IM_SPRITE).size(), size_t(PARTICLES_A));   // the particles still show
}

TEST_F(WaterDraw, PartOneDrawsSetsBAndCAsSprites)
{
  sDrawWater(1);
  auto sprites = gImmediate.Of(IM_SPRITE);
  ASSERT_EQ(sprites.size(), size_t(PARTICLES_B + PARTICLES_C));
  EXPECT_TRUE(gImmediate.Of(IM_VERTICES).empty());
  EXPECT_EQ(sprites[0].centre[1], gParticlesB[0].y);
  EXPECT_EQ(sprites[0].size, 18 * 1024);
  // Set C follows the whole of set B, so its first sprite is at index PARTICLES_B.
  EXPECT_EQ(sprites[PARTICLES_B].centre[0], gParticlesC[0].x);
  EXPECT_EQ(sprites[PARTICLES_B].size, 16 * 1024);
  for (const sImmediateCall& s : sprites) {
    EXPECT_EQ(s.buffer, gSpriteBuffer);
    EXPECT_EQ(s.object, &gObjects[0]);
  }
}

}  // namespace
