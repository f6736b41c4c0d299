// The timelines: time to column mapping, ticks and labels, marks and
// template letters, presses and drags of the time, keys and events, the
// zoom and pan drags behind the view-drag mode, the seek on release.
#include "tool_test.h"

namespace {

const u32 kGrey = 0xFFC0C0C0, kRed = 0xFFC04040, kWhite = 0xFFFFFFFF;

class TimelineTest : public ToolTest {
 protected:
  void Draw()
  {
    d->timelineDirty = 1;
    d->RedrawPanes();
  }
  u32 At(i32 x, i32 y) { return Pixel(d->timelineBitmap, x, y); }
  // Pixels of colour c in the box [x0, x1) x [y0, y1).
  i32 Count(u32 c, i32 x0, i32 y0, i32 x1, i32 y1)
  {
    i32 n = 0;
    for (i32 y = y0; y < y1; y++)
      for (i32 x = x0; x < x1; x++)
        n += At(x, y) == c;
    return n;
  }
};

TEST_F(TimelineTest, EventTimelineMapsTimesToColumns)
{
  Open(PAGE_EVENT_TIMING);
  Mouse(0, 0, 0);
  ASSERT_EQ(d->activeTimeline, &d->eventTimeline);
  EXPECT_EQ(d->TimelineX(0, 640), 16);
  EXPECT_EQ(d->TimelineX(10000, 640), 117);
  EXPECT_EQ(d->TimelineX(60000, 640), 624);
  d->eventTimeline.time = 30000;
  Draw();
  EXPECT_EQ(At(300, 20), kGrey);                       // the axis
  EXPECT_EQ(At(16, 12), kGrey);                        // end marks
  EXPECT_EQ(At(624, 28), kGrey);
  EXPECT_EQ(At(117, 14), kGrey);                       // tall tick at 10 s
  EXPECT_EQ(At(117, 26), kGrey);
  EXPECT_EQ(At(26, 17), kGrey);                        // small tick at 1 s
  EXPECT_NE(At(26, 15), kGrey);
  EXPECT_GT(Count(kWhite, 108, 2, 126, 12), 0);        // the label "010" at (x - 9, mid - 18)
  EXPECT_EQ(At(d->TimelineX(30000, 640), 15), kRed);   // the current time
  // Small ticks never fall on the view's ends: at 0 only the end mark's column is grey.
  EXPECT_EQ(At(17, 17), TOOL_BACKGROUND);
}

TEST_F(TimelineTest, SplineTimelineShowsKeysAndSelectsThem)
{
  Keys(1, {0, 1000, 2000});
  Open(PAGE_SPLINE_EDITOR);
  Mouse(0, 0, 0);
  ASSERT_EQ(d->activeTimeline, &d->splineTimeline);
  d->selectedRow = 1;
  Draw();
  i32 x = d->TimelineX(1000, 640);
  EXPECT_EQ(x, 117);
  EXPECT_EQ(At(x, 15), kWhite);
  EXPECT_EQ(At(x - 2, 12), kWhite);   // a highlighted mark's outline
  EXPECT_EQ(At(x - 1, 13), 0u);       // and its black inside
  EXPECT_EQ(At(d->TimelineX(2000, 640) - 2, 12), TOOL_BACKGROUND);

  // A press near key 2 picks it; a drag moves it, stopped by its neighbours.
  d->rawX = 1000;
  d->PressTimeline(d->TimelineX(2000, 640) + 2, 1);
  EXPECT_EQ(d->selectedRow, 2);
  EXPECT_EQ(d->timelineDrag, TDRAG_MOVE_KEY);
  d->DragTimeline(1010, 1);
  EXPECT_EQ(d->keyCache[1][2]->time, 2160);
  d->DragTimeline(900, 1);
  EXPECT_EQ(d->keyCache[1][2]->time, 1000);   // stops at the neighbour's time
  gFakeVok.calls.clear();
  d->DragTimeline(900, 0);
  EXPECT_EQ(d->timelineDrag, TDRAG_NONE);
  EXPECT_TRUE(gFakeVok.calls.empty());

  // A set-time drag clamps; on this page its release does not seek.
  d->splineTimeline.time = 100;
  d->PressTimeline(400, 1);
  EXPECT_EQ(d->timelineDrag, TDRAG_SET_TIME);
  d->DragTimeline(0, 1);
  EXPECT_EQ(d->splineTimeline.time, 0);
  d->DragTimeline(100000, 1);
  EXPECT_EQ(d->splineTimeline.time, 30000);
  d->DragTimeline(100000, 0);
  EXPECT_TRUE(gFakeVok.calls.empty());
}

TEST_F(TimelineTest, EventsShowTheirTemplateLetters)
{
  d->templates[2] = sEventOf(EVENT_SPECIAL_FX, 1, FX_FADE, 0, 0, 500);
  d->scene->AddEvent(sNewEvent(EVENT_SPECIAL_FX, 1, FX_FADE, 0, 0, 500));
  d->scene->AddEvent(sNewEvent(EVENT_SPECIAL_FX, 1, FX_FADE, 0, 30000, 500));
  Open(PAGE_EVENT_TIMING);
  Mouse(0, 0, 0);
  Draw();
  EXPECT_GT(Count(kWhite, 13, 30, 20, 40), 0);   // "C" under the event at 0
  i32 x = d->TimelineX(30000, 640);
  EXPECT_EQ(Count(kWhite, x - 3, 30, x + 4, 40), 0);   // another time: no letter
  EXPECT_EQ(At(x, 15), kWhite);
}

TEST_F(TimelineTest, PressesSelectEventsAndTheSecondButtonMovesTheRange)
{
  for (i32 t : {1000, 2000, 3000})
    d->scene->AddEvent(sNewEvent(EVENT_START_SPLINE, 0, 1, 0, t, 500));
  Open(PAGE_EVENT_TIMING);
  Mouse(0, 0, 0);
  d->PressTimeline(d->TimelineX(1000, 640), 1);
  EXPECT_EQ(d->selectedRow, 0);
  EXPECT_EQ(d->rangeEnd, 0);
  EXPECT_EQ(d->timelineDrag, TDRAG_SET_TIME);   // and still sets the time
  d->DragTimeline(d->timelineDragX, 0);
  d->rawX = 50;
  d->PressTimeline(d->TimelineX(2000, 640) + 1, 2);
  EXPECT_EQ(d->timelineDrag, TDRAG_MOVE_EVENTS);
  EXPECT_EQ(d->selectedRow, 0);
  EXPECT_EQ(d->rangeEnd, 1);
  EXPECT_EQ(d->timelineDragScale, 8);
  d->DragTimeline(60, 2);   // 16 ms per count whatever the scale
  EXPECT_EQ(d->scene->events[0]->time, 1160);
  EXPECT_EQ(d->scene->events[1]->time, 2160);
  EXPECT_EQ(d->scene->events[2]->time, 3000);
  d->DragTimeline(130, 2);  // only the newer change: +70 counts
  EXPECT_EQ(d->scene->events[1]->time, 3280);
  d->DragTimeline(130, 0);  // released: back in time order, the selection follows
  EXPECT_EQ(d->scene->events[1]->time, 3000);
  EXPECT_EQ(d->scene->events[2]->time, 3280);
  EXPECT_EQ(d->selectedRow, 0);
  EXPECT_EQ(d->rangeEnd, 2);
}

TEST_F(TimelineTest, ReleasingASetTimeDragSeeksTheSong)
{
  Open(PAGE_EVENT_TIMING);
  Mouse(0, 0, 0);
  d->eventTimeline.time = 719000;
  d->rawX = 0;
  d->PressTimeline(5, 2);   // second button: 8 x 16 ms per count
  d->DragTimeline(-10000, 2);
  EXPECT_EQ(d->eventTimeline.time, 0);
  d->DragTimeline(10, 2);
  EXPECT_EQ(d->eventTimeline.time, 720000);
  d->DragTimeline(-5, 0);
  EXPECT_EQ(d->eventTimeline.time, 719000 - 5 * 128);
  EXPECT_EQ(gFakeVok.calls.size(), 2u);
}

TEST_F(TimelineTest, PatternPositionsLabelEverySixteenthTick)
{
  for (i32 i = 0; i < TOOL_PATTERN_TIMES; i++)
    d->patternTimes[i] = i * 120;   // a pattern of 1920 ms
  d->patternTimes[3] = d->patternTimes[2];
  d->showPatterns = 1;
  Open(PAGE_EVENT_TIMING);
  Mouse(0, 0, 0);
  Draw();
  i32 x16 = d->TimelineX(1920, 640), x1 = d->TimelineX(120, 640);
  EXPECT_EQ(At(x16, 26), kGrey);   // tall
  EXPECT_EQ(At(x1, 23), kGrey);    // short
  EXPECT_NE(At(x1, 25), kGrey);
  EXPECT_GT(Count(kWhite, x16 - 6, 2, x16 + 6, 12), 0);   // "01"
}

TEST_F(TimelineTest, ZoomAndPanDragsSitBehindTheViewDragMode)
{
  Open(PAGE_EVENT_TIMING);
  Mouse(0, 0, 0);
  d->viewDragMode = VDRAG_PAN;
  d->rawX = 0;
  d->PressTimeline(300, 1);
  EXPECT_EQ(d->timelineDrag, TDRAG_ZOOM);
  d->DragTimeline(-100, 1);   // 60000 - 6400
  EXPECT_EQ(d->eventTimeline.viewEnd - d->eventTimeline.viewStart, 53600);
  EXPECT_EQ(d->eventTimeline.viewStart, 3200);
  d->DragTimeline(-10000, 1);   // no smaller than 100 ms
  EXPECT_EQ(d->eventTimeline.viewEnd - d->eventTimeline.viewStart, 100);
  d->DragTimeline(-10000, 0);
  d->viewDragMode = VDRAG_MOVE_KEY;
  d->PressTimeline(300, 1);
  EXPECT_EQ(d->timelineDrag, TDRAG_PAN);
  d->DragTimeline(-1000, 1);   // centre + 16000
  EXPECT_EQ(d->eventTimeline.viewStart, 30000 - 50 + 16000);
  d->DragTimeline(-100000, 1);  // held inside the length
  EXPECT_EQ(d->eventTimeline.viewEnd, 720000);
  d->DragTimeline(-100000, 0);
}

// While Render Visibility records, the red mark follows the recording's
// time as it does while the song plays, and the pane shows the stretch of
// the view's span that holds it, paged along, so that the mark stays in
// sight through the whole timeline; when the recording ends the pane shows
// the view again, which the recording never changed.
TEST_F(TimelineTest, TheRedMarkFollowsARecordingThroughTheWholeTimeline)
{
  gOptions.editor = 1;   // the panes shown, as with -e
  Open(PAGE_EVENT_TIMING);
  Mouse(0, 0, 0);
  // The red mark's column on the pane, -1 for none.
  auto red = [&] {
    for (i32 x = 0; x < 640; x++)
      if (At(x, 15) == kRed)
        return x;
    return -1;
  };
  auto recordUntil = [&](i32 ms) {
    while (d->mode == MODE_RENDER_VISIBILITY && d->eventTimeline.time < ms)
      d->Update();
  };
  d->DoCommand(ID_RENDER_VISIBILITY, 0);
  const struct {
    i32 ms, column;
  } kSteps[] = {
    {10000, 117},    // 0-60 s: 10000 x 608 / 60000 + 16
    {60000, 624},    // the view's end
    {60100, 17},     // 60-120 s
    {90000, 320},
    {700000, 421},   // 660-720 s
    {720000, 624},
  };
  for (const auto& s : kSteps) {
    recordUntil(s.ms);
    ASSERT_EQ(d->eventTimeline.time, s.ms);
    EXPECT_EQ(red(), s.column) << s.ms;
  }
  recordUntil(730000);
  EXPECT_EQ(d->mode, MODE_IDLE);   // played through
  d->Update();
  EXPECT_EQ(d->eventTimeline.viewStart, 0);
  EXPECT_EQ(d->eventTimeline.viewEnd, 60000);
  EXPECT_EQ(red(), -1);   // 720 s lies outside the view
  EXPECT_EQ(At(d->TimelineX(10000, 640), 14), kGrey);
}

} // namespace
