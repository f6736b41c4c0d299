// The walkers' start and movement at explicit song times.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "show/procedural.h"
#include "show/swarm.h"
#include "show/walkers.h"
#include "tests/show/show_test.h"

namespace {

const sFixed kUnit = 0x10000;

void ExpectVector(const sVector& v, sFixed x, sFixed y, sFixed z)
{
  EXPECT_EQ(v.x, x);
  EXPECT_EQ(v.y, y);
  EXPECT_EQ(v.z, z);
}

void PlantAll(sWalker& w)
{
  for (sWalkerLeg& leg : w.legs)
    leg.progress = -1;
}

class Walkers : public testing::Test {
protected:
  void SetUp() override
  {
    sTestResetShow();
    gWalkerMoveTime[0] = gWalkerMoveTime[1] = 0;
    gDustCount = 0;
    sInitWalkers();
  }
};

TEST_F(Walkers, StartPlacesTheGroupsAndTheirCycles)
{
  EXPECT_EQ(gFloorHeight, i32(0xF2D37700));
  ExpectVector(gWalkers[0].body, 0, sTerrainHeight(0, 0), 0);
  EXPECT_EQ(gWalkers[7].body.x, 0x7F000000);   // parked until its first update
  EXPECT_EQ(gWalkers[7].mode, 0);
  for (i32 i = 192; i < 196; i++) {
    const sWalker& w = gWalkers[i];
    EXPECT_EQ(w.mode, 1);
    ExpectVector(w.body, i32(0xE9000000) + (i - 192) * 0x100000, gFloorHeight, i32(0xE8000000));
    EXPECT_EQ(w.timer, 2);
    EXPECT_EQ(w.rate, 0x1800);
    EXPECT_EQ(w.nextTripod, 1);
  }
  const i32 cycles[4][5] = {{0x10000, 0, 0, 11, 0}, {0x12000, 0x11000, 12, 21, 15}, {0xE000, 0x6000, 22, 26, 22},
                            {0xC000, 0x19000, 27, 33, 27}};
  for (i32 k = 0; k < 4; k++) {
    const sWalker& w = gWalkers[192 + k];
    EXPECT_EQ(w.speed, cycles[k][0]);
    EXPECT_EQ(w.offset, cycles[k][1]);
    EXPECT_EQ(w.rangeFirst, cycles[k][2]);
    EXPECT_EQ(w.rangeLast, cycles[k][3]);
    EXPECT_EQ(w.index, cycles[k][4]);
  }
  // Leg 3: the -x side, middle row; 96 + 140 units of leg.
  const sWalker& w = gWalkers[0];
  const sWalkerLeg& leg = w.legs[3];
  EXPECT_EQ(leg.thigh, 96 * kUnit);
  EXPECT_EQ(leg.shin, 140 * kUnit);
  ExpectVector(leg.hipLocal, -40 * kUnit, 0, 0);
  ExpectVector(leg.restLocal, -160 * kUnit, 0x1000000 / -3, 0);
  ExpectVector(leg.foot, w.body.x - 160 * kUnit, w.body.y + 0x1000000 / -3, w.body.z);
  EXPECT_EQ(leg.progress, 0);
  ExpectVector(gWalkers[0].legs[4].hipLocal, 40 * kUnit, 0, (0x800000 / 32) * 12);
  EXPECT_EQ(gDebugPose.x, i32(0xF0BAD700));
  // The materials: legs and heads on the atlas, dust and glow additive.
  EXPECT_EQ(gEngine.indexBuffers[gWalkerBuffer].flags, 0x4011);
  EXPECT_EQ(gEngine.indexBuffers[gWalkerBuffer].texture->id, 0xEC010000u);
  EXPECT_EQ(gEngine.indexBuffers[gDustBuffer].flags, 0x4015);
  EXPECT_EQ(gEngine.indexBuffers[gDustBuffer].texture->id, 3u);
  EXPECT_EQ(gEngine.indexBuffers[gDustBuffer + 1].flags, 0x5000);
}

TEST_F(Walkers, PoseBlendsHalfwayAndDipsByReach)
{
  sWalker& w = gWalkers[192];
  auto set = [](sWalkerPose& p, const sWaypoint& r) { p = {r.x, r.y, r.z, r.angleA, r.angleB}; };
  set(w.prevPose, gWaypoints[0]);
  set(w.nextPose, gWaypoints[1]);
  sMoveWalkers(192, 1, 1000);
  EXPECT_EQ(w.phase, 0x8000);
  const sWaypoint &a = gWaypoints[0], &b = gWaypoints[1];
  const i32 angleB = a.angleB + i32((i64(b.angleB - a.angleB) * 0x8000) >> 16);
  sMatrix heading;
  heading.SetRotation(0x4000, angleB, 0);
  EXPECT_EQ(w.pose.angleB, angleB);
  // Halfway, then back along the heading by reach x sSin(0x4000) = reach.
  const sFixed reach = 0x200000;
  EXPECT_EQ(w.pose.x, a.x + i32((i64(b.x - a.x) * 0x8000) >> 16) + sFixMul(heading.m[2][0], -reach));
  EXPECT_EQ(w.pose.y, a.y + i32((i64(b.y - a.y) * 0x8000) >> 16) + sFixMul(heading.m[2][1], -reach));
  // The target stands a size behind the blended pose, before the dip.
  sMatrix flat;
  flat.SetRotation(0x4000, 0, 0);
  EXPECT_EQ(w.target.x, a.x + i32((i64(b.x - a.x) * 0x8000) >> 16) + sFixMul(flat.m[2][0], -0x1000000));
  EXPECT_EQ(w.neck.foot.x, w.ahead.x);
  EXPECT_EQ(w.ahead.x, w.pose.x + sFixMul(heading.m[2][0], -reach));
}

TEST_F(Walkers, CycleWrapTakesTheNextRow)
{
  sWalker& w = gWalkers[192];
  sMoveWalkers(192, 1, 0);
  sMoveWalkers(192, 1, 3990);
  EXPECT_EQ(w.index, 0);
  sMoveWalkers(192, 1, 4000);   // phase 0x20000 wraps to 0
  EXPECT_EQ(w.phase, 0);
  EXPECT_EQ(w.index, 1);        // advanced before the row is read
  EXPECT_EQ(w.nextPose.x, gWaypoints[1].x);
  EXPECT_EQ(w.nextPose.angleB, gWaypoints[1].angleB);
  sWalker& last = gWalkers[194];
  last.index = 26;
  last.phase = 0x1FFFF;
  sMoveWalkers(194, 1, 4000);
  EXPECT_EQ(last.index, 22);    // back to the walker's first row
  EXPECT_EQ(last.nextPose.x, gWaypoints[22].x);
}

TEST_F(Walkers, RestThrowsDustAndLights)
{
  sWalker& w = gWalkers[192];
  sMoveWalkers(192, 1, 2400);
  sMoveWalkers(192, 1, 2500);   // phase 0x14000: the rest begins
  EXPECT_EQ(w.phase, 0x14000);
  const sMatrix heading = w.heading;   // the dust of the next update uses this one
  EXPECT_EQ(gDustCount, 12);    // every 0x100 of phase from 0x13400 on
  gDustCount = 0;
  sResetRandom();
  sMoveWalkers(192, 1, 2600);   // phase 0x14CCC
  EXPECT_EQ(gDustCount, 13);
  sResetRandom();
  const sDustParticle& d = gDust[0];
  ExpectVector(d.position, w.pose.x, w.pose.y, w.pose.z);
  i32 back = ((sRandom() & 0x7FFF) - 0x8000) * 16;
  i32 side = ((sRandom() & 0x7FFF) - 0x4000) * 16;
  i32 up = ((sRandom() & 0x7FFF) - 0x4000) * 16;
  EXPECT_EQ(d.velocity.x,
            sFixMul(heading.m[2][0], back) + sFixMul(heading.m[0][0], side) + sFixMul(heading.m[1][0], up));
  EXPECT_EQ(d.bounces, 0);
  const sObject& light = gObjects[73];
  EXPECT_TRUE(light.flags & OBJ_VISIBLE);
  EXPECT_EQ(light.lightType, 2);
  EXPECT_EQ(light.lightRange, 24);
  EXPECT_EQ(light.lightColor[0], 0x80);
  EXPECT_EQ(light.lightColor[1], 0xC0);
  EXPECT_EQ(light.position[0], w.neck.foot.x);
  // A full store takes no more; the cycle goes on.
  gDustCount = MAX_DUST - 2;
  sMoveWalkers(192, 1, 2700);
  EXPECT_EQ(gDustCount, MAX_DUST);
  sMoveWalkers(192, 1, 2800);
  EXPECT_EQ(gDustCount, MAX_DUST);
  EXPECT_EQ(w.phase, 0x16666);
  // Out of the rest the light goes off.
  sMoveWalkers(192, 1, 3600);
  EXPECT_EQ(gObjects[73].flags, 0u);
}

TEST_F(Walkers, LightsStayOffFromTheSongsEndPart)
{
  // 390500 ms: phase 0x14000 for walker 192, a rest, but past 388500 ms.
  sMoveWalkers(192, 1, 390400);
  sMoveWalkers(192, 1, 390500);
  EXPECT_EQ(gWalkers[192].phase, 0x14000);
  EXPECT_EQ(gObjects[73].flags, 0u);
  sMoveWalkers(192, 1, 386400);
  sMoveWalkers(192, 1, 386500);   // the same phase, before 388500 ms
  EXPECT_EQ(gWalkers[192].phase, 0x14000);
  EXPECT_TRUE(gObjects[73].flags & OBJ_VISIBLE);
}

TEST_F(Walkers, GaitStepsTowardTheTargetInAlternatingTripods)
{
  sWalker& w = gWalkers[5];
  sInitWalker(w, {1000 * kUnit, 0, 1000 * kUnit});
  PlantAll(w);
  const sVector goal = w.goal;
  gBoids[5].x = goal.x + 1000 * kUnit;
  gBoids[5].y = goal.y;
  gBoids[5].z = goal.z;
  sMoveWalkers(5, 1, 20);
  // 128 units toward the target: the normalised way x 8u.
  sVector way = {1000 * kUnit, 0, 0};
  way.Normalize();
  EXPECT_EQ(w.goal.x, goal.x + sFixMul(way.x, 0x800000));
  EXPECT_EQ(w.nextTripod, 0);
  for (i32 k : {0, 3, 4})
    EXPECT_GT(w.legs[k].progress, 0) << k;
  for (i32 k : {1, 2, 5})
    EXPECT_EQ(w.legs[k].progress, -1) << k;
  i32 t = 40;
  for (; t < 2000 && w.legs[0].progress != -1; t += 20)
    sMoveWalkers(5, 1, t);
  sMoveWalkers(5, 1, t);
  EXPECT_EQ(w.nextTripod, 1);
  for (i32 k : {1, 2, 5})
    EXPECT_GT(w.legs[k].progress, 0) << k;
}

TEST_F(Walkers, NearTargetStartsNoSwing)
{
  sWalker& w = gWalkers[5];
  sInitWalker(w, {1000 * kUnit, 0, 1000 * kUnit});
  PlantAll(w);
  gBoids[5].x = w.goal.x + 20 * kUnit;   // within 2u = 32 units
  gBoids[5].y = w.goal.y;
  gBoids[5].z = w.goal.z;
  sMoveWalkers(5, 1, 20);
  EXPECT_EQ(w.rate, 0x1200);
  for (const sWalkerLeg& leg : w.legs)
    EXPECT_EQ(leg.progress, -1);
}

TEST_F(Walkers, FarTargetDuringASwingRestartsTheWalker)
{
  sWalker& w = gWalkers[9];
  gBoids[9].x = 3000 * kUnit;
  gBoids[9].z = -2000 * kUnit;
  sMoveWalkers(9, 1, 20);   // parked at x = 0x7F000000: restarts at its boid
  EXPECT_EQ(w.body.x, 3000 * kUnit);
  EXPECT_EQ(w.body.y, sTerrainHeight(3000 * kUnit, -2000 * kUnit));
  EXPECT_EQ(w.timer, 2);
  gObjects[256 + 9].flags = OBJ_VISIBLE;
  sMoveWalkers(9, 1, 40);
  EXPECT_EQ(w.timer, 1);
  EXPECT_EQ(gObjects[256 + 9].flags, 0u);   // hidden until the timer runs out
  sMoveWalkers(9, 1, 60);
  EXPECT_EQ(w.timer, 0);
  EXPECT_TRUE((gObjects[256 + 9].flags | gObjects[512 + 9].flags) & OBJ_VISIBLE);
}

TEST_F(Walkers, SwingBlendsTheGroundAndLiftsOnAHalfSine)
{
  sWalker& w = gWalkers[0];
  sMoveWalkers(0, 1, 0);
  for (i32 t = 20; t <= 200; t += 20) {
    sMoveWalkers(0, 1, t);
    const sWalkerLeg& leg = w.legs[2];
    if (leg.progress == -1) {
      ExpectVector(leg.foot, leg.to.x, leg.to.y, leg.to.z);
      ExpectVector(leg.from, leg.to.x, leg.to.y, leg.to.z);
      continue;
    }
    const i32 p = leg.progress;
    sVector ground = {sFixMul(leg.from.x, 0x10000 - p) + sFixMul(leg.to.x, p),
                      sFixMul(leg.from.y, 0x10000 - p) + sFixMul(leg.to.y, p),
                      sFixMul(leg.from.z, 0x10000 - p) + sFixMul(leg.to.z, p)};
    ExpectVector(leg.ground, ground.x, ground.y, ground.z);
    const sFixed lift = sSin(p / 2) * 64;
    ExpectVector(leg.foot, ground.x + sFixMul(w.axes.m[1][0], lift), ground.y + sFixMul(w.axes.m[1][1], lift),
                 ground.z + sFixMul(w.axes.m[1][2], lift));
  }
}

TEST_F(Walkers, BodyHangsOverTheFeetAndWalkerZeroStaysHome)
{
  sWalker& w = gWalkers[0];
  for (i32 t = 0; t < 5000; t += 20)
    sMoveWalkers(0, 1, t);
  sVector mean = {0, 0, 0};
  for (const sWalkerLeg& leg : w.legs) {
    mean.x += leg.ground.x / 6;
    mean.y += leg.ground.y / 6;
    mean.z += leg.ground.z / 6;
  }
  // The body of the last update: the feet moved after it only by swings.
  EXPECT_LT(sAbs(w.body.x), 64 * kUnit);
  EXPECT_LT(sAbs(w.body.z), 64 * kUnit);
  for (const sWalkerLeg& leg : w.legs)
    EXPECT_EQ(leg.progress, -1);
  EXPECT_EQ(w.body.x, mean.x);
  EXPECT_EQ(w.body.y, mean.y + 0x1000000 / 4);
  // Its body record: rows forward, up, -side.
  const sObject& near = gObjects[256];
  EXPECT_EQ(near.flags, u32(OBJ_VISIBLE));
  EXPECT_EQ(near.rotation.m[0][2], w.axes.m[2][2]);
  EXPECT_EQ(near.rotation.m[2][0], -w.axes.m[0][0]);
  EXPECT_EQ(near.position[1], w.body.y);
  EXPECT_EQ(gObjects[512].flags, 0u);
  // Far from the camera the far body shows instead.
  gViews[0].camPosition[0] = 0x20000000;
  sMoveWalkers(0, 1, 5020);
  EXPECT_EQ(gObjects[256].flags, 0u);
  EXPECT_EQ(gObjects[512].flags, u32(OBJ_VISIBLE));
}

TEST_F(Walkers, EachGroupKeepsItsOwnClock)
{
  for (i32 t : {0, 20}) {
    sMoveWalkers(0, 192, t);
    sMoveWalkers(192, 4, t);
  }
  const i32 before = gWalkers[193].legs[0].progress;
  ASSERT_GT(before, 0);
  sMoveWalkers(0, 192, 40);
  sMoveWalkers(192, 4, 40);   // steps 20 ms, not the 0 since the other group's move
  EXPECT_EQ(gWalkers[193].legs[0].progress, before + (gWalkers[193].rate * 20) / 32);
}

}  // namespace
