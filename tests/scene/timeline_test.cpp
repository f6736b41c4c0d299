// Events on the 16 tracks: firing, going back, value shapes, set speed and
// the spline tracks' paths and visibility mask.
#include "scene_helpers.h"

#include <cstring>

namespace {

using ::testing::ExitedWithCode;

class TimelineTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { sInitMath(); }
  void SetUp() override { sResetLog(); }

  // How often the refusal line was logged since SetUp.
  static int Refusals()
  {
    int n = 0;
    for (const char* p = gLogBuffer; (p = std::strstr(p, "duration too short\n")); p++)
      n++;
    return n;
  }
};

sEvent Event(i32 kind, i32 track, i32 nr, i32 time, i32 duration = 1000, i32 func = FUNC_RAMPUP,
             i32 frame = 0)
{
  sEvent* e = NewEvent(kind, track, nr, time, duration, func, frame);
  sEvent copy = *e;
  delete e;
  return copy;
}

bool SameTrack(const sTrack& a, const sTrack& b)
{
  return a.kind == b.kind && a.nr == b.nr && a.frame == b.frame && a.start == b.start && a.end == b.end &&
         a.value == b.value && a.color == b.color && a.func == b.func && a.path == b.path;
}

TEST_F(TimelineTest, ResetLeavesValueColourAndFunc)
{
  sScene scene;
  for (const sTrack& t : scene.tracks) {
    EXPECT_EQ(t.kind, 0);
    EXPECT_EQ(t.nr, -1);
    EXPECT_EQ(t.end - t.start, 10);
    EXPECT_EQ(t.path, nullptr);
  }
  sEvent e = Event(EVENT_SPECIAL_FX, 2, FX_FADE, 100, 500, FUNC_PULSE, 7);
  e.color = 0x80112233;
  scene.ApplyEvent(e);
  scene.SetTime(200, false);
  scene.focus = 5;
  scene.ResetTracks();
  const sTrack& t = scene.tracks[2];
  EXPECT_EQ(t.kind, 0);
  EXPECT_EQ(t.nr, -1);
  EXPECT_EQ(t.frame, 0);
  EXPECT_EQ(t.start, 0);
  EXPECT_EQ(t.end, 10);
  EXPECT_EQ(t.value, 0x10000 * (256 - 7) / 256);
  EXPECT_EQ(t.color, 0x80112233u);
  EXPECT_EQ(t.func, FUNC_PULSE);
  EXPECT_EQ(scene.focus, 0);
  EXPECT_EQ(scene.time, 0);
}

// A duration of 10 ms or less is refused for every kind; 11 is taken.
TEST_F(TimelineTest, TooShortEventsChangeNothing)
{
  for (i32 kind = 1; kind <= 8; kind++) {
    SCOPED_TRACE(gEventKindNames[kind]);
    sScene scene;
    sTrack before = scene.tracks[4];
    scene.ApplyEvent(Event(kind, 4, 1, 300, 10, FUNC_RAMPUP, 9));
    EXPECT_TRUE(SameTrack(before, scene.tracks[4]));
    EXPECT_EQ(scene.focus, 0);
  }
  EXPECT_EQ(Refusals(), 8);

  sScene scene;
  scene.ApplyEvent(Event(EVENT_SPECIAL_FX, 4, 1, 300, 11));
  EXPECT_EQ(scene.tracks[4].kind, EVENT_SPECIAL_FX);
  EXPECT_EQ(scene.tracks[4].end, 311);
  scene.ApplyEvent(Event(EVENT_SET_FOCUS, 4, 0, 300, 11, FUNC_RAMPUP, 9));
  EXPECT_EQ(scene.focus, 9);
  EXPECT_EQ(Refusals(), 8);
}

TEST_F(TimelineTest, KindsOutsideTheTableAreIgnored)
{
  for (i32 kind : {0, -1, 9, 1000}) {
    sScene scene;
    sTrack before = scene.tracks[0];
    scene.ApplyEvent(Event(kind, 0, 1, 0));
    EXPECT_TRUE(SameTrack(before, scene.tracks[0])) << "kind " << kind;
  }
  EXPECT_EQ(Refusals(), 0);
}

TEST_F(TimelineTest, TrackOutsideSixteenIsAnAssertion)
{
  for (i32 track : {-1, 16}) {
    EXPECT_EXIT({ sScene s; s.ApplyEvent(Event(EVENT_STOP, track, 0, 0)); }, ExitedWithCode(1), AssertText(1309));
  }
}

TEST_F(TimelineTest, FocusAndStopLeaveTheRestAlone)
{
  sScene scene;
  scene.ApplyEvent(Event(EVENT_SPECIAL_FX, 3, 20, 0, 1000));
  sTrack running = scene.tracks[3];
  scene.ApplyEvent(Event(EVENT_SET_FOCUS, 3, 0, 0, 1000, FUNC_RAMPUP, 17));
  EXPECT_EQ(scene.focus, 17);
  EXPECT_TRUE(SameTrack(running, scene.tracks[3]));
  scene.ApplyEvent(Event(EVENT_STOP, 3, 0, 500));
  running.kind = EVENT_STOP;
  EXPECT_TRUE(SameTrack(running, scene.tracks[3]));
  scene.ApplyEvent(Event(EVENT_CHANGE_NR, 3, 21, 600));
  EXPECT_EQ(scene.tracks[3].nr, 21);
  EXPECT_EQ(scene.tracks[3].kind, EVENT_STOP);
  EXPECT_EQ(scene.tracks[3].start, 0);
}

struct ShapeCase {
  i32 func;
  i32 frame;
  i32 time;        // the event runs from 1000 to 2000 ms
  sFixed value;
  i32 tolerance;
};

TEST_F(TimelineTest, ValueShapes)
{
  const ShapeCase cases[] = {
    {FUNC_OFF, 0, 1500, 0, 0},
    {FUNC_RAMPUP, 0, 500, 0, 0},           // before the start: f = 0
    {FUNC_RAMPUP, 0, 1250, 0x4000, 0},
    {FUNC_RAMPUP, 0, 2000, 0x10000, 0},
    {FUNC_RAMPUP, 0, 9000, 0x10000, 0},    // stays 1 after the end
    {FUNC_RAMPDOWN, 0, 500, 0x10000, 0},
    {FUNC_RAMPDOWN, 0, 1250, 0xC000, 0},
    {FUNC_RAMPDOWN, 0, 2000, 0, 0},
    {FUNC_TRIANGLE, 0, 1250, 0x8000, 0},
    {FUNC_TRIANGLE, 0, 1500, 0x10000, 0},
    {FUNC_TRIANGLE, 0, 1750, 0x8000, 0},
    {FUNC_TRIANGLE, 0, 2000, 0, 0},
    {FUNC_SINUS, 0, 1000, 0, 0},
    {FUNC_SINUS, 0, 1500, 0x10000, 1},
    {FUNC_SINUS, 0, 1250, 46341, 2},
    {FUNC_SINUS, 0, 2000, 0, 0},
    {FUNC_PULSE, 0, 1000, 0, 0},
    {FUNC_PULSE, 0, 1001, 0x10000, 0},
    {FUNC_PULSE, 0, 1999, 0x10000, 0},
    {FUNC_PULSE, 0, 2000, 0, 0},
    {FUNC_RAMPUP0, 0, 1500, 0x8000, 0},
    {FUNC_RAMPUP0, 0, 2000, 0, 0},
    {9, 0, 3500, 0x28000, 0},              // outside the table: f, not limited
    {-1, 0, 1500, 0x8000, 0},
    // Attenuation by frame on tracks without a path.
    {FUNC_RAMPUP, 128, 2000, 0x8000, 0},
    {FUNC_RAMPUP, 64, 1500, 0x6000, 0},
    {FUNC_RAMPUP, 256, 2000, 0, 0},
    {FUNC_RAMPUP, -256, 2000, 0x20000, 0},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE("func " + std::to_string(c.func) + " frame " + std::to_string(c.frame) + " at " +
                 std::to_string(c.time));
    sScene scene;
    scene.ApplyEvent(Event(EVENT_SPECIAL_FX, 0, 99, 1000, 1000, c.func, c.frame));
    scene.SetTime(c.time, false);
    EXPECT_NEAR(scene.tracks[0].value, c.value, c.tolerance);
  }
}

// Idle tracks shape their value too: reset leaves start 0 and end 10.
TEST_F(TimelineTest, IdleTracksKeepAValue)
{
  sScene scene;
  scene.SetTime(5, false);
  for (const sTrack& t : scene.tracks)
    EXPECT_EQ(t.value, 0);   // func 0 until an event sets one
  scene.tracks[1].func = FUNC_RAMPUP;
  scene.SetTime(6, false);
  EXPECT_EQ(scene.tracks[1].value, sFixed(0.6f * 65536.0f));
}

TEST_F(TimelineTest, SetSpeedKeepsTheProgress)
{
  sScene scene;
  scene.ApplyEvent(Event(EVENT_SPECIAL_FX, 1, 20, 0, 1000));
  scene.ApplyEvent(Event(EVENT_SET_SPEED, 1, 0, 500, 4000));
  EXPECT_EQ(scene.tracks[1].start, -1500);
  EXPECT_EQ(scene.tracks[1].end, 2500);
  EXPECT_EQ(scene.tracks[1].kind, EVENT_SPECIAL_FX);
  scene.SetTime(500, false);
  EXPECT_EQ(scene.tracks[1].value, 0x8000);
  scene.SetTime(2500, false);
  EXPECT_EQ(scene.tracks[1].value, 0x10000);

  // On a reset track (0 to 10 ms) the ratio is far past the end.
  scene.ApplyEvent(Event(EVENT_SET_SPEED, 2, 0, 100, 1000));
  EXPECT_EQ(scene.tracks[2].start, -9900);
  EXPECT_EQ(scene.tracks[2].end, -8900);
}

// Probe events (too short, so each firing logs one line) at chosen times
// show exactly which events fire, and how often.
TEST_F(TimelineTest, FiringGoingBackAndReplaying)
{
  sScene scene;
  for (i32 t : {0, 1000, 2000, 3000, 4999, 5000, 5999, 6000})
    scene.AddEvent(NewEvent(EVENT_START_SPLINE, 0, 0, t, 5));

  scene.SetTime(2500, true);   // [0, 2500): 0, 1000, 2000
  EXPECT_EQ(Refusals(), 3);
  scene.SetTime(2500, true);   // the same time: nothing
  EXPECT_EQ(Refusals(), 3);
  scene.SetTime(3000, true);   // [2500, 3000): none; 3000 itself waits
  EXPECT_EQ(Refusals(), 3);
  scene.SetTime(3001, true);
  EXPECT_EQ(Refusals(), 4);
  scene.SetTime(1500, true);   // back: reset, then [0, 1500): 0, 1000
  EXPECT_EQ(Refusals(), 6);
  EXPECT_EQ(scene.time, 1500);

  // Passed over without fire, never fired later unless time goes back.
  scene.SetTime(5000, false);
  EXPECT_EQ(Refusals(), 6);
  scene.SetTime(6000, true);   // [5000, 6000): 5000, 5999
  EXPECT_EQ(Refusals(), 8);
  scene.SetTime(100, false);   // back without fire: no reset, no replay
  EXPECT_EQ(Refusals(), 8);
  scene.SetTime(50, true);     // back with fire: [0, 50): 0
  EXPECT_EQ(Refusals(), 9);
}

TEST_F(TimelineTest, GoingBackResetsTracksBeforeReplaying)
{
  sScene scene;
  for (i32 i = 0; i < 5; i++)
    scene.AddEvent(NewEvent(EVENT_SPECIAL_FX, i, 20 + i, i * 1000));
  scene.focus = 3;
  scene.SetTime(5000, true);
  for (i32 i = 0; i < 5; i++)
    EXPECT_EQ(scene.tracks[i].nr, 20 + i);
  scene.SetTime(2000, true);
  for (i32 i = 0; i < 5; i++) {
    EXPECT_EQ(scene.tracks[i].kind, i < 2 ? EVENT_SPECIAL_FX : 0) << "track " << i;
    EXPECT_EQ(scene.tracks[i].nr, i < 2 ? 20 + i : -1) << "track " << i;
  }
  EXPECT_EQ(scene.focus, 0);
}

// Equal times: the later-added event stands first, so the earlier-added
// fires last and wins its track.
TEST_F(TimelineTest, EqualTimesFireInListOrder)
{
  sScene scene;
  scene.AddEvent(NewEvent(EVENT_SPECIAL_FX, 2, 1, 100));
  scene.AddEvent(NewEvent(EVENT_SPECIAL_FX, 2, 2, 100));
  scene.SetTime(200, true);
  EXPECT_EQ(scene.tracks[2].nr, 1);
}

class SplineTrackTest : public TimelineTest {
protected:
  // Spline 3: two keys, x from 0 to 1000.0; spline 5: two keys, x from 0 to
  // 2000.0; spline 4: one key; spline 6: none.
  void SetUp() override
  {
    TimelineTest::SetUp();
    AddKey(3, 0, 0, 0xAB);
    AddKey(3, 1000, 1000 << 16, 0x01);
    AddKey(5, 0, 0, 0xCD);
    AddKey(5, 1000, 2000 << 16, 0x02);
    AddKey(4, 0, 77 << 16, 0xEF);
  }
  void AddKey(i32 spline, i32 time, sFixed x, u32 visibility)
  {
    sMarker* m = NewMarker(spline, time, x);
    m->visibility = visibility;
    scene.AddMarker(m);
  }
  sFixed PoseX(i32 track) const
  {
    sMarker pose;
    pose.Clear();
    scene.tracks[track].path->GetPose(pose);
    return pose.x;
  }
  sScene scene;
};

// The whole path plays over the event's duration, shaped by the func.
TEST_F(SplineTrackTest, StartSplinePlaysItsPathOverTheDuration)
{
  scene.ApplyEvent(Event(EVENT_START_SPLINE, 0, 3, 0, 2000));
  ASSERT_NE(scene.tracks[0].path, nullptr);
  EXPECT_EQ(scene.visibility, 0xABu);
  scene.SetTime(1000, false);
  EXPECT_EQ(scene.tracks[0].value, 0x8000);
  EXPECT_EQ(PoseX(0), 500 << 16);
  scene.SetTime(4000, false);
  EXPECT_EQ(PoseX(0), 1000 << 16);

  // The path is kept across resets.
  sPath* path = scene.tracks[0].path;
  scene.ResetTracks();
  EXPECT_EQ(scene.tracks[0].path, path);
}

TEST_F(SplineTrackTest, FadeSplineBuildsAPathToo)
{
  scene.ApplyEvent(Event(EVENT_FADE_SPLINE, 1, 5, 0, 1000));
  ASSERT_NE(scene.tracks[1].path, nullptr);
  EXPECT_EQ(scene.visibility, 0xCDu);
  scene.SetTime(250, false);
  EXPECT_EQ(PoseX(1), 500 << 16);
}

TEST_F(SplineTrackTest, ChangeNrRebuildsFromTheNewSpline)
{
  scene.ApplyEvent(Event(EVENT_START_SPLINE, 0, 3, 0, 2000));
  sPath* path = scene.tracks[0].path;
  scene.ApplyEvent(Event(EVENT_CHANGE_NR, 0, 5, 500));
  EXPECT_EQ(scene.tracks[0].path, path);   // the same path, rebuilt
  EXPECT_EQ(scene.tracks[0].start, 0);
  EXPECT_EQ(scene.visibility, 0xCDu);
  scene.SetTime(1000, false);
  EXPECT_EQ(PoseX(0), 1000 << 16);
}

// Fewer than 2 keys: the mask follows a single key, the path stays as it was.
TEST_F(SplineTrackTest, SplinesWithFewKeysKeepThePath)
{
  scene.ApplyEvent(Event(EVENT_START_SPLINE, 0, 4, 0, 2000));
  EXPECT_EQ(scene.tracks[0].path, nullptr);
  EXPECT_EQ(scene.visibility, 0xEFu);
  scene.SetTime(1000, false);
  EXPECT_EQ(scene.tracks[0].value, 0x8000);   // no path: the plain shaped value

  scene.ApplyEvent(Event(EVENT_START_SPLINE, 1, 3, 0, 2000));
  scene.ApplyEvent(Event(EVENT_CHANGE_NR, 1, 4, 0));
  EXPECT_EQ(scene.visibility, 0xEFu);
  scene.SetTime(2000, false);
  EXPECT_EQ(PoseX(1), 1000 << 16);   // still spline 3's path

  // No key at all: the mask stays.
  scene.ApplyEvent(Event(EVENT_CHANGE_NR, 1, 6, 0));
  EXPECT_EQ(scene.visibility, 0xEFu);
  EXPECT_EQ(scene.tracks[1].nr, 6);
}

// A change nr on a track that runs no spline builds no path.
TEST_F(SplineTrackTest, ChangeNrOnOtherTracksBuildsNothing)
{
  scene.ApplyEvent(Event(EVENT_SPECIAL_FX, 2, 20, 0));
  scene.ApplyEvent(Event(EVENT_CHANGE_NR, 2, 3, 0));
  EXPECT_EQ(scene.tracks[2].path, nullptr);
  EXPECT_EQ(scene.visibility, 0u);
}

}  // namespace
