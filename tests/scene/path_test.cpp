// Hermite paths through markers: padded keys, unwrapped angles, clamping,
// segment memory and the limited tangents.
#include "scene_helpers.h"

#include <vector>

namespace {

using ::testing::ExitedWithCode;

class PathTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { sInitMath(); }
  void TearDown() override
  {
    for (sMarker* m : markers)
      delete m;
  }
  sMarker* Key(i32 time, sFixed x, i32 a = 0)
  {
    markers.push_back(NewMarker(0, time, x, a));
    return markers.back();
  }
  void Build() { path.Build(i32(markers.size()), markers.data()); }
  sMarker Pose(i32 time)
  {
    path.Evaluate(time);
    sMarker pose;
    pose.Clear();
    path.GetPose(pose);
    return pose;
  }

  std::vector<sMarker*> markers;
  sPath path;
};

TEST_F(PathTest, KeysArePaddedAtBothEnds)
{
  Key(100, 1);
  Key(200, 2);
  Key(300, 3);
  Build();
  ASSERT_EQ(path.keyCount, 9);
  const i32 expected[9] = {1, 1, 1, 1, 2, 3, 3, 3, 3};
  for (i32 i = 0; i < 9; i++)
    EXPECT_EQ(path.keys[i].value[0], expected[i]) << "key " << i;
  EXPECT_EQ(path.spline->count, 8);
  EXPECT_EQ(path.GetDuration(), 300);
}

// Both tangents of a two-marker path are the chord: it moves linearly.
TEST_F(PathTest, TwoMarkersMoveLinearly)
{
  sMarker* a = Key(0, 0);
  sMarker* b = Key(1024, 1024 << 16);
  a->y = 0x100000;
  b->y = -0x100000;
  b->zoom = 0x30000;
  b->c = 0x2000;
  Build();
  for (i32 ch = 0; ch < SPLINE_CHANNELS; ch++) {
    EXPECT_EQ(path.keys[3].coef[ch * 4 + 2], 0) << "channel " << ch;
    EXPECT_EQ(path.keys[3].coef[ch * 4 + 3], 0) << "channel " << ch;
  }
  for (i32 t = 0; t <= 1024; t += 64) {
    sMarker p = Pose(t);
    EXPECT_EQ(p.x, t << 16);
    EXPECT_EQ(p.y, 0x100000 - t * (0x200000 / 1024));
    EXPECT_EQ(p.zoom, 0x10000 + t * (0x20000 / 1024));
    EXPECT_EQ(p.c, t * 0x2000 / 1024);
  }
}

// Every marker is met exactly; before the first and after the last the
// path holds the end markers.
TEST_F(PathTest, PassesThroughEveryMarkerAndClamps)
{
  const i32 times[] = {200, 300, 1000, 1200, 1900};
  const sFixed xs[] = {5 << 16, -3 << 16, 40 << 16, 41 << 16, 0};
  for (i32 i = 0; i < 5; i++) {
    sMarker* m = Key(times[i], xs[i], i * 0x3000);
    m->zoom = 0x10000 + i * 0x1000;
  }
  Build();
  for (i32 i = 0; i < 5; i++) {
    sMarker p = Pose(times[i]);
    EXPECT_EQ(p.x, xs[i]) << "marker " << i;
    EXPECT_EQ(p.a, i * 0x3000) << "marker " << i;
    EXPECT_EQ(p.zoom, 0x10000 + i * 0x1000) << "marker " << i;
  }
  for (i32 t : {-50, 0, 199}) {
    EXPECT_EQ(Pose(t).x, xs[0]) << "at " << t;
    EXPECT_EQ(path.spline->time, t < 0 ? 0 : t);
  }
  EXPECT_EQ(Pose(5000).x, xs[4]);
  EXPECT_EQ(path.spline->time, 1900);   // clamped to the last key
}

// Markers of equal time make a segment of zero length: the path jumps.
TEST_F(PathTest, EqualTimesJump)
{
  Key(0, 0);
  Key(500, 10 << 16);
  Key(500, 20 << 16);
  Key(1000, 30 << 16);
  Build();
  EXPECT_NEAR(Pose(499).x, 10 << 16, 0x2000);
  EXPECT_EQ(Pose(500).x, 20 << 16);
  EXPECT_GT(Pose(750).x, 20 << 16);
}

// Angles turn the short way, across the full turn.
TEST_F(PathTest, AnglesAreUnwrapped)
{
  struct Case {
    i32 first, second, unwrapped;
  };
  const Case cases[] = {
    {0xF000, 0x1000, 0x11000},
    {0x1000, 0xF000, -0x1000},
    {0, 0x35000, 0x5000},
    {0x8000, 0, 0x0},            // exactly half a turn stays
    {0, -0x28000, -0x8000},      // stops at the lower bound
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " to " + std::to_string(c.second));
    TearDown();
    markers.clear();
    Key(0, 0, c.first);
    Key(1000, 0, c.second);
    Build();
    EXPECT_EQ(path.keys[4].value[3], c.unwrapped);
    EXPECT_EQ(Pose(1000).a, c.unwrapped);
    EXPECT_EQ(Pose(500).a, (c.first + c.unwrapped) / 2);
  }
}

// Angles a whole range apart still unwrap in one step and keep the angle.
TEST_F(PathTest, ExtremeAnglesUnwrap)
{
  Key(0, 0, 0x7fffffff);
  Key(1000, 0, i32(0x80000000));
  Key(2000, 0, 0x12345678);
  Build();
  EXPECT_EQ(path.keys[4].value[3] & 0xffff, 0x0000);
  EXPECT_EQ(path.keys[5].value[3] & 0xffff, 0x5678);
  for (i32 i = 4; i < 6; i++) {
    i64 step = i64(path.keys[i].value[3]) - path.keys[i - 1].value[3];
    if (step < -0x80000000LL || step > 0x7fffffffLL)
      continue;   // wrapped past the 32-bit range
    EXPECT_LE(std::abs(step), 0x8000) << "key " << i;
  }
}

// Forward, each call starts from the remembered segment; going back
// restarts from segment 1 and gives the same values.
TEST_F(PathTest, SegmentMemoryForwardAndBack)
{
  for (i32 i = 0; i < 5; i++)
    Key(i * 100, (i * i) << 16);
  Build();
  i32 last = 1;
  for (i32 t = 0; t <= 400; t += 10) {
    path.Evaluate(t);
    EXPECT_GE(path.spline->segment, last);
    last = path.spline->segment;
  }
  EXPECT_EQ(path.spline->segment, 7);   // the last marker's zero-length segment
  path.Evaluate(250);
  EXPECT_EQ(path.spline->segment, 5);   // marker 2 to marker 3
  sFixed forward = path.spline->value[0];
  path.Evaluate(50);
  EXPECT_EQ(path.spline->segment, 3);

  sPath fresh;
  fresh.Build(i32(markers.size()), markers.data());
  fresh.Evaluate(250);
  EXPECT_EQ(fresh.spline->value[0], forward);
  fresh.Evaluate(50);
  EXPECT_EQ(fresh.spline->value[0], path.spline->value[0]);
}

TEST_F(PathTest, OneMarkerLeavesNoSpline)
{
  sMarker* m = Key(300, 5 << 16);
  m->y = 9;
  Build();
  EXPECT_EQ(path.spline, nullptr);
  EXPECT_EQ(path.pose.y, 9);
  EXPECT_EQ(path.GetDuration(), 0);
  sMarker out;
  out.Clear();
  out.spline = 7;
  out.x = 1;
  path.Evaluate(100);
  path.GetPose(out);
  EXPECT_EQ(out.spline, 0);
  EXPECT_EQ(out.x, 0);

  path.Build(0, nullptr);
  EXPECT_EQ(path.spline, nullptr);
  EXPECT_EQ(path.pose.y, 0);
}

// With a spline, only the pose fields are written.
TEST_F(PathTest, GetPoseLeavesTheOtherFields)
{
  Key(0, 1 << 16);
  Key(100, 2 << 16);
  Build();
  path.Evaluate(0);
  sMarker out;
  out.Clear();
  out.spline = 7;
  out.time = 55;
  out.visibility = 3;
  path.GetPose(out);
  EXPECT_EQ(out.x, 1 << 16);
  EXPECT_EQ(out.zoom, 0x10000);
  EXPECT_EQ(out.spline, 7);
  EXPECT_EQ(out.time, 55);
  EXPECT_EQ(out.visibility, 3u);
}

TEST_F(PathTest, EmptySplineDoesNotEvaluate)
{
  sSpline s;
  s.Clear();
  EXPECT_FALSE(s.Evaluate(100));
}

TEST_F(PathTest, DecreasingKeyTimesAreAssertions)
{
  EXPECT_EXIT(
    {
      Key(500, 0);
      Key(100, 0);
      Build();
    },
    ExitedWithCode(1), AssertText(1578));
  struct Case {
    i32 times[5];
    int line;
  };
  const Case cases[] = {
    {{100, 50, 200, 300, 400}, 1576},
    {{0, 100, 50, 300, 400}, 1577},
    {{0, 100, 200, 150, 400}, 1578},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
      {
        sSplineKey keys[5] = {};
        for (i32 i = 0; i < 5; i++)
          keys[i].time = c.times[i];
        sSpline s;
        s.Clear();
        s.Prepare(keys, 5);
      },
      ExitedWithCode(1), AssertText(c.line));
  }
}

// A neighbouring interval 32,768 times the segment or longer would overflow
// the 16.16 ratio. The tangent is limited instead: it keeps its sign and
// stays between the exact tangent and the flattest 16.16 can give.
TEST_F(PathTest, LongNeighbourIntervalsLimitTheTangent)
{
  const sFixed far = 0x40000000;
  struct Case {
    const char* what;
    i32 times[3];
    sFixed xs[3];
    i32 key;          // the segment's first key
    bool incoming;    // the tangent at its start (else at its end)
  };
  const Case cases[] = {
    {"next interval long", {0, 10, 400000}, {0, 0x10000, far}, 3, false},
    {"previous interval long", {0, 400000, 400010}, {-far, 0, 0x10000}, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    markers.clear();
    for (i32 i = 0; i < 3; i++)
      Key(c.times[i], c.xs[i]);
    Build();
    const sSplineKey* k = path.keys + c.key;
    i32 p1 = k[0].value[0], p2 = k[1].value[0];
    i32 c1 = k[0].coef[1], c2 = k[0].coef[2];
    i64 tangent = c.incoming ? c1 : 3 * i64(p2 - p1) - 2 * i64(c1) - c2;
    // Exact: the far chord scaled by segment / (segment + far interval).
    double exact = double(far) * 10.0 / 400010.0;
    EXPECT_GT(tangent, 0);
    EXPECT_GE(double(tangent), exact - 1.0);
    EXPECT_LE(tangent, i64(far) / 32768 + 1);
    // The path stays near the chord between the two keys.
    for (i32 t = c.times[c.key - 3]; t <= c.times[c.key - 2]; t++)
      EXPECT_NEAR(Pose(t).x, p1 + (p2 - p1) * double(t - c.times[c.key - 3]) / 10.0, 0x3000) << "at " << t;
  }
}

}  // namespace
