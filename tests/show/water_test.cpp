// The water effect's start, clock, wave step and particle sets.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "platform/system/clock.h"
#include "show/water.h"
#include "tests/show/show_test.h"

namespace {

i32 Vertex(i32 row, i32 column) { return row * WATER_SIDE + column; }

class Water : public testing::Test {
protected:
  void SetUp() override
  {
    sTestResetShow(5000);
    gWaterPhase = 0;
    gTuneMode = 0;
    sInitWater();
  }
  // One move of a part `ms` after the clock's current time.
  void MoveAfter(i32 part, u32 ms)
  {
    sClockSetTime(sGetTime() + ms);
    sMoveWater(part);
  }
  // A particle with its random draws replayed from the generator's start,
  // `skip` draws in.
  void Replay(i32 skip)
  {
    sResetRandom();
    for (i32 i = 0; i < skip; i++)
      sRandom();
  }
};

TEST_F(Water, StartMakesTheGridTheMaterialsAndEveryParticle)
{
  EXPECT_EQ(gWaterPos[Vertex(3, 7)].x, 7 * 0x330000);
  EXPECT_EQ(gWaterPos[Vertex(3, 7)].z, 3 * 0x330000);
  EXPECT_EQ(gWaterPos[Vertex(3, 7)].y, 0);
  EXPECT_FLOAT_EQ(gWaterTex[Vertex(3, 7)].u, 0.35f);
  EXPECT_FLOAT_EQ(gWaterTex[Vertex(3, 7)].v2, 0.15f);
  EXPECT_EQ(gWaterTex[Vertex(19, 19)].colour, 0xFF909090u);

  struct Case { i32 buffer; u32 flags, texture, texture2; } cases[] = {
    {gWaterBuffer, 0x4035, 192, 195},
    {gSpriteBuffer, 0x4015, 193, NO_TEXTURE},
    {gWaterSpareBuffer, 0x4015, 196, NO_TEXTURE},
    {gSplashBuffer, 0x4015, 194, NO_TEXTURE},
  };
  for (const Case& c : cases) {
    const sIndexBuffer& b = gEngine.indexBuffers[c.buffer];
    EXPECT_EQ(b.flags, c.flags);
    EXPECT_EQ(b.texture->id, c.texture);
    EXPECT_EQ(b.texture2 ? b.texture2->id : NO_TEXTURE, c.texture2);
  }
  EXPECT_EQ(gEngine.textures[0].id, 195u);   // the second texture is registered first

  // Set A draws four numbers a particle, B and C five.
  Replay(0);
  const sParticle& a = gParticlesA[0];
  EXPECT_EQ(a.vx, sRandom() % 3000 - 1500);
  EXPECT_EQ(a.vy, sRandom() % 4000 + 3839);
  EXPECT_EQ(a.vz, sRandom() % 12000 + 3000);
  EXPECT_EQ(a.spare, sRandom() % 3000 + 3000);
  EXPECT_EQ(a.x | a.y | a.z | a.splashOn | a.splashSize, 0);
  Replay(PARTICLES_A * 4);
  const sParticle& b = gParticlesB[0];
  const sVector emitters[5] = {{-3309, -3648, -6704}, {-3309, -3648, -7168}, {-4509, -3648, -6464},
                               {-4749, -3648, -6944}, {-4509, -3648, -7424}};
  const sVector& e = emitters[sRandom() % 5];
  EXPECT_EQ(b.x, e.x * 65536);
  EXPECT_EQ(b.y, e.y * 65536);
  EXPECT_EQ(b.z, e.z * 65536);
  EXPECT_EQ(b.vx, sRandom() % 1000 - 500);
  Replay(PARTICLES_A * 4 + PARTICLES_B * 5);
  const sParticle& c = gParticlesC[0];
  EXPECT_EQ(c.x, (-3880 - sRandom() % 250) * 65536);
  EXPECT_EQ(c.y, -3600 * 65536);
  EXPECT_EQ(c.z, -6940 * 65536);
  EXPECT_EQ(c.vx, sRandom() % 1000 - 500);
  EXPECT_EQ(c.vy, -3000 - sRandom() % 2500);
  EXPECT_LE(c.vy, -3000);
}

TEST_F(Water, FirstMoveStepsNothingAndLongStepsAreCut)
{
  sClockSetTime(123456);
  sMoveWater(0);
  EXPECT_EQ(gWaterStep, 0);   // the clock's first reading is no step
  EXPECT_EQ(gWaterPhase, 0);
  MoveAfter(0, 40);
  EXPECT_EQ(gWaterStep, 40);
  EXPECT_EQ(gWaterPhase, 400);
  MoveAfter(0, 60000);        // a pause: one cut step
  EXPECT_EQ(gWaterStep, WATER_MAX_STEP_MS);
  sClockSetTime(1000);        // the clock going back steps nothing
  sMoveWater(0);
  EXPECT_EQ(gWaterStep, 0);
}

TEST_F(Water, BothPartsStepByTheirOwnFrameTime)
{
  sMoveWater(0);
  sMoveWater(1);
  for (i32 frame = 0; frame < 3; frame++) {
    sClockSetTime(sGetTime() + 20);
    sMoveWater(0);
    EXPECT_EQ(gWaterStep, 20);
    sMoveWater(1);
    EXPECT_EQ(gWaterStep, 20);
  }
  EXPECT_EQ(gWaterPhase, 600);   // the sources follow part 0 only
}

TEST_F(Water, WaveStepFromRest)
{
  sMoveWater(0);
  for (u32 ms : {80u, 40u}) {
    SCOPED_TRACE(ms);
    sInitWater();
    gWaterPhase = 0;
    sMoveWater(0);
    MoveAfter(0, ms);
    const f32 k = ms >= 80 ? 1.0f : 0.5f;
    // The source at (2, 2) and the vertex that only it reaches, (3, 3).
    i32 h = sSin(i32(f32(i32(10 * ms)) * 4.72412f)) * 20;
    ASSERT_NE(h, 0);
    f32 v = f32(h);
    i32 vel = i32(v + k * (0.0f - f32(h) - 0.03f * v));
    EXPECT_EQ(gWaterVel[Vertex(2, 2)], vel);
    EXPECT_EQ(gWaterPos[Vertex(2, 2)].y, i32(f32(h) + k * f32(vel)));
    i32 n = h / 8;
    i32 vel33 = i32(k * f32(n));
    EXPECT_EQ(gWaterVel[Vertex(3, 3)], vel33);
    EXPECT_EQ(gWaterPos[Vertex(3, 3)].y, i32(k * f32(vel33)));
    EXPECT_EQ(gWaterPos[Vertex(10, 10)].y, 0);
    // The second texture leans with the slope: (3, 2) is lifted like
    // (3, 3), (3, 4) is still.
    EXPECT_EQ(gWaterTex[Vertex(3, 3)].u2, gWaterTex[Vertex(3, 3)].u + f32(gWaterPos[Vertex(3, 2)].y) * 6.103515625e-8f);
    EXPECT_NE(gWaterTex[Vertex(3, 3)].u2, gWaterTex[Vertex(3, 3)].u);
    for (i32 j = 0; j < WATER_SIDE; j++)
      for (i32 border : {Vertex(0, j), Vertex(19, j), Vertex(j, 0), Vertex(j, 19)}) {
        EXPECT_EQ(gWaterPos[border].y, 0);
        EXPECT_EQ(gWaterTex[border].u2, gWaterTex[border].u);
        EXPECT_EQ(gWaterTex[border].v2, gWaterTex[border].v);
      }
  }
}

TEST_F(Water, SetARespawnsAtItsLimitAndLeavesASplash)
{
  sParticle& p = gParticlesA[0];
  p.y = (230 << 16) + 0xFFFF - 100;   // one more ms crosses 230 units
  p.x = 0x123456;
  p.z = 0x234567;
  const i32 vx = p.vx, vz = p.vz;
  gWaterStep = 1;
  sResetRandom();
  sMoveParticlesA();   // the only respawn of the move: the first four draws
  EXPECT_EQ(p.splashOn, 1);
  EXPECT_EQ(p.splashX, 0x123456 + vx);
  EXPECT_EQ(p.splashY, 230 << 16);
  EXPECT_EQ(p.splashZ, 0x234567 + vz);   // moved before vz slowed
  EXPECT_EQ(p.splashSize, 0x10000 + 2000);   // grown in the same move
  EXPECT_EQ(p.splashColor, 0xFF808080u);
  EXPECT_EQ(p.x | p.y | p.z, 0);
  sResetRandom();
  EXPECT_EQ(p.vx, sRandom() % 3000 - 1500);
  EXPECT_EQ(p.vy, sRandom() % 4000 + 3839);
  EXPECT_EQ(p.vz, sRandom() % 12000 + 3000);
  EXPECT_EQ(p.spare, sRandom() % 3000 + 3000);
}

TEST_F(Water, SetAMovesAndSlowsInZ)
{
  sParticle& p = gParticlesA[3];
  const sParticle before = p;
  gWaterStep = 16;
  sMoveParticlesA();
  EXPECT_EQ(p.x, before.vx * 16);
  EXPECT_EQ(p.y, before.vy * 16);
  EXPECT_EQ(p.z, before.vz * 16);
  EXPECT_EQ(p.vz, before.vz - 80);
  EXPECT_EQ(p.age, 16);
  p.vz = 50;                          // not above 5 dt: it stays
  sMoveParticlesA();
  EXPECT_EQ(p.vz, 50);
}

TEST_F(Water, SplashGrowsFadesAndEnds)
{
  sParticle& p = gParticlesA[0];
  p.vx = p.vy = p.vz = 0;
  p.splashOn = 1;
  p.splashSize = 0x10000;
  p.splashGrowth = 2000;
  p.splashMax = 0x1F0000;
  p.splashColor = 0xFF808080;
  gWaterStep = 8;
  i32 ms = 0;
  while (p.splashOn) {
    sMoveParticlesA();
    ms += 8;
    i32 size = p.splashSize >> 16;
    if (size <= 16)
      EXPECT_EQ(p.splashColor, 0xFF808080u) << ms;
    else
      EXPECT_EQ(p.splashColor, 0xFF000000u | u32((31 - size) * 8 + 8) * 0x010101u) << ms;
    if (size == 17) {
      EXPECT_EQ(p.splashColor, 0xFF787878u);
    }
    ASSERT_LT(ms, 2000);
  }
  EXPECT_GT(ms, 976);
  EXPECT_LE(ms, 992);   // beyond 31 units after 984 ms of steps
}

TEST_F(Water, SetBRespawnsAboveItsLimit)
{
  sParticle& p = gParticlesB[7];
  p.vy = 0x10000;
  p.y = (110 - 3648) << 16;           // exactly at the limit: it stays
  gWaterStep = 0;
  sMoveParticlesB();
  EXPECT_EQ(p.y, (110 - 3648) << 16);
  gWaterStep = 1;
  sResetRandom();
  sMoveParticlesB();
  sResetRandom();
  sRandom();
  EXPECT_EQ(p.vx, sRandom() % 1000 - 500);
  EXPECT_EQ(p.vy, sRandom() % 2000 + 3000);
  EXPECT_EQ(p.age, 0);
}

TEST_F(Water, SetCIsThrownUpAndPulledBack)
{
  sParticle& p = gParticlesC[0];
  const sParticle before = p;
  gWaterStep = 10;
  sMoveParticlesC();
  EXPECT_EQ(p.y, before.y + before.vy * 10);   // moved with the old vy
  EXPECT_EQ(p.vy, before.vy + 50);
  // Respawn once y passes -3528 units (-3648 + 120), 72 units below the emitter.
  p.y = (-3528 << 16) + 0xFFFF - 10;
  p.vy = 100;
  gWaterStep = 1;
  sResetRandom();
  sMoveParticlesC();
  EXPECT_EQ(p.y, -3600 * 65536);
  EXPECT_LE(p.vy, -3000);
}

TEST_F(Water, TuneModeThreeEndsAtThePartZeroMove)
{
  struct Case { i32 mode, part, after; } cases[] = {{3, 0, 0}, {3, 1, 3}, {1, 0, 1}, {2, 0, 2}};
  for (const Case& c : cases) {
    gTuneMode = c.mode;
    sMoveWater(c.part);
    EXPECT_EQ(gTuneMode, c.after) << c.mode << " " << c.part;
  }
}

}  // namespace
