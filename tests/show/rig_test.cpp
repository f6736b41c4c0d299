// The arm rig's records for a few parameter sets.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "scene/director.h"
#include "show/rig.h"
#include "tests/show/show_test.h"

namespace {

// Rebuilds the pose that sPoseCrane should write into object records 44 to 72 and compares it
// exactly. Each arm is followed link by link: Along turns a start point, an angle pair and a
// length into the link's end, which is then the start of the next link. The last test sends the
// parameters through gDirector and sAnimateCrane instead. Positions are 16.16 fixed point and a
// full turn is 0x10000.
const i32 kBaseX = 0xB816300, kBaseZ = i32(0xEE7BE100), kHeight = -0x11A95600;

void ExpectPosition(i32 record, i32 x, i32 y, i32 z)
{
  SCOPED_TRACE(record);
  EXPECT_EQ(gObjects[record].position[0], x);
  EXPECT_EQ(gObjects[record].position[1], y);
  EXPECT_EQ(gObjects[record].position[2], z);
}

void ExpectRotation(i32 record, i32 a, i32 b)
{
  SCOPED_TRACE(record);
  sMatrix m;
  m.SetRotation(a, b, 0);
  for (i32 r = 0; r < 3; r++)
    for (i32 c = 0; c < 3; c++)
      EXPECT_EQ(gObjects[record].rotation.m[r][c], m.m[r][c]) << r << "," << c;
}

// from + row r of SetRotation(a, b, 0) x distance.
sVector Along(const i32* from, i32 a, i32 b, i32 r, sFixed distance)
{
  sMatrix m;
  // With both angles zero the rows are the plain axes, so row 2 moves the point along z only and
  // row 1 along y only.
  m.SetRotation(a, b, 0);
  return {from[0] + sFixMul(m.m[r][0], distance), from[1] + sFixMul(m.m[r][1], distance),
          from[2] + sFixMul(m.m[r][2], distance)};
}

class Rig : public testing::Test {
protected:
  void SetUp() override { sTestResetShow(); }
};

TEST_F(Rig, PosesEveryRecordFromTheParameters)
{
  const i32 sets[][RIG_PARAMS] = {
    {0, 0, 0, 0, 0, 0, 0, 0},
    {0x10000, 0x4000, 0x2000, 0x8000, 0x1000, 0x4000, 0x2000, 0x10000},
    {-0x8000, 0xC000, -0x3000, 0x10000, 0x9000, -0x2000, 0x6000, -0x4000},
  };
  for (const i32* p : sets) {
    SCOPED_TRACE(p[1]);
    // A marker set again before each pose, so that a write to this y by any of the parameter sets
    // shows.
    gObjects[71].position[1] = 77;
    sPoseCrane(p);
    const i32 y0 = 1036 * p[7] + kHeight;
    const i32 base[3] = {kBaseX, y0, kBaseZ};
    const i32 hub[3] = {kBaseX, y0 + 0x266700, kBaseZ};
    ExpectPosition(69, kBaseX, y0, kBaseZ);
    ExpectPosition(70, kBaseX, y0, kBaseZ);
    ExpectRotation(70, p[1], 0);
    EXPECT_EQ(gObjects[71].position[0], p[0] << 7);
    EXPECT_EQ(gObjects[71].position[1], 77);   // only x of the sliding pair
    EXPECT_EQ(gObjects[72].position[0], (-p[0]) << 7);
    for (i32 k = 0; k < 5; k++) {
      SCOPED_TRACE(k);
      // The arms stand a fifth of a turn apart: k = 1 gives 13107, k = 4 gives 52428. Records 44
      // to 53 add p[1] and 54 to 68 add p[4], so the two groups turn independently.
      const i32 t = k * 0x10000 / 5;
      const i32 a = t + p[1], b = t + p[4];
      sVector upper = Along(hub, a, 0, 2, -0x4A2500);
      ExpectPosition(44 + k, upper.x, upper.y, upper.z);
      ExpectRotation(44 + k, a, p[2] / 4);
      sVector lower = Along(&upper.x, a, p[2] / 4, 1, 0xF08B00);
      ExpectPosition(49 + k, lower.x, lower.y, lower.z);
      // At p[3] = 0 this adds half a turn, at 0x10000 nothing. The second set gives 0x800 + 0x4000
      // = 0x4800.
      ExpectRotation(49 + k, a, p[2] / 4 + (0x10000 - p[3]) / 2);
      ExpectPosition(54 + k, kBaseX, y0, kBaseZ);
      ExpectRotation(54 + k, b, 0);
      sVector middle = Along(base, b, 0, 2, -0x6CE000);
      // Added to the world's y after the rotation, and before the last link is measured from this
      // point.
      middle.y += 0x43700;
      ExpectPosition(59 + k, middle.x, middle.y, middle.z);
      ExpectRotation(59 + k, b, p[5] / 2);
      sVector last = Along(&middle.x, b, p[5] / 2, 1, 0xAAD400);
      ExpectPosition(64 + k, last.x, last.y, last.z);
      ExpectRotation(64 + k, b, p[5] / 2 - p[6] / 2);
    }
  }
}

TEST_F(Rig, RestPoseAndItsEdges)
{
  i32 p[RIG_PARAMS] = {};
  sPoseCrane(p);
  // Arm 0 of set A starts 74.145 units behind the hub along its forward axis.
  ExpectPosition(44, kBaseX, kHeight + 0x266700, kBaseZ - 0x4A2500);
  ExpectPosition(49, kBaseX, kHeight + 0x266700 + 0xF08B00, kBaseZ - 0x4A2500);
  i32 rest[MAX_OBJECTS][3];
  for (i32 r = RIG_FIRST; r <= RIG_LAST; r++)
    for (i32 c = 0; c < 3; c++)
      rest[r][c] = gObjects[r].position[c];
  p[7] = 0x10000;   // raises all but the sliding pair by 1036 units
  p[0] = 0x10000;   // slides the pair 128 units apart each way
  sPoseCrane(p);
  // Stops at 70 because the sliding pair moves in x and takes no height.
  for (i32 r = RIG_FIRST; r <= 70; r++) {
    EXPECT_EQ(gObjects[r].position[1] - rest[r][1], 1036 << 16) << r;
    EXPECT_EQ(gObjects[r].position[0], rest[r][0]) << r;
  }
  EXPECT_EQ(gObjects[71].position[0], 128 << 16);
  EXPECT_EQ(gObjects[72].position[0], -128 << 16);
}

TEST_F(Rig, AnimateCraneReadsTheDirectorsParameters)
{
  gDirector = new sDirector;
  for (i32 k = 0; k < 16; k++)
    gDirector->animationParams[k] = 0;
  gDirector->animationParams[0] = 0x8000;
  gDirector->animationParams[7] = 0x10000;
  sAnimateCrane();
  EXPECT_EQ(gObjects[71].position[0], 64 << 16);
  EXPECT_EQ(gObjects[69].position[1], 1036 * 0x10000 + kHeight);
  // gDirector outlives the test, so it must not keep pointing at the deleted object.
  delete gDirector;
  gDirector = nullptr;
}

}  // namespace
