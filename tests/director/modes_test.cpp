// The frame: the mode clocks, the camera written to view 0 with zoom and
// shake, the layout of the 3D view and the commands that change modes.
#include "director_test.h"

#include <cstring>

namespace {

using ::testing::ElementsAre;

// Runs whole frames through Update and Layout and checks the timelines, the scene's time and what
// reaches view 0. At sets the fake library's clock, from which Update takes the song time. Most
// tests write mode, modeStart and the timeline fields directly, so these must agree with each
// other before Update is called. SetUp empties the recorded calls after the panes are made,
// leaving those of the test itself.
class ModesTest : public DirectorTest {
 protected:
  void SetUp() override
  {
    DirectorTest::SetUp();
    d = MakeDirector();
    d->CreatePanes();
    gFakeVok.calls.clear();
  }
  void At(i32 ms) { gFakeVok.ticks = sTicksAt(ms); }

  sDirector* d = nullptr;
};

TEST_F(ModesTest, PlayAndRecordFollowTheSongCutToTheLength)
{
  for (sDirectorMode mode : {MODE_PLAY, MODE_RECORD}) {
    SCOPED_TRACE(mode);
    d->mode = mode;
    d->page = 0x4000000;
    d->activeTimeline = &d->eventTimeline;
    d->scene->AddEvent(sNewEvent(EVENT_SET_FOCUS, 0, 0, 3, 100, 1000));
    At(1234);
    d->Update();
    EXPECT_EQ(d->eventTimeline.time, 1234);
    EXPECT_EQ(d->scene->time, 1234);
    EXPECT_EQ(d->scene->focus, 3);   // events fire
    // A timeline drag holds the time where the drag put it.
    d->timelineDrag = 3;
    d->eventTimeline.time = 500;
    At(2000);
    d->Update();
    EXPECT_EQ(d->eventTimeline.time, 500);
    d->timelineDrag = 0;
    // 800 seconds lie past the end, so the time is held at 720000 ms.
    At(800000);
    d->Update();
    EXPECT_EQ(d->eventTimeline.time, 720000);
    // Both modes run on one director, so the tracks are cleared before the next pass.
    d->scene->ResetTracks();
  }
}

TEST_F(ModesTest, SplinePreviewRunsItsOwnClock)
{
  d->mode = MODE_SPLINE_PREVIEW;
  d->page = 0x2000000;
  d->activeTimeline = &d->splineTimeline;
  d->splineTimeline.time = 300;
  At(10000);
  d->modeStart = 10000;
  At(10040);
  d->Update();
  // 300 plus the 40 ms since modeStart. modeStart then moves up to the clock, so the next frame
  // adds only its own share.
  EXPECT_EQ(d->splineTimeline.time, 340);
  EXPECT_EQ(d->modeStart, 10040);
  EXPECT_EQ(d->scene->time, 340);
  d->timelineDrag = 3;
  At(10100);
  d->Update();
  EXPECT_EQ(d->splineTimeline.time, 340);
  EXPECT_EQ(d->modeStart, 10100);   // the clock moves on under a drag
  d->timelineDrag = 0;
  At(50000);
  d->Update();
  // 340 + (50000 - 10100) = 40240, cut to the spline timeline's 30000.
  EXPECT_EQ(d->splineTimeline.time, 30000);
}

TEST_F(ModesTest, EventPreviewPlaysFromItsStart)
{
  d->mode = MODE_EVENT_PREVIEW;
  d->modeStart = 4000;
  At(4250);
  d->Update();
  EXPECT_EQ(d->scene->time, 250);
  d->mode = MODE_IDLE;
  At(9000);
  d->Update();
  // Idle leaves the scene's time alone although the clock has moved on.
  EXPECT_EQ(d->scene->time, 250);
}

TEST_F(ModesTest, CameraGoesToViewZeroWithTheReciprocalZoom)
{
  // The view gets 2^32 / zoom, so 0x20000 gives 0x8000. The blend first draws the zoom toward 256:
  // half way from 0x10000 is 0x7F80 + 0x100 = 0x8080. Zooms under 256 count as 256, which also
  // keeps the divisor above zero.
  struct Case {
    i32 zoom, blend, viewZoom;
  } cases[] = {
      {0x10000, 0, 0x10000},
      {0x10000, 0x10000, 0x1000000},
      {0x20000, 0, 0x8000},
      {0x10000, 0x8000, i32((u64(1) << 32) / u64(sFixMul(0xFF00, 0x8000) + 256))},
      {100, 0, 0x1000000},   // below 1/256
      {-5, 0, 0x1000000},
  };
  for (const Case& c : cases) {
    d->zoom = c.zoom;
    d->zoomBlend = c.blend;
    d->Update();
    EXPECT_EQ(gViews[0].zoom, c.viewZoom) << c.zoom << " " << c.blend;
  }
  d->camPosition[0] = 5;
  d->camPosition[2] = -7;
  d->camMatrix.SetRotation(0x1000, 0x2000, 0x3000);
  // The comparison below spans the whole struct, so this member must be copied too.
  d->camMatrix.spare = 0x55;
  d->Update();
  EXPECT_EQ(gViews[0].camPosition[0], 5);
  EXPECT_EQ(gViews[0].camPosition[2], -7);
  EXPECT_EQ(0, std::memcmp(&gViews[0].camMatrix, &d->camMatrix, sizeof(sMatrix)));
}

TEST_F(ModesTest, ShakeMovesAndTurnsTheViewByTheSongTime)
{
  d->camPosition[0] = 0x10000;
  d->shakeAmount = 3;
  At(777);
  i32 t = 777;
  d->Update();
  EXPECT_EQ(gViews[0].camPosition[0], 0x10000 + (sSin(1200 * t) + sSin(1100 * t)) * 3);
  EXPECT_EQ(gViews[0].camPosition[1], (sSin(1400 * t) + sSin(1300 * t)) * 3);
  EXPECT_EQ(gViews[0].camPosition[2], (sSin(1600 * t) + sSin(1500 * t)) * 3);
  EXPECT_EQ(0, std::memcmp(gViews[0].camMatrix.m, d->camMatrix.m, sizeof d->camMatrix.m));

  d->shakeAmount = 0;
  d->shakeRotY = 0x100;
  d->Update();
  sMatrix r, m;
  r.SetRotation(0, sFixMul(sSin(1400 * t) + sSin(1300 * t), 0x100), 0);
  // Matrix products do not commute: the camera's matrix is the left factor and the shake the right
  // one.
  m.SetProduct(d->camMatrix, r);
  EXPECT_EQ(0, std::memcmp(gViews[0].camMatrix.m, m.m, sizeof m.m));
  EXPECT_EQ(gViews[0].camPosition[0], 0x10000);
}

TEST_F(ModesTest, LayoutLetterboxesTheFullScreenView)
{
  // For 1366 x 768, 768 * 16 / 10 gives 1228 columns, and (1366 - 1228) / 2 = 69 is the left edge.
  // The windowed rows leave 160 columns and 174 lines to the panes.
  struct Case {
    i32 w, h;
    u8 full;
    sRect view;
  } cases[] = {
      // Full screen: the largest 16:10 rectangle, centred; 400 lines or fewer whole.
      {640, 480, 1, {0, 40, 640, 440}},
      {800, 600, 1, {0, 50, 800, 550}},
      {1024, 768, 1, {0, 64, 1024, 704}},
      {1920, 1080, 1, {96, 0, 1824, 1080}},
      {1920, 1200, 1, {0, 0, 1920, 1200}},
      {3840, 2160, 1, {192, 0, 3648, 2160}},
      {1366, 768, 1, {69, 0, 1297, 768}},
      {640, 400, 1, {0, 0, 640, 400}},
      {1920, 400, 1, {0, 0, 1920, 400}},
      {320, 240, 1, {0, 0, 320, 240}},
      {640, 480, 0, {0, 12, 480, 318}},
      {800, 600, 0, {0, 12, 640, 438}},
  };
  for (const Case& c : cases) {
    gRenderWidth = c.w;
    gRenderHeight = c.h;
    d->fullScreenLayout = c.full;
    d->Layout();
    const sView& v = gViews[0];
    EXPECT_EQ(v.x0, c.view.left);
    EXPECT_EQ(v.y0, c.view.top);
    EXPECT_EQ(v.x1, c.view.right);
    EXPECT_EQ(v.y1, c.view.bottom) << c.w << "x" << c.h;
    for (i32 i = 0; i < 5; i++)
      EXPECT_EQ(gOverlays[i].visible, c.full ? 0 : 1);
  }
}

TEST_F(ModesTest, StopSilencesTheSongAndEndsTheVisibilityModes)
{
  d->mode = MODE_PLAY_VISIBILITY;
  gEngine.visibilityRender = gEngine.visibilityCull = 1;
  EXPECT_EQ(d->DoCommand(ID_STOP, 1), 1u);
  EXPECT_EQ(d->mode, MODE_IDLE);
  EXPECT_EQ(gEngine.visibilityRender, 0);
  EXPECT_EQ(gEngine.visibilityCull, 0);
  // Stopping sets the volume to 0 and makes no other recorded call, so vokStop is not among them.
  EXPECT_THAT(gFakeVok.calls, ElementsAre("vokSetVar __vokcvol 0"));
  // Unknown ids do nothing and keep the toggle.
  EXPECT_EQ(d->DoCommand(0x4000099, 0), 0u);
  EXPECT_EQ(d->DoCommand(0x12345678, 1), 1u);
}

} // namespace
