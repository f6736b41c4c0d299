// The swarm's start and step, from the shared generator's initial words.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "show/procedural.h"
#include "show/swarm.h"
#include "tests/show/show_test.h"

namespace {

const sFixed kUnit = 0x10000;

// Every boid still, pushless, one unit of reach and on its target, on a grid
// of 100-unit steps far from the origin: no boid touches another unless a
// test puts it there.
void Isolate()
{
  for (i32 i = 0; i < BOID_COUNT; i++) {
    sBoid& b = gBoids[i];
    b = sBoid{};
    b.x = (2000 + (i % 14) * 100) * kUnit;
    b.z = (2000 + (i / 14) * 100) * kUnit;
    b.y = sTerrainHeight(b.x, b.z);
    b.radius = kUnit;
    b.strength = 1;
    b.targetX = b.x;
  }
}

void Put(i32 i, sFixed x, sFixed z)
{
  gBoids[i].x = x;
  gBoids[i].z = z;
  gBoids[i].y = sTerrainHeight(x, z);
  gBoids[i].targetX = x;
}

// The push a boid at `self` gets from `other` (reach r, strengths summed to
// k), as the step computes it: the normalised difference with a quarter of
// its z, times how deep inside the reach the boid is.
sVector ExpectedPush(const sBoid& self, const sBoid& other, sFixed r, i32 k)
{
  sVector d = {self.x - other.x, self.y - other.y, self.z - other.z};
  sFixed length = d.GetLength();
  d.Normalize();
  d.z /= 4;
  i32 f = ((r - length) / (r / 4096)) * k;
  return {sFixMul(d.x, f), sFixMul(d.y, f), sFixMul(d.z, f)};
}

class Swarm : public testing::Test {
protected:
  void SetUp() override { sTestResetShow(); }
};

TEST_F(Swarm, StartDrawsThreeNumbersPerBoidAndMakesThreeHeavyOnes)
{
  sInitSwarm();
  sResetRandom();
  for (i32 i = 0; i < BOID_COUNT; i++) {
    SCOPED_TRACE(i);
    const sBoid& b = gBoids[i];
    sFixed targetX = ((sRandom() & 0xFF) - 127) << 18;
    sFixed z = ((sRandom() & 0xFFFF) - 0x8000) << 14;
    sFixed pushZ = (sRandom() & 0xFF) + 384;
    bool heavy = i >= 10 && i <= 12;
    EXPECT_EQ(b.targetX, targetX);
    EXPECT_EQ(b.x, targetX);
    EXPECT_EQ(b.z, z);
    EXPECT_EQ(b.y, sTerrainHeight(targetX, z));
    EXPECT_EQ(b.pushZ, heavy ? -pushZ : pushZ);
    EXPECT_EQ(b.radius, heavy ? 0x5800000 : 0x2C00000);
    EXPECT_EQ(b.strength, heavy ? 4 : 1);
    EXPECT_EQ(b.vx | b.vy | b.vz | b.pushX | b.pushY, 0);
    for (i32 record : {256 + i, 512 + i}) {
      const sObject& o = gObjects[record];
      EXPECT_EQ(o.flags, 0u);
      EXPECT_EQ(o.viewMask, 1u);
      EXPECT_EQ(o.position[0], b.x);
      EXPECT_EQ(o.position[1], b.y);
      EXPECT_EQ(o.position[2], b.z);
      EXPECT_EQ(o.rotation.m[0][0], 0x10000);
      EXPECT_EQ(o.rotation.m[1][1], 0x10000);
    }
  }
}

TEST_F(Swarm, DampingPushAndSteering)
{
  Isolate();
  sBoid& b = gBoids[9];
  sFixed x = b.x, z = b.z;
  b.vx = 0x20000;
  b.vz = 0x1000;
  b.pushZ = 400;
  b.targetX = x + 5000 * kUnit;   // far: the steering is cut to 1024
  sMoveSwarm();
  // vx: 0x20000 damped by 1/128 to 0x1FC00, steered by 1024, held to 1.0.
  EXPECT_EQ(b.vx, 0x10000);
  // vz: 0x1000 - 0x20 + 400.
  EXPECT_EQ(b.vz, 0xFE0 + 400);
  EXPECT_EQ(b.x, x + 16 * 0x10000);
  EXPECT_EQ(b.z, z + 16 * (0xFE0 + 400));
  EXPECT_EQ(b.y, sTerrainHeight(b.x, b.z));
}

TEST_F(Swarm, CoincidentBoidsPushAlongX)
{
  Isolate();
  const sFixed p = -4000 * kUnit;
  Put(5, p, p);
  Put(6, p, p);
  gBoids[5].radius = gBoids[6].radius = BOID_RADIUS;
  sBoid before6 = gBoids[6];
  sMoveSwarm();
  // Boid 5 meets boid 6 where it stands: the zero difference normalises to
  // the x axis and the whole push, 4096 x (1 + 1), goes along +x.
  EXPECT_EQ(gBoids[5].vx, 8192);
  EXPECT_EQ(gBoids[5].vy, 0);
  EXPECT_EQ(gBoids[5].vz, 0);
  EXPECT_EQ(gBoids[5].x, p + 16 * 8192);
  // Boid 6 meets boid 5 where it has just moved to.
  sVector push = ExpectedPush(before6, gBoids[5], BOID_RADIUS, 2);
  EXPECT_LT(push.x, 0);
  EXPECT_EQ(gBoids[6].vx, push.x);
  EXPECT_EQ(gBoids[6].vy, push.y);
  EXPECT_EQ(gBoids[6].vz, push.z);
}

TEST_F(Swarm, HeavyBoidPushesHarderAndFarther)
{
  Isolate();
  const sFixed q = -5000 * kUnit;
  Put(10, q, q);
  gBoids[10].radius = 0x5800000;
  gBoids[10].strength = 4;
  Put(30, q + 1000 * kUnit, q + 200 * kUnit);   // inside 1408 units, outside 704
  Put(31, q + 3000 * kUnit, q);
  Put(32, q + 4000 * kUnit, q);                   // 1000 units from 31, beyond its 704
  gBoids[31].radius = BOID_RADIUS;
  sBoid before30 = gBoids[30];
  sBoid before32 = gBoids[32];
  sMoveSwarm();
  sVector push = ExpectedPush(before30, gBoids[10], 0x5800000, 5);
  EXPECT_GT(push.x, 0);
  EXPECT_EQ(gBoids[30].vx, push.x);
  EXPECT_EQ(gBoids[30].vy, push.y);
  EXPECT_EQ(gBoids[30].vz, push.z);
  EXPECT_EQ(gBoids[30].x, before30.x + sFixMul(push.x, 0x100000));
  EXPECT_EQ(gBoids[30].z, before30.z + sFixMul(push.z, 0x100000));
  EXPECT_EQ(gBoids[32].vx, 0);
  EXPECT_EQ(gBoids[32].x, before32.x);
}

TEST_F(Swarm, BoidTurnedAgainstItsPushPicksANewTarget)
{
  Isolate();
  sBoid& b = gBoids[9];
  b.vz = -0x8000;
  b.pushZ = 400;      // still negative after one step's push: a new target
  sResetRandom();
  sMoveSwarm();
  sResetRandom();
  EXPECT_EQ(b.targetX, ((sRandom() & 0xFF) - 127) << 18);
  EXPECT_EQ(gBoids[8].targetX, gBoids[8].x);   // no other boid drew
}

TEST_F(Swarm, WrapsAtTheTerrainsEdges)
{
  Isolate();
  Put(40, 0x1FFF8000, -2000 * kUnit);
  gBoids[40].vx = 0x10000;
  Put(41, -3000 * kUnit, -0x1FFF8000);
  gBoids[41].vz = -0x10000;
  sMoveSwarm();
  // Damped to 0xFE00, 16 times that beyond the edge: back by 0x3E000000.
  EXPECT_EQ(gBoids[40].x, 0x1FFF8000 + 16 * 0xFE00 - 0x3E000000);
  EXPECT_EQ(gBoids[41].z, -0x1FFF8000 - 16 * 0xFE00 + 0x3E000000);
  for (i32 i : {40, 41})
    EXPECT_EQ(gBoids[i].y, sTerrainHeight(gBoids[i].x, gBoids[i].z));
}

TEST_F(Swarm, ObstacleIsHeldAtTheOriginAndPushesItsNeighbours)
{
  Isolate();
  sBoid& obstacle = gBoids[0];
  obstacle.x = 500 * kUnit;
  obstacle.z = 500 * kUnit;
  obstacle.vx = 0x8000;
  obstacle.pushZ = 400;
  obstacle.targetX = 0;
  obstacle.strength = 1;
  Put(20, 1000 * kUnit, 0);
  Put(21, 1600 * kUnit, 0);   // beyond its 1536 units
  sBoid before20 = gBoids[20];
  sMoveSwarm();
  EXPECT_EQ(obstacle.x, 0);
  EXPECT_EQ(obstacle.z, 0);
  EXPECT_EQ(obstacle.y, sTerrainHeight(0, 0));
  EXPECT_EQ(obstacle.vx | obstacle.vz | obstacle.pushZ, 0);
  EXPECT_EQ(obstacle.radius, 0x6000000);
  sVector push = ExpectedPush(before20, obstacle, 0x6000000, 2);
  EXPECT_GT(push.x, 0);
  EXPECT_EQ(gBoids[20].vx, push.x);
  EXPECT_EQ(gBoids[21].vx, 0);
}

TEST_F(Swarm, BoidsStandOnTheGroundAfterEveryStep)
{
  sInitSwarm();
  for (i32 step = 0; step < 5; step++) {
    sMoveSwarm();
    for (const sBoid& b : gBoids)
      ASSERT_EQ(b.y, sTerrainHeight(b.x, b.z));
    EXPECT_EQ(gBoids[0].radius, 0x6000000);
  }
}

}  // namespace
