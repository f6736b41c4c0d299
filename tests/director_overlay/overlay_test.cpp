// The tool's 3D overlay: the current spline as a red polyline of sampled
// path points, each key's axes, the selected key's in light yellow, and the
// orbit cross behind the view-drag mode.
#include "fake_immediate.h"
#include "tool_test.h"

namespace {

// Each test starts on the spline editor page with an empty recording, adds keys to spline 1 and
// reads back what DrawOverlay recorded.
class OverlayTest : public ToolTest {
 protected:
  void SetUp() override
  {
    ToolTest::SetUp();
    // The record is a global that outlives a test, so batches left by an earlier one would upset
    // the counts.
    gImmediate = sImmediateRecord();
    Open(PAGE_SPLINE_EDITOR);
  }
  // Positions are 16.16 fixed point: 0x200000 is drawn at 32. The tests call CollectKeys after
  // adding keys, before drawing.
  void AddKey(i32 time, i32 x, i32 y, i32 a)
  {
    d->scene->AddMarker(sNewKey(1, time, x, y, 0, a));
  }
};

TEST_F(OverlayTest, TwoKeysDrawSixteenSamplesAndTheirAxes)
{
  AddKey(0, 0, 0, 0);
  AddKey(5000, 0x1000000, 0x200000, 0x4000);
  d->CollectKeys();
  d->selectedRow = 1;
  d->DrawOverlay();
  ASSERT_EQ(gImmediate.batches.size(), 2u);
  const sImmediateBatch& path = gImmediate.batches[0];
  EXPECT_EQ(path.buffer, d->overlayBuffer);
  EXPECT_EQ(path.object, &gObjects[0]);
  ASSERT_EQ(path.vertices.size(), 16u);
  sPath expected;
  expected.Build(2, d->keyCache[1]);
  for (i32 j = 0; j < 16; j++) {
    // Sample times run from 0 to 4999, one short of the last key's 5000, in truncated steps: j = 1
    // gives 333, j = 15 gives 4999.
    expected.Evaluate(j * 4999 / 15);
    sMarker pose;
    expected.GetPose(pose);
    EXPECT_EQ(path.vertices[j].x, pose.x >> 16) << j;
    EXPECT_EQ(path.vertices[j].y, pose.y >> 16) << j;
    EXPECT_EQ(path.vertices[j].colour, 0xFFFF0000u);
    EXPECT_EQ(path.vertices[j].u, 0.0f);
  }
  ASSERT_EQ(path.lines.size(), 15u);
  EXPECT_EQ(path.lines[14], std::make_pair(14, 15));

  const sImmediateBatch& axes = gImmediate.batches[1];
  // Four vertices a key, its position and then the three axis ends, so key 1 starts at vertex 4.
  ASSERT_EQ(axes.vertices.size(), 8u);
  EXPECT_EQ(axes.vertices[0].colour, 0xFFFF8080u);
  EXPECT_EQ(axes.vertices[4].colour, 0xFFFFFF80u);   // the selected key
  EXPECT_EQ(axes.vertices[1].x, 512);                 // key 0's x axis, 512 world units
  EXPECT_EQ(axes.vertices[4].x, 256);
  sMatrix r;
  r.SetRotation(0x4000, 0, 0);
  // A matrix entry of 1.0 is 0x10000, and shifted right by 7 it gives the axis length of 512.
  EXPECT_EQ(axes.vertices[5].x, 256 + (r.m[0][0] >> 7));
  EXPECT_EQ(axes.vertices[5].z, r.m[0][2] >> 7);
  EXPECT_EQ(axes.vertices[7].y, 32 + (r.m[2][1] >> 7));
  ASSERT_EQ(axes.lines.size(), 6u);
  EXPECT_EQ(axes.lines[3], std::make_pair(4, 5));
  EXPECT_EQ(axes.lines[5], std::make_pair(4, 7));
}

TEST_F(OverlayTest, OneKeyDrawsEightSamplesAtTheOrigin)
{
  AddKey(700, 0x300000, 0, 0);
  d->CollectKeys();
  d->DrawOverlay();
  ASSERT_EQ(gImmediate.batches.size(), 2u);
  ASSERT_EQ(gImmediate.batches[0].vertices.size(), 8u);
  // The OR is zero just when all three coordinates are, although the key itself lies at x = 0x30.
  for (const sImmediateVertex& v : gImmediate.batches[0].vertices)
    EXPECT_EQ(v.x | v.y | v.z, 0);
  EXPECT_EQ(gImmediate.batches[1].vertices[0].x, 0x30);
  EXPECT_EQ(gImmediate.batches[1].vertices[0].colour, 0xFFFF8080u);   // nothing selected
}

TEST_F(OverlayTest, ManyKeysAndOtherPages)
{
  for (i32 k = 0; k < 32; k++)
    AddKey(100 * k, k << 20, 0, 0);
  d->CollectKeys();
  d->DrawOverlay();
  // Eight samples and four axis vertices a key: 32 * 8 = 256 and 32 * 4 = 128.
  EXPECT_EQ(gImmediate.batches[0].vertices.size(), 256u);
  EXPECT_EQ(gImmediate.batches[1].vertices.size(), 128u);
  gImmediate = sImmediateRecord();
  Open(PAGE_EVENT_TIMING);
  d->DrawOverlay();
  EXPECT_TRUE(gImmediate.batches.empty());
}

TEST_F(OverlayTest, OrbitCrossOnlyWithAViewDragMode)
{
  d->currentSpline = 9;   // no keys
  d->DrawOverlay();
  EXPECT_TRUE(gImmediate.batches.empty());
  d->viewDragMode = VDRAG_ORBIT;
  d->camMatrix.SetIdentity();
  d->camPosition[0] = 0x10000;
  d->DrawOverlay();
  ASSERT_EQ(gImmediate.batches.size(), 1u);
  // This refers into the record, so it must not be read once the record is replaced below.
  const sImmediateBatch& cross = gImmediate.batches[0];
  // The centre and two ends for each of three axes, 128 units out: x runs to 1 + 128 = 129.
  ASSERT_EQ(cross.vertices.size(), 7u);
  EXPECT_EQ(cross.vertices[0].z, 0x400);   // the orbit centre, 1024 units ahead
  EXPECT_EQ(cross.vertices[0].x, 1);
  EXPECT_EQ(cross.vertices[1].x, 129);
  EXPECT_EQ(cross.vertices[6].z, 0x400 - 128);
  EXPECT_EQ(cross.vertices[3].colour, 0xFFFFFF00u);
  EXPECT_EQ(cross.lines.size(), 6u);
  // Exactly 256.0 in 16.16, so the limit itself already hides the cross.
  d->orbitDistance = 0x1000000;   // not beyond 256.0
  gImmediate = sImmediateRecord();
  d->DrawOverlay();
  EXPECT_TRUE(gImmediate.batches.empty());
}

} // namespace
