// The tool's panes and input: pane rectangles, bitmaps and overlays, the
// two layouts and the -e switch, the pointer in a window and in full screen,
// and the routing of presses to the (possibly hidden) panes.
#include "tool_test.h"

namespace {

TEST_F(ToolTest, PanesSitAroundTheViewAsOverlays)
{
  EXPECT_EQ(d->menuRect.left, 480);
  EXPECT_EQ(d->menuRect.bottom, 440);
  EXPECT_EQ(d->titleRect.right, 480);
  EXPECT_EQ(d->titleRect.bottom, 12);
  EXPECT_EQ(d->listRect.top, 318);
  EXPECT_EQ(d->listRect.bottom, 440);
  EXPECT_EQ(d->timelineRect.top, 440);
  EXPECT_EQ(d->timelineRect.right, 640);
  const sBitmap* panes[4] = {d->menuBitmap, d->titleBitmap, d->listBitmap, d->timelineBitmap};
  const i32 sizes[4][2] = {{160, 440}, {480, 12}, {480, 122}, {640, 40}};
  for (i32 i = 0; i < 4; i++) {
    EXPECT_EQ(panes[i]->width, sizes[i][0]);
    EXPECT_EQ(panes[i]->height, sizes[i][1]);
    EXPECT_EQ(panes[i]->kind, u32(ARGB8888));
    EXPECT_EQ(gOverlays[i].bitmap, panes[i]);
    EXPECT_EQ(gOverlays[i].mode, 0);
  }
  EXPECT_EQ(gOverlays[1].x, 0);
  EXPECT_EQ(gOverlays[2].y, 318);
  EXPECT_EQ(gOverlays[4].bitmap, d->pointerBitmap);
  EXPECT_EQ(gOverlays[4].mode, 1);
  EXPECT_EQ(gOverlayCount, 5);
  EXPECT_EQ(d->pointerOverlay, 4);
  EXPECT_EQ(d->fullScreenLayout, 1);
  EXPECT_EQ(gEngine.indexBuffers[d->overlayBuffer].flags, RF_LINELIST);
  // The shipped layout hides them all.
  for (i32 i = 0; i < 5; i++)
    EXPECT_EQ(gOverlays[i].visible, 0);

  gOptions.width = 800;
  gOptions.height = 600;
  d->CreatePanes();
  EXPECT_EQ(d->menuBitmap->height, 560);
  EXPECT_EQ(d->listRect.top, 438);
  EXPECT_EQ(d->timelineBitmap->width, 800);
}

TEST_F(ToolTest, EditorSwitchKeepsThePanesShown)
{
  gOptions.editor = 1;
  d->CreatePanes();
  EXPECT_EQ(d->fullScreenLayout, 0);
  EXPECT_EQ(gViews[0].y0, 12);
  EXPECT_EQ(gViews[0].x1, 480);
  EXPECT_EQ(gViews[0].y1, 318);
  for (i32 i = 0; i < 5; i++)
    EXPECT_EQ(gOverlays[i].visible, 1);
  d->activeTimeline = &d->eventTimeline;
  d->DoCommand(ID_RENDER_VISIBILITY, 0);
  EXPECT_EQ(d->fullScreenLayout, 0);
  WriteStream({0x1000, 0x2000, 0x3001});
  d->DoCommand(ID_LOAD_VISIBILITY, 0);
  d->DoCommand(ID_PLAY_VISIBILITY, 0);
  EXPECT_EQ(d->mode, MODE_PLAY_VISIBILITY);
  EXPECT_EQ(d->fullScreenLayout, 0);
  EXPECT_EQ(gOverlays[4].visible, 1);
}

TEST_F(ToolTest, PressesInTheFullScreenLayoutReachHiddenPanes)
{
  d->page = sOpenPage(PAGE_EVENT_TIMING);
  Mouse(300, 200, 0);
  EXPECT_EQ(d->activeTimeline, &d->eventTimeline);
  // The bottom 40 rows: the timeline sets the time and seeks on release.
  d->eventTimeline.time = 1234;
  Mouse(300, 460, 1);
  EXPECT_EQ(d->pressOwner, OWNER_TIMELINE);
  EXPECT_EQ(d->timelineDrag, TDRAG_SET_TIME);
  Mouse(310, 460, 1);
  EXPECT_EQ(d->eventTimeline.time, 1234 + 160);
  EXPECT_TRUE(gFakeVok.calls.empty());
  Mouse(310, 460, 0);
  EXPECT_EQ(d->timelineDrag, TDRAG_NONE);
  ASSERT_EQ(gFakeVok.calls.size(), 2u);
  EXPECT_EQ(gFakeVok.calls[0], "vokTimeToPosition " + std::to_string(i32(f32(1394) * 65.536f)));
  // The top rows right of the view band: the hidden menu.
  Mouse(500, 20, 1);
  EXPECT_EQ(d->pressOwner, OWNER_MENU);
  Mouse(500, 20, 0);
  // Left of it no pane: the owner stays.
  Mouse(100, 20, 1);
  EXPECT_EQ(d->pressOwner, OWNER_MENU);
  Mouse(100, 20, 0);
  // The list lies inside the view band.
  Mouse(100, 350, 1);
  EXPECT_EQ(d->pressOwner, OWNER_VIEW);
  EXPECT_EQ(d->viewDragButtons, 0u);   // no view drag as shipped
}

TEST_F(ToolTest, ToolLayoutRoutesPressesToEachPane)
{
  d->fullScreenLayout = 0;
  d->Layout();
  Keys(1, {0, 1000});
  Mouse(540, 68, 0);   // the first step lays the menu out
  Mouse(540, 68, 1);   // "Spline Editor"
  EXPECT_EQ(d->pressOwner, OWNER_MENU);
  EXPECT_EQ(d->page, sOpenPage(PAGE_SPLINE_EDITOR));
  Mouse(540, 68, 0);
  EXPECT_EQ(d->activeTimeline, &d->splineTimeline);
  Mouse(100, 343, 1);   // list row 1
  EXPECT_EQ(d->pressOwner, OWNER_LIST);
  EXPECT_EQ(d->selectedRow, 1);
  Mouse(100, 343, 0);
  EXPECT_EQ(d->seenRow, 1);
  Mouse(100, 100, 1);
  EXPECT_EQ(d->pressOwner, OWNER_VIEW);
}

TEST_F(ToolTest, WindowPointerFollowsTheWindowAndFullScreenThePointerAxes)
{
  Mouse(123, 45, 0);
  EXPECT_EQ(d->mouseX, 123);
  EXPECT_EQ(d->mouseY, 45);
  EXPECT_EQ(gOverlays[4].x, 123);
  EXPECT_EQ(gOverlays[4].width, d->pointerBitmap->width);

  gOptions.fullScreen = 1;
  d->mouseX = d->mouseY = 0;
  Mouse(200, 100, 0);   // the first full-screen read discards its movement
  EXPECT_EQ(d->mouseX, 0);
  Mouse(230, 110, 0);
  EXPECT_EQ(d->mouseX, 30);
  EXPECT_EQ(d->mouseY, 10);
  Mouse(260, 150, 1);   // held: the pointer stands, the movement is lost to it
  EXPECT_EQ(d->mouseX, 30);
  Mouse(270, 150, 0);
  EXPECT_EQ(d->mouseX, 40);
  Mouse(5000, -900, 0);
  EXPECT_EQ(d->mouseX, 639);
  EXPECT_EQ(d->mouseY, 0);
}

TEST_F(ToolTest, PanesAreRedrawnOnlyWhenDirty)
{
  Mouse(0, 0, 0);
  const sBitmap* title = d->titleBitmap;
  EXPECT_EQ(Pixel(title, 0, 0), TOOL_FRAME);
  EXPECT_EQ(Pixel(title, 200, 6), TOOL_BACKGROUND);
  EXPECT_EQ(Pixel(d->listBitmap, 0, 60), TOOL_FRAME);
  EXPECT_EQ(d->titleDirty, 0);
  d->titleBitmap->data[title->pitch * 5 + 4 * 200] = 0x55;
  Mouse(0, 0, 0);
  EXPECT_EQ(Pixel(title, 200, 5) & 0xFF, 0x55u);
  d->titleDirty = 1;
  Mouse(0, 0, 0);
  EXPECT_EQ(Pixel(title, 200, 5), TOOL_BACKGROUND);
}

TEST_F(ToolTest, KeyCacheHoldsTheEarliestKeysAndResetsTheTracks)
{
  for (i32 t = 40; t >= 0; t--)
    d->scene->AddMarker(sNewKey(7, t * 10, 0));
  d->scene->ApplyEvent(sEventOf(EVENT_SPECIAL_FX, 3, FX_ZOOM, 0, 0, 1000));
  d->scene->SetTime(100, false);
  d->CollectKeys();
  EXPECT_EQ(d->keyCount[7], 32);
  EXPECT_EQ(d->keyCache[7][0]->time, 0);
  EXPECT_EQ(d->keyCache[7][31]->time, 310);
  EXPECT_EQ(d->scene->tracks[3].kind, EVENT_UNUSED);
  EXPECT_EQ(d->scene->time, 0);
}

} // namespace
