// The tracks at one time: start splines and their ties, fades with easing,
// the special effects, animation parameters and focus; events whose targets
// lie outside their tables.
#include "director_test.h"

#include <cstring>

namespace {

// Puts hand-built splines and events into a director's scene, calls Evaluate at chosen times and
// checks what the tracks did to the camera, the objects and the engine's effect fields. SetUp
// makes the director and then clears the log, so Refusals counts lines from the test itself.
// Expected poses are mostly read back from the track's own path through Pose, so those tests check
// how a pose is applied and not how it is interpolated. Times given to Evaluate normally rise,
// because going back replays the events from 0.
class EvaluateTest : public DirectorTest {
 protected:
  void SetUp() override
  {
    DirectorTest::SetUp();
    d = MakeDirector();
    sResetLog();
  }
  // A spline of two keys, x from x0 to x1 over 0 ... 1000 ms.
  void Spline(i32 spline, sFixed x0, sFixed x1, i32 a0 = 0, i32 a1 = 0)
  {
    // The channels get differing values, so a swapped axis or angle shows in a comparison. Zoom
    // runs from 1.0 to 2.0 in 16.16 fixed point.
    d->scene->AddMarker(sNewKey(spline, 0, x0, 0x20000, 0x30000, a0, 0x100, 0x200, 0x10000));
    d->scene->AddMarker(sNewKey(spline, 1000, x1, 0x40000, 0x50000, a1, 0x300, 0x400, 0x20000));
  }
  // Returns the pointer the scene now holds, so a test can fire the same event by hand.
  sEvent* Add(sEvent* e)
  {
    d->scene->AddEvent(e);
    return e;
  }
  // The track must already have a path, so call this after an Evaluate that started a spline on
  // it.
  sMarker Pose(i32 track)
  {
    sMarker pose;
    d->scene->tracks[track].path->GetPose(pose);
    return pose;
  }
  i32 Refusals(const std::string& what) { return i32(sLogLines(what).size()); }

  sDirector* d = nullptr;
};

TEST_F(EvaluateTest, StartSplineMovesTheCameraAndObjects)
{
  Spline(1, 0, 0x1000000, 0x1000, 0x3000);
  Spline(2, 0x500000, 0x600000);
  // Frame 0 means the camera; another frame is the index of the object to move, here 9 on the next
  // line.
  Add(sNewEvent(EVENT_START_SPLINE, 0, 1, 0, 0, 1000));
  Add(sNewEvent(EVENT_START_SPLINE, 1, 2, 9, 0, 1000));
  d->Evaluate(400, true);
  sMarker cam = Pose(0), obj = Pose(1);
  EXPECT_EQ(d->camPosition[0], cam.x);
  EXPECT_EQ(d->camPosition[1], cam.y);
  EXPECT_EQ(d->camPosition[2], cam.z);
  EXPECT_EQ(d->yaw, cam.a);
  EXPECT_EQ(d->pitch, cam.b);
  EXPECT_EQ(d->roll, cam.c);
  EXPECT_EQ(d->zoom, cam.zoom);
  // The expected matrix is rebuilt from the pose's angles. Only the m array is compared, since
  // sMatrix has a further member.
  sMatrix m;
  m.SetRotation(cam.a, cam.b, cam.c);
  EXPECT_EQ(0, std::memcmp(d->camMatrix.m, m.m, sizeof m.m));
  EXPECT_EQ(gObjects[9].position[0], obj.x);
  EXPECT_EQ(gObjects[9].position[2], obj.z);
  m.SetRotation(obj.a, obj.b, obj.c);
  EXPECT_EQ(0, std::memcmp(gObjects[9].rotation.m, m.m, sizeof m.m));
  // The visible bits follow the mask of the spline started last.
  EXPECT_EQ(d->scene->visibility, 0u);
}

TEST_F(EvaluateTest, LaterTrackWinsATieAndTheLaterStartWins)
{
  // Both keys of a spline share one x, so the camera's x tells which spline won at any time.
  Spline(1, 0x100000, 0x100000);
  Spline(2, 0x200000, 0x200000);
  Add(sNewEvent(EVENT_START_SPLINE, 3, 2, 0, 0, 1000));
  Add(sNewEvent(EVENT_START_SPLINE, 5, 1, 0, 0, 1000));
  d->Evaluate(100, true);
  EXPECT_EQ(d->camPosition[0], 0x100000);   // track 5
  Add(sNewEvent(EVENT_START_SPLINE, 3, 2, 0, 200, 1000));
  d->Evaluate(300, true);
  EXPECT_EQ(d->camPosition[0], 0x200000);   // track 3 started later
}

TEST_F(EvaluateTest, NegativeStartIsNotApplied)
{
  Spline(1, 0x100000, 0x100000);
  d->scene->ApplyEvent(*Add(sNewEvent(EVENT_START_SPLINE, 0, 1, 0, -500, 1000)));
  // Moved beyond 100 so that Evaluate does not fire it a second time with a start that would
  // count.
  d->scene->events[0]->time = 5000;   // fired by hand above
  d->Evaluate(100, false);
  EXPECT_EQ(d->camPosition[0], 0);
  EXPECT_EQ(d->zoom, 0x10000);
}

TEST_F(EvaluateTest, SplinesOfFewerThanTwoKeysMoveNothing)
{
  Spline(1, 0, 0x1000000);
  // A lone key: if it were applied, the camera's x would jump to 0x7000000.
  d->scene->AddMarker(sNewKey(3, 0, 0x7000000));
  Add(sNewEvent(EVENT_START_SPLINE, 0, 1, 0, 0, 1000));
  d->Evaluate(200, true);
  i32 x = d->camPosition[0];
  EXPECT_GT(x, 0);
  // The track keeps the path of spline 1 after its number changes to a
  // one-key spline; it moves the camera no further.
  Add(sNewEvent(EVENT_CHANGE_NR, 0, 3, 0, 300, 1000));
  d->Evaluate(600, true);
  ASSERT_NE(d->scene->tracks[0].path, nullptr);
  EXPECT_EQ(d->scene->tracks[0].nr, 3);
  EXPECT_EQ(d->camPosition[0], x);
  // An object on a spline without keys stays where it is.
  gObjects[4].position[0] = 77;
  Add(sNewEvent(EVENT_START_SPLINE, 1, 9, 4, 700, 1000));
  d->Evaluate(800, true);
  EXPECT_EQ(gObjects[4].position[0], 77);
}

TEST_F(EvaluateTest, TargetsOutsideTheirTablesAreSkippedWithOneLineEach)
{
  Spline(1, 0x100000, 0x100000);
  Add(sNewEvent(EVENT_START_SPLINE, 0, 1, 300, 0, 1000));
  Add(sNewEvent(EVENT_SPECIAL_FX, 1, FX_LINES, 5000, 0, 1000));
  Add(sNewEvent(EVENT_ANIMATION, 2, 16, 0, 0, 1000));
  Add(sNewEvent(EVENT_SET_FOCUS, 3, 0, 1024, 0, 1000));
  // The events stay live through all nine steps, so a count of 1 means a refusal is logged per
  // firing and not per frame.
  for (i32 t = 100; t <= 900; t += 100)
    d->Evaluate(t, true);
  EXPECT_EQ(Refusals("start-spline target 300"), 1);
  EXPECT_EQ(Refusals("line object 5000"), 1);
  EXPECT_EQ(Refusals("animation number 16"), 1);
  EXPECT_EQ(Refusals("focus 1024"), 1);
  // Spline 1 has x = 0x100000, so 0 shows that the refused target did not fall back to the camera.
  EXPECT_EQ(d->camPosition[0], 0);
  // The same event again is a new event: one more line.
  Add(sNewEvent(EVENT_START_SPLINE, 0, 1, 300, 950, 1000));
  d->Evaluate(990, true);
  EXPECT_EQ(Refusals("start-spline target 300"), 2);
}

// v = 0x8000: half way through a ramp of frame 0.
TEST_F(EvaluateTest, FadeTakesAlphaTimesValue)
{
  Add(sNewEvent(EVENT_SPECIAL_FX, 2, FX_FADE, 0, 0, 1000, FUNC_RAMPUP, 0x80112233));
  d->Evaluate(500, true);
  ASSERT_EQ(d->scene->tracks[2].value, 0x8000);
  // Only the top byte is scaled: 0x80 * 0x8000 >> 16 = 0x40, and 112233 stays as it is.
  EXPECT_EQ(gEngine.fadeColor, 0x40112233u);
  d->Evaluate(1000, true);   // v = 1.0: the colour as given
  EXPECT_EQ(gEngine.fadeColor, 0x80112233u);
}

TEST_F(EvaluateTest, ShakeZoomLinesAndPostEffects)
{
  Add(sNewEvent(EVENT_SPECIAL_FX, 0, FX_SHAKE, 0, 0, 1000, FUNC_RAMPUP, 0x40102030));
  Add(sNewEvent(EVENT_SPECIAL_FX, 1, FX_ZOOM, 0, 0, 1000));
  Add(sNewEvent(EVENT_SPECIAL_FX, 2, FX_LINES, 7, 0, 1000, FUNC_RAMPUP, 0x12C08040));
  Add(sNewEvent(EVENT_SPECIAL_FX, 3, 3, 0, 0, 1000, FUNC_RAMPUP, 0xFF00FF00));
  d->Evaluate(500, true);
  // The colour carries four amounts. The top byte is shifted by 16, giving 0x20; the other three
  // by 12, which makes them 16 times larger, so 0x10 gives 0x80.
  EXPECT_EQ(d->shakeAmount, 0x40 * 0x8000 >> 16);
  EXPECT_EQ(d->shakeRotX, 0x10 * 0x8000 >> 12);
  EXPECT_EQ(d->shakeRotY, 0x20 * 0x8000 >> 12);
  EXPECT_EQ(d->shakeRotZ, 0x30 * 0x8000 >> 12);
  EXPECT_EQ(d->zoomBlend, 0x8000);
  u32 v = u32(d->scene->tracks[2].value);   // frame 7 attenuates it
  EXPECT_LT(v, 0x8000u);
  EXPECT_TRUE(gObjects[7].flags & OBJ_LINES);
  // The three low channels are each scaled by the track's value, while the top byte 0x12 passes
  // through unscaled.
  EXPECT_EQ(gEngine.lineColor, 0x12000000u | ((0xC0 * v >> 16) & 0xFF) << 16 | ((0x80 * v >> 16) & 0xFF) << 8 |
                                   ((0x40 * v >> 16) & 0xFF));
  EXPECT_EQ(gEngine.postKind, 3);
  EXPECT_EQ(gEngine.postColor, 0xFF00FF00u);
  EXPECT_EQ(gEngine.postAmount, 0x8000);
  // At value 0 the lines go off and no post effect is set.
  d->Evaluate(1000, true);
  // The zeros are written by hand, together with FUNC_OFF, instead of being reached by a ramp.
  d->scene->tracks[2].value = 0;
  d->scene->tracks[3].value = 0;
  d->scene->time = -1;
  d->scene->tracks[2].func = d->scene->tracks[3].func = FUNC_OFF;
  d->Evaluate(1001, false);
  EXPECT_FALSE(gObjects[7].flags & OBJ_LINES);
  EXPECT_EQ(gEngine.postKind, 0);
}

TEST_F(EvaluateTest, TextTriggersOnceAndAgainAfterAReplay)
{
  Add(sNewEvent(EVENT_SPECIAL_FX, 4, FX_TEXT, 0, 100, 2500, FUNC_RAMPUP, 0x05000000));
  d->Evaluate(200, true);
  EXPECT_EQ(gTextSlots[1].line, &gTextLines[5]);
  EXPECT_EQ(gTextSlots[1].fade, 500);
  EXPECT_EQ(gTextSlots[1].duration, 2500);
  // Firing frees the track, so the text does not start again at 300 although the event lasts until
  // 2600.
  EXPECT_EQ(d->scene->tracks[4].kind, EVENT_UNUSED);
  gTextSlots[1] = {};
  d->Evaluate(300, true);
  EXPECT_EQ(gTextSlots[1].line, nullptr);
  d->Evaluate(150, true);   // back: replayed from 0
  EXPECT_EQ(gTextSlots[1].line, &gTextLines[5]);
}

TEST_F(EvaluateTest, TextRowsWithoutTextTriggerNothing)
{
  for (i32 row : {-1, 0, 32, 255}) {
    sTriggerText(row, 100);
    // SetUp zeroes gTextSlots, so a line that is not null could only come from the trigger above.
    for (const sTextSlot& s : gTextSlots)
      EXPECT_EQ(s.line, nullptr) << row;
  }
  sTriggerText(17, 700);
  EXPECT_EQ(gTextSlots[4].line, &gTextLines[17]);
  EXPECT_EQ(gTextLines[17].text[0], 'A');
  sTriggerText(16, 700);
  EXPECT_EQ(gTextSlots[3].line, &gTextLines[16]);
}

TEST_F(EvaluateTest, AnimationTracksSetTheirParameters)
{
  Add(sNewEvent(EVENT_ANIMATION, 6, 4, 0, 0, 1000));
  Add(sNewEvent(EVENT_ANIMATION, 7, 15, 128, 0, 1000));
  d->Evaluate(250, true);
  // The ramp stands at 250 / 1000, which is 0x4000. Track 7 has the same ramp, but its frame of
  // 128 halves the value to 0x2000.
  EXPECT_EQ(d->animationParams[4], 0x4000);
  EXPECT_EQ(d->animationParams[15], d->scene->tracks[7].value);
  EXPECT_EQ(d->animationParams[15], 0x2000);
  EXPECT_EQ(d->animationParams[0], 0);
}

// Camera start spline over 0 ... 2000 ms, fade spline from 1000 for 1000 ms:
// at t the camera eases from the first pose toward the fade pose by
// e = sin(r / 2 - 0x4000) / 2 + 0x8000 with r = (t - 1000) / 1000.
TEST_F(EvaluateTest, FadeSplineEasesTheCameraTowardItsPose)
{
  Spline(1, 0, 0x1000000, 0x1000, 0xF000);
  Spline(2, 0x4000000, 0x5000000, 0x8000, 0x9000);
  Add(sNewEvent(EVENT_START_SPLINE, 0, 1, 0, 0, 2000));
  Add(sNewEvent(EVENT_FADE_SPLINE, 1, 2, 0, 1000, 1000));
  for (i32 t : {1010, 1250, 1500, 1999}) {
    SCOPED_TRACE(t);
    d->Evaluate(t, true);
    sMarker from = Pose(0), to = Pose(1);
    i32 r = (t - 1000) * 65536 / 1000;
    // At t = 1500, r is 0x8000, so the sine's angle is 0 and e is 0x8000: exactly half way. Near
    // either end the sine flattens, so the camera starts and stops gently.
    i32 e = sSin(r / 2 - 0x4000) / 2 + 0x8000;
    // The blends change their first argument in place, so they work on copies of the first pose.
    i32 x = from.x, z = from.zoom, yaw = from.a;
    sBlend(&x, to.x, e);
    sBlend(&z, to.zoom, e);
    sBlendAngle(&yaw, to.a, e);
    EXPECT_EQ(d->camPosition[0], x);
    EXPECT_EQ(d->zoom, z);
    EXPECT_EQ(d->yaw, yaw);
    EXPECT_EQ(d->scene->tracks[1].kind, EVENT_FADE_SPLINE);
  }
  EXPECT_EQ(sSin(-0x4000) / 2 + 0x8000, 0);   // r = 0
  EXPECT_EQ(sSin(0x4000) / 2 + 0x8000, 0x10000);
  // Past the camera's end the fade becomes a start spline and stays one.
  d->Evaluate(2200, true);
  EXPECT_EQ(d->scene->tracks[1].kind, EVENT_START_SPLINE);
  d->Evaluate(2300, true);
  EXPECT_EQ(d->camPosition[0], Pose(1).x);
  EXPECT_EQ(d->scene->tracks[1].kind, EVENT_START_SPLINE);
}

TEST_F(EvaluateTest, FadeSplineWithoutCameraTrackJumpsToItsPose)
{
  Spline(2, 0x4000000, 0x5000000, 0x8000, 0x9000);
  Add(sNewEvent(EVENT_FADE_SPLINE, 1, 2, 0, 0, 1000));
  // The ramp is only half way here, yet the pose is taken whole because there is no camera track
  // to ease from.
  d->Evaluate(500, true);
  sMarker to = Pose(1);
  EXPECT_EQ(d->camPosition[0], to.x);
  EXPECT_EQ(d->yaw, to.a);
  EXPECT_EQ(d->zoom, to.zoom);
  EXPECT_EQ(d->scene->tracks[1].kind, EVENT_FADE_SPLINE);
}

// A camera track ending where the fade starts: the fade is finished at once.
TEST_F(EvaluateTest, FadeOverNothingCountsAsFinished)
{
  Spline(1, 0, 0x1000000);
  Spline(2, 0x4000000, 0x5000000);
  // Ends at 500, just when the fade begins, so the span to ease over is 0 ms and no ratio can be
  // formed from it.
  Add(sNewEvent(EVENT_START_SPLINE, 0, 1, 0, 0, 500));
  Add(sNewEvent(EVENT_FADE_SPLINE, 1, 2, 0, 500, 1000));
  d->Evaluate(600, true);
  EXPECT_EQ(d->scene->tracks[1].kind, EVENT_START_SPLINE);
  EXPECT_EQ(d->camPosition[0], Pose(1).x);
  EXPECT_EQ(d->zoom, Pose(1).zoom);
}

TEST_F(EvaluateTest, FocusTurnsTheCameraTowardTheObject)
{
  Add(sNewEvent(EVENT_SET_FOCUS, 0, 0, 12, 0, 1000));
  gObjects[12].position[0] = 0x100000;
  gObjects[12].position[1] = 0x80000;
  gObjects[12].position[2] = 0x100000;
  // The direction is measured from view 0's position, not from d->camPosition: in x it is 0x100000
  // - 0x10000 = 0xF0000.
  gViews[0].camPosition[0] = 0x10000;
  d->yaw = 0x1234;
  d->Evaluate(100, true);
  ASSERT_EQ(d->scene->focus, 12);
  sVector dir = {0x100000 - 0x10000, 0x80000, 0x100000};
  dir.Normalize();
  // The matrix is compared exactly, so the order of cross products and normalisations matters down
  // to the fixed-point rounding. The rows are side, up and direction.
  sVector up = {0, 0x10000, 0}, side;
  side.SetCross(up, dir);
  side.Normalize();
  up.SetCross(dir, side);
  up.Normalize();
  side.SetCross(up, dir);
  side.Normalize();
  const sFixed rows[3][3] = {{side.x, side.y, side.z}, {up.x, up.y, up.z}, {dir.x, dir.y, dir.z}};
  for (i32 r = 0; r < 3; r++)
    for (i32 c = 0; c < 3; c++)
      EXPECT_EQ(d->camMatrix.m[r][c], rows[r][c]) << r << c;
  EXPECT_EQ(d->yaw, 0);
  EXPECT_EQ(d->pitch, 0);
  EXPECT_EQ(d->roll, 0);
}

TEST_F(EvaluateTest, VisibleBitsFollowTheSceneMask)
{
  gObjects[3].flags = OBJ_VISIBLE;
  gObjects[40].flags = OBJ_VISIBLE;
  // Bits 0, 2 and 31 are set. Object 3 starts visible and must be cleared; object 40 has no bit in
  // the 32-bit mask and keeps its flag.
  d->scene->visibility = 0x80000005;
  d->Evaluate(10, false);
  for (i32 i = 0; i < 32; i++)
    EXPECT_EQ((gObjects[i].flags & OBJ_VISIBLE) != 0, i == 0 || i == 2 || i == 31) << i;
  EXPECT_TRUE(gObjects[40].flags & OBJ_VISIBLE);
}

TEST_F(EvaluateTest, BlendAngleTakesTheShorterWay)
{
  // A turn is 0x10000. When the plain difference exceeds half a turn, the start is shifted by a
  // whole turn and the result is not wrapped: 0xF000 becomes -0x1000 and meets 0x1000 at 0, while
  // 0x1000 becomes 0x11000 and meets 0xF000 at 0x10000.
  struct Case {
    i32 from, to, t, out;
  } cases[] = {
      {0xF000, 0x1000, 0x8000, 0},
      {0x1000, 0xF000, 0x8000, 0x10000},
      {0x1000, 0x3000, 0x8000, 0x2000},
      {0x2000, 0x2000, 0x10000, 0x2000},
      {0x0, 0xC000, 0x10000, 0xC000},
  };
  for (const Case& c : cases) {
    i32 a = c.from;
    sBlendAngle(&a, c.to, c.t);
    EXPECT_EQ(a, c.out) << std::hex << c.from << " " << c.to;
  }
  i32 v = 100;
  // 0x4000 is a quarter: 100 + 200 / 4 = 150.
  sBlend(&v, 300, 0x4000);
  EXPECT_EQ(v, 150);
}

} // namespace
