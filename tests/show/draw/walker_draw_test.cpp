// The walkers' leg solve and what their drawing hands to the immediate
// operations, for one walker of each group, and the dust.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/engine.h"
#include "show/walkers.h"
#include "tests/show/draw/immediate_fake.h"
#include "tests/show/show_test.h"

namespace {

// Checks sSolveLeg and sMakeQuad by their geometry, then runs sDrawWalkers and reads back the
// calls kept in gImmediate. The fixture brings walkers 0 and 192, one of each group, to time 100,
// so the tests draw from 120 on. Positions are 16.16 while recorded vertices hold whole units,
// hence the shifts and divisions in the helpers.
const sFixed kUnit = 0x10000;

sVector Row(const sMatrix& m, i32 r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }
f64 Units(const sVector& a, const sVector& b)
{
  return std::sqrt(std::pow((a.x - b.x) / 65536.0, 2) + std::pow((a.y - b.y) / 65536.0, 2) +
                   std::pow((a.z - b.z) / 65536.0, 2));
}
// The shift rounds down, so a coordinate of -0.5 units is expected as -1, not 0.
void ExpectVertex(const sImmediateVertex& v, const sVector& p)
{
  EXPECT_EQ(v.x, p.x >> 16);
  EXPECT_EQ(v.y, p.y >> 16);
  EXPECT_EQ(v.z, p.z >> 16);
}

// With a thigh of 96 and a shin of 140 units the leg reaches 236 at most and 44 at least. The foot
// shares the hip's z, so a bend about the z axis stays in x and y.
sWalkerLeg Leg(sFixed footX, sFixed footY)
{
  sWalkerLeg leg{};
  leg.thigh = 96 * kUnit;
  leg.shin = 140 * kUnit;
  leg.hip = {1000 * kUnit, 200 * kUnit, -300 * kUnit};
  leg.foot = {leg.hip.x + footX, leg.hip.y + footY, leg.hip.z};
  return leg;
}

TEST(LegSolve, KneeForEveryReach)
{
  sInitMath();
  const sVector axis = {0, 0, 0x10000};
  // The first foot is 156 units from the hip, inside the range 44 to 236; 300 lies beyond it, 0
  // and 20 below it. A length of -1 marks a bone that can't keep its length there, and its check
  // is skipped.
  struct Case { const char* name; sFixed footX, footY; f64 thigh, shin; } cases[] = {
    // Within reach: both bones keep their lengths.
    {"reachable", 120 * kUnit, -100 * kUnit, 96, 140},
    // Out of reach: the knee on the straight line, c units from the hip.
    {"straight", 300 * kUnit, 0, -1, -1},
    // The foot on the hip, and nearer than shin - thigh: the leg folds, the
    // knee a thigh straight behind the hip.
    {"zero", 0, 0, 96, -1},
    {"near", 0, -20 * kUnit, 96, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sWalkerLeg leg = Leg(c.footX, c.footY);
    sVector p1, p2, p3;
    sSolveLeg(leg, axis, 1, p1, p2, p3);
    if (c.thigh > 0) {
      EXPECT_NEAR(Units(leg.knee, leg.hip), c.thigh, 1.5);
    }
    if (c.shin > 0) {
      EXPECT_NEAR(Units(leg.knee, leg.foot), c.shin, 1.5);
    }
    // The three points surround the knee, and one coordinate of each is checked: p1 is 12 units
    // along the axis, p2 is 3 back in x (0x4000 is a quarter), p3 is 10.5 on in y (0xE000 is
    // 0.875).
    EXPECT_EQ(p1.z, leg.knee.z + sFixMul(axis.z, 12 * kUnit));
    EXPECT_EQ(p2.x, leg.knee.x + sFixMul(0x4000, -12 * kUnit));
    EXPECT_EQ(p3.y, leg.knee.y + sFixMul(0xE000, 12 * kUnit));
  }
  sWalkerLeg straight = Leg(300 * kUnit, 0);
  sVector p1, p2, p3;
  sSolveLeg(straight, axis, 1, p1, p2, p3);
  // (90000 - 19600 + 9216) / 600 = 132 whole units, the thigh's projection on the hip-foot line by
  // the law of cosines. That leaves 168 for the shin, so both bones are drawn longer than they are
  // to cover the 300.
  const i32 c = (300 * 300 - 140 * 140 + 96 * 96) / 600;
  EXPECT_NEAR(straight.knee.x, straight.hip.x + (c << 16), 256);   // within the normalisation's error
  EXPECT_EQ(straight.knee.y, straight.hip.y);
  sWalkerLeg folded = Leg(0, -20 * kUnit);
  sSolveLeg(folded, axis, 1, p1, p2, p3);
  // The knee is 96 above the hip and the foot 20 below it, so the shin spans 116 of its 140 units.
  EXPECT_NEAR(folded.knee.y, folded.hip.y + 96 * kUnit, 256);   // away from the foot below
  EXPECT_EQ(folded.knee.x, folded.hip.x);
}

TEST(LegSolve, OddSideBendsTheOtherWay)
{
  sInitMath();
  const sVector axis = {0, 0, 0x10000};
  sWalkerLeg even = Leg(120 * kUnit, -100 * kUnit), odd = even;
  sVector p1, p2, p3, q1, q2, q3;
  sSolveLeg(even, axis, 1, p1, p2, p3);
  sSolveLeg(odd, axis, -1, q1, q2, q3);
  const sVector mid = {(even.hip.x + even.foot.x) / 2, (even.hip.y + even.foot.y) / 2, 0};
  // The two knees lie on either side of the hip-foot line.
  auto side = [&](const sVector& k) { return f64(k.x - mid.x) * (-100) - f64(k.y - mid.y) * 120; };
  // side is the cross product with the hip-foot direction (120, -100). Its sign tells the side of
  // the line, so the product is negative only when the knees lie on opposite sides.
  EXPECT_LT(side(even.knee) * side(odd.knee), 0);
  EXPECT_EQ(q2.x, odd.knee.x + sFixMul(-0x4000, -12 * kUnit));   // w2 mirrored
}

TEST(MakeQuad, CornersOfTheFramesRowsZeroAndOne)
{
  sInitMath();
  sMatrix m;
  m.SetIdentity();
  sVector out[4];
  sMakeQuad(out, m, {10 * kUnit, 20 * kUnit, 30 * kUnit}, kUnit);
  // The corners come as +row 0 +row 1, -row 0 +row 1, +row 0 -row 1, -row 0 -row 1. That is not a
  // walk round the edge: going round takes 0, 1, 3, 2, and code that builds faces from a square
  // must follow that.
  const i32 expect[4][2] = {{11, 21}, {9, 21}, {11, 19}, {9, 19}};
  for (i32 k = 0; k < 4; k++) {
    EXPECT_EQ(out[k].x, expect[k][0] * kUnit);
    EXPECT_EQ(out[k].y, expect[k][1] * kUnit);
    EXPECT_EQ(out[k].z, 30 * kUnit);
  }
}

class WalkerDraw : public testing::Test {
protected:
  // The times are zeroed so that the first step doesn't depend on the test run before. The
  // recording is cleared last, leaving only what a test draws itself.
  void SetUp() override
  {
    sTestResetShow();
    gDustCount = 0;
    gWalkerMoveTime[0] = gWalkerMoveTime[1] = 0;
    gWalkerDrawTime[0] = gWalkerDrawTime[1] = 0;
    sInitWalkers();
    for (i32 t = 0; t <= 100; t += 20) {
      sMoveWalkers(0, 1, t);
      sMoveWalkers(192, 1, t);
    }
    gImmediate.Reset();
  }
};

TEST_F(WalkerDraw, TerrainWalkerDrawsSixLegs)
{
  sWalker& w = gWalkers[0];
  // A precondition: a walker whose timer isn't 0 is not drawn.
  ASSERT_EQ(w.timer, 0);
  // Taken before the draw; solving the copy's legs below gives the expected points without relying
  // on the drawn walker.
  sWalker copy = w;
  sDrawWalkers(0, 1, 120);
  const auto& calls = gImmediate.calls;
  ASSERT_EQ(calls[0].op, IM_SPHERE);
  EXPECT_EQ(calls[0].centre[0], w.body.x >> 16);
  EXPECT_EQ(calls[0].centre[1], w.body.y >> 16);
  EXPECT_EQ(calls[0].size, 512);
  EXPECT_EQ(calls[0].object, &gObjects[0]);
  ASSERT_EQ(calls[1].op, IM_LIT_VERTICES);
  const auto& v = calls[1].vertices;
  // Five vertices a leg: the hip, three points round the knee, and the foot.
  ASSERT_EQ(v.size(), 30u);
  for (i32 k = 0; k < 6; k++) {
    SCOPED_TRACE(k);
    sVector p1, p2, p3;
    sSolveLeg(copy.legs[k], Row(copy.axes, 2), (k & 1) ? -1 : 1, p1, p2, p3);
    EXPECT_EQ(w.legs[k].knee.x, copy.legs[k].knee.x);
    ExpectVertex(v[5 * k], copy.legs[k].hip);
    ExpectVertex(v[5 * k + 1], p1);
    // Swapping the two on the mirrored legs lets one index pattern serve all six.
    ExpectVertex(v[5 * k + 2], (k & 1) ? p2 : p3);   // odd legs p2 first, even p3
    ExpectVertex(v[5 * k + 3], (k & 1) ? p3 : p2);
    ExpectVertex(v[5 * k + 4], copy.legs[k].foot);
    EXPECT_EQ(v[5 * k].colour, 0xFF303030u);
    EXPECT_FLOAT_EQ(v[5 * k + 1].u, 0.43f);
    EXPECT_FLOAT_EQ(v[5 * k + 1].v, 0.42f);
    EXPECT_FLOAT_EQ(v[5 * k + 4].u, 0.8f);
  }
  ASSERT_EQ(calls[2].op, IM_SELECT);
  EXPECT_EQ(calls[2].index[0], gWalkerBuffer);
  auto triangles = gImmediate.Of(IM_TRIANGLE);
  ASSERT_EQ(triangles.size(), 36u);
  // Two pyramids share the knee's triangle, one with its tip at the foot (4), one at the hip (0),
  // their edges taken in opposite order. Triangle 7 is the second of leg 1: base 5 gives 9, 7, 8.
  const i32 first[6][3] = {{4, 1, 2}, {4, 2, 3}, {4, 3, 1}, {0, 2, 1}, {0, 3, 2}, {0, 1, 3}};
  for (i32 t = 0; t < 36; t++) {
    const i32 base = 5 * (t / 6);
    for (i32 j = 0; j < 3; j++)
      EXPECT_EQ(triangles[t].index[j], base + first[t % 6][j]) << t;
    EXPECT_EQ(triangles[t].buffer, gWalkerBuffer);
  }
  EXPECT_TRUE(gImmediate.Of(IM_SPRITE).empty());   // no head, no glow, no dust
}

TEST_F(WalkerDraw, FloorWalkerAddsNeckHeadAndGlow)
{
  sWalker& w = gWalkers[192];
  ASSERT_EQ(w.timer, 0);
  w.phase = 0x18000;   // resting
  sDrawWalkers(192, 1, 120);
  auto batches = gImmediate.Of(IM_LIT_VERTICES);
  ASSERT_EQ(batches.size(), 2u);
  const auto& head = batches[1].vertices;
  // Eight groups of four corners and a single point at 32, the tip of the cone that stands on
  // square 28 to 31.
  ASSERT_EQ(head.size(), 33u);
  ExpectVertex(head[32], {w.pose.x, w.pose.y, w.pose.z});
  for (i32 j = 16; j < 20; j++)
    ExpectVertex(head[j], w.neck.hip);   // unused, left at the hip
  // The last square's centre lies a quarter of the reach back from w.ahead along the heading's row
  // 2, with its corners a fifth of the reach out along rows 0 and 1.
  sVector square[4];
  sMakeQuad(square, w.heading, {w.ahead.x + sFixMul(w.heading.m[2][0], -(w.reach / 4)),
                                w.ahead.y + sFixMul(w.heading.m[2][1], -(w.reach / 4)),
                                w.ahead.z + sFixMul(w.heading.m[2][2], -(w.reach / 4))}, w.reach / 5);
  for (i32 k = 0; k < 4; k++)
    ExpectVertex(head[28 + k], square[k]);
  EXPECT_FLOAT_EQ(head[6].u, 0.9375f);
  EXPECT_FLOAT_EQ(head[6].v, 0.0625f);
  EXPECT_FLOAT_EQ(head[31].v, 0.875f);
  EXPECT_FLOAT_EQ(head[32].u, 0.87890625f);
  EXPECT_FLOAT_EQ(head[32].v, 1.0f);
  // 36 leg triangles, the four of the cone, 24 quads of two.
  auto triangles = gImmediate.Of(IM_TRIANGLE);
  ASSERT_EQ(triangles.size(), 36u + 4u + 48u);
  EXPECT_EQ(std::vector<i32>(triangles[36].index, triangles[36].index + 3), (std::vector<i32>{28, 30, 32}));
  // The first quad of the chain joins squares 0-3 and 4-7: (a0, a2, b2, b0).
  EXPECT_EQ(std::vector<i32>(triangles[40].index, triangles[40].index + 3), (std::vector<i32>{0, 2, 6}));
  // AddQuad turns the quad 0, 2, 6, 4 into entries 40 and 41, right after the 36 leg and 4 cone
  // triangles.
  EXPECT_EQ(std::vector<i32>(triangles[41].index, triangles[41].index + 3), (std::vector<i32>{0, 6, 4}));
  auto sprites = gImmediate.Of(IM_SPRITE);
  ASSERT_EQ(sprites.size(), 1u);
  // 0x4000 x 8 = 0x20000, or 2 units in 16.16, from the phase set above.
  EXPECT_EQ(sprites[0].size, (0x1C000 - 0x18000) * 8);
  EXPECT_EQ(sprites[0].colour, 0xFF0050A0u);
  EXPECT_EQ(sprites[0].buffer, gDustBuffer);
  EXPECT_EQ(sprites[0].centre[0], w.pose.x);
}

// Each stage gates the next: a running timer skips even the sphere test, a failed sphere test the
// vertices, refused legs the faces, head and glow. Reset also turns both answers back to true, so
// each case switches off just its own.
TEST_F(WalkerDraw, HiddenCulledOrRefusedWalkersDrawNothingMore)
{
  gWalkers[192].phase = 0x18000;
  gWalkers[192].timer = 1;   // just restarted: not drawn, no glow
  sDrawWalkers(192, 1, 120);
  EXPECT_TRUE(gImmediate.calls.size() == 1 && gImmediate.calls[0].op == IM_SELECT);   // only the dust's buffer
  gWalkers[192].timer = 0;
  gImmediate.Reset();
  gImmediate.sphereVisible = false;
  sDrawWalkers(192, 1, 140);
  EXPECT_TRUE(gImmediate.Of(IM_LIT_VERTICES).empty());
  gImmediate.Reset();
  gImmediate.acceptVertices = false;
  sDrawWalkers(192, 1, 160);
  EXPECT_EQ(gImmediate.Of(IM_LIT_VERTICES).size(), 1u);   // the legs refused: no head
  EXPECT_TRUE(gImmediate.Of(IM_TRIANGLE).empty());
  EXPECT_TRUE(gImmediate.Of(IM_SPRITE).empty());
}

TEST_F(WalkerDraw, DustBouncesTwiceAndGoesAtTheThirdTouch)
{
  gDustCount = 2;
  gDust[0] = {{0, gFloorHeight + 10, 0}, {0, -0x30000, 0}, 0x10000, 0};
  gDust[1] = {{5 * kUnit, gFloorHeight + 20 * kUnit, 0}, {0x1000, 0, 0}, 0x10000, 2};
  // Group 0's draw leaves the dust alone.
  sDrawWalkers(0, 1, 120);
  EXPECT_EQ(gDust[0].position.y, gFloorHeight + 10);
  gImmediate.Reset();
  // Fixes the elapsed time at 20 ms for the draw at 120.
  gWalkerDrawTime[1] = 100;
  sDrawWalkers(192, 1, 120);   // 20 ms: vy -= 20 x 0x800
  // -196608 - 40960 = -237568. Particle 0 starts a fraction above the floor and falls through, so
  // it is put back just above it and leaves upward at a third of the speed, 79189.
  const sFixed vy = -0x30000 - 20 * 0x800;
  EXPECT_EQ(gDust[0].position.y, gFloorHeight + 1);
  EXPECT_EQ(gDust[0].velocity.y, vy / -3);
  EXPECT_EQ(gDust[0].bounces, 1);
  auto sprites = gImmediate.Of(IM_SPRITE);
  // Not an exact count, since the walker may add its glow; the dust is drawn last.
  ASSERT_GE(sprites.size(), 2u);
  EXPECT_EQ(sprites.back().size, 0x3000);
  EXPECT_EQ(sprites.back().colour, 0xFFFF4080u);
  EXPECT_EQ(sprites.back().buffer, gDustBuffer);
  // Particle 0 at its third touch goes; the last one moves into its slot and
  // is moved in the same pass.
  gDust[0].bounces = 2;
  gDust[0].position.y = gFloorHeight + 1;
  gDust[0].velocity.y = -0x100000;
  // Copied before the draw, which overwrites slot 0 and moves the particle.
  const sDustParticle last = gDust[1];
  sDrawWalkers(192, 1, 140);
  EXPECT_EQ(gDustCount, 1);
  // 20 x 0x800 is 0.625 in 16.16, so x grows by 0x1000 x 0.625 = 2560. Both particles had 2
  // bounces, so it is x that shows which one now fills the slot.
  EXPECT_EQ(gDust[0].position.x, last.position.x + sFixMul(last.velocity.x, 20 * 0x800));
  EXPECT_EQ(gDust[0].bounces, 2);
}

TEST_F(WalkerDraw, FullDustStoreTakesNoMore)
{
  sWalker& w = gWalkers[192];
  gDustCount = MAX_DUST;
  sMoveWalkers(192, 1, 2400);
  sMoveWalkers(192, 1, 2600);
  // Makes sure the walker really advanced while the store was full.
  EXPECT_GE(w.phase, 0x14000);
  EXPECT_EQ(gDustCount, MAX_DUST);
}

}  // namespace
