// The tool's panes and input: pane rectangles, bitmaps and overlays, the
// two layouts and the -e switch, the pointer in a window and in full screen,
// and the routing of presses to the (possibly hidden) panes.
#include "tool_test.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ranges>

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

TEST_F(ToolTest, HiddenPanesLeaveOnlyTheTimelineItsPresses)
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
  // The top rows right of the view band lie on the hidden menu, which takes
  // no press: the owner stays, and so does it left of the menu.
  Mouse(500, 20, 1);
  EXPECT_EQ(d->pressOwner, OWNER_TIMELINE);
  Mouse(500, 20, 0);
  Mouse(100, 20, 1);
  EXPECT_EQ(d->pressOwner, OWNER_TIMELINE);
  Mouse(100, 20, 0);
  EXPECT_EQ(d->timelineDrag, TDRAG_NONE);
  EXPECT_EQ(gFakeVok.calls.size(), 2u);
  // The list lies inside the view band.
  Mouse(100, 350, 1);
  EXPECT_EQ(d->pressOwner, OWNER_VIEW);
  EXPECT_EQ(d->viewDragButtons, 0u);   // no view drag as shipped
}

// What a press may change of what the show plays and stores: the scene's
// keys and events, the director's mode and times, the tool's selection,
// page and press owner (a press the menu or list took), the visibility
// stream, and the files of the data folder.
struct sToolState {
  std::vector<std::string> markers, events;
  std::map<std::string, i32> values;
  std::map<std::string, std::string> files;
};

// The names of what differs between a and b, empty when nothing does.
std::string Changes(const sToolState& a, const sToolState& b)
{
  std::string changes;
  if (a.markers != b.markers)
    changes += " keys";
  if (a.events != b.events)
    changes += " events";
  for (const auto& [name, value] : a.values)
    if (b.values.at(name) != value)
      changes += " " + name + " " + std::to_string(value) + "->" + std::to_string(b.values.at(name));
  for (const auto& [name, bytes] : b.files)
    if (!a.files.count(name) || a.files.at(name) != bytes)
      changes += " " + name;
  for (const auto& [name, bytes] : a.files)
    if (!b.files.count(name))
      changes += " " + name + " removed";
  return changes;
}

sToolState StateOf(const sDirector& d, const std::filesystem::path& folder)
{
  sToolState s;
  for (u32 i = 0; i < d.scene->markerCount; i++) {
    sMarker m = *d.scene->markers[i];
    m.taken = 0;   // scratch
    s.markers.emplace_back(reinterpret_cast<const char*>(&m), sizeof m);
  }
  for (u32 i = 0; i < d.scene->eventCount; i++)
    s.events.emplace_back(reinterpret_cast<const char*>(d.scene->events[i]), sizeof(sEvent));
  s.values = {{"mode", d.mode}, {"scene time", d.scene->time}, {"event time", d.eventTimeline.time},
              {"spline time", d.splineTimeline.time}, {"page", d.page}, {"selected row", d.selectedRow},
              {"range end", d.rangeEnd}, {"scroll", d.scroll}, {"current spline", d.currentSpline},
              {"stream length", d.visLength}, {"layout", d.fullScreenLayout}, {"press owner", d.pressOwner}};
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.is_regular_file()) {
      std::ifstream in(e.path(), std::ios::binary);
      s.files[e.path().lexically_relative(folder).string()] = {std::istreambuf_iterator<char>(in), {}};
    }
  return s;
}

// Every pixel row of r that the view does not cover, at r's left and right
// columns and its middle.
std::vector<std::pair<i32, i32>> PlacesBesideTheView(const sRect& r, const sRect& view)
{
  std::vector<std::pair<i32, i32>> places;
  for (i32 y = r.top; y < r.bottom; y++)
    for (i32 x : {r.left, (r.left + r.right) / 2, r.right - 1})
      if (!view.Contains(x, y))
        places.push_back({x, y});
  return places;
}

struct HiddenLayoutCase {
  i32 width, height;
  size_t menuPlaces, listPlaces;   // pointer places beside the view
};

// The shipped layout at three sizes: clicks on every menu and list row that
// the 16:10 view leaves free (the black bars), with each page open and on
// the page the show starts with, leave everything as it was.
TEST_F(ToolTest, ClicksBesideTheShippedViewChangeNothing)
{
  const HiddenLayoutCase cases[] = {
      {640, 480, 40 * 3, 0},                  // the logo strip above the band; the list inside it
      {1024, 768, (64 + 24) * 3, 24 * 3},    // above and below the 1024 x 640 band
      {1920, 1080, 1040 * 2, 122},            // beside the 1728 x 1080 band
  };
  for (const HiddenLayoutCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    DirectorAt(c.width, c.height);
    ASSERT_EQ(d->fullScreenLayout, 1);
    Keys(1, {0, 1000, 2000});
    d->scene->AddEvent(sNewEvent(EVENT_START_SPLINE, 0, 1, 0, 0, 2000));
    d->scene->AddEvent(sNewEvent(EVENT_SPECIAL_FX, 12, FX_FADE, 0, 500, 300, FUNC_RAMPUP, 0xFF000000));
    WriteStream({0x1000, 0x2000, 0x3001});
    d->Play();
    ASSERT_EQ(d->mode, MODE_PLAY_VISIBILITY);
    std::vector<std::pair<i32, i32>> menu = PlacesBesideTheView(d->menuRect, d->viewRect);
    std::vector<std::pair<i32, i32>> list = PlacesBesideTheView(d->listRect, d->viewRect);
    EXPECT_EQ(menu.size(), c.menuPlaces);
    EXPECT_EQ(list.size(), c.listPlaces);
    for (u32 open : {0u, u32(PAGE_SYSTEM), u32(PAGE_SPLINE_OVERVIEW), u32(PAGE_SPLINE_EDITOR), u32(PAGE_EVENT_DEFINE),
                     u32(PAGE_EVENT_TIMING)}) {
      SCOPED_TRACE("page " + std::to_string(open));
      Open(open);
      Mouse(0, 0, 0);   // lays the open page's rows out
      gFakeVok.calls.clear();
      sToolState before = StateOf(*d, dir_);
      // Bottom up, so that the open page's commands are pressed before
      // the page rows above them.
      for (const std::vector<std::pair<i32, i32>>* places : {&list, &menu})
        for (auto [x, y] : std::ranges::reverse_view(*places)) {
          Mouse(x, y, 0);
          Mouse(x, y, 1);
          Mouse(x, y, 0);
        }
      EXPECT_EQ(Changes(before, StateOf(*d, dir_)), "");
      EXPECT_THAT(gFakeVok.calls, ::testing::IsEmpty());
    }
  }
}

// The shipped layout's one pane that takes presses is the hidden timeline,
// the bottom 40 rows over the whole width: where the view does not cover
// them (below the band at 640 x 480 and 1024 x 768, the side bars' bottom
// rows at 1920 x 1080; nowhere at 1920 x 1200) a drag there moves the time
// and its release seeks the song. Every other press beside the view does
// nothing, as the README says.
TEST_F(ToolTest, TheShippedLayoutsBottomRowsSetTheTimeWhereTheViewLeavesThem)
{
  struct Place {
    i32 x, y;
    bool seeks;
  };
  struct Layout {
    i32 width, height;
    std::vector<Place> places;
  };
  const Layout layouts[] = {
      {640, 480, {{0, 440, true}, {639, 479, true}, {320, 439, false}, {600, 20, false}}},
      {1024, 768, {{0, 728, true}, {1023, 767, true}, {500, 727, false}, {500, 703, false}}},
      {1920, 1080,
       {{0, 1079, true}, {95, 1040, true}, {1824, 1040, true}, {1919, 1079, true}, {95, 1039, false},
        {1824, 1039, false}, {96, 1079, false}, {1823, 1060, false}, {1900, 500, false}}},
      {1920, 1200, {{0, 1199, false}, {1919, 1160, false}}},
  };
  for (const Layout& l : layouts)
    for (const Place& p : l.places) {
      SCOPED_TRACE(std::to_string(l.width) + " x " + std::to_string(l.height) + " at " + std::to_string(p.x) + "," +
                   std::to_string(p.y));
      DirectorAt(l.width, l.height);
      WriteStream({0x1000, 0x2000, 0x3001});
      d->Play();
      ASSERT_EQ(d->activeTimeline, &d->eventTimeline);
      d->eventTimeline.time = 1234;
      const i32 dx = p.x + 10 < l.width ? 10 : -10;   // a drag of 10 pixels, 16 ms each
      Mouse(p.x, p.y, 0);
      gFakeVok.calls.clear();
      Mouse(p.x, p.y, 1);
      Mouse(p.x + dx, p.y, 1);
      Mouse(p.x + dx, p.y, 0);
      if (p.seeks) {
        const i32 time = 1234 + 16 * dx;
        EXPECT_EQ(d->eventTimeline.time, time);
        ASSERT_EQ(gFakeVok.calls.size(), 2u);
        EXPECT_EQ(gFakeVok.calls[0], "vokTimeToPosition " + std::to_string(i32(f32(time) * 65.536f)));
      } else {
        EXPECT_EQ(d->eventTimeline.time, 1234);
        EXPECT_THAT(gFakeVok.calls, ::testing::IsEmpty());
      }
    }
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
  Mouse(100, 100, 0);
  Mouse(300, 460, 1);
  EXPECT_EQ(d->pressOwner, OWNER_TIMELINE);
  EXPECT_EQ(d->timelineDrag, TDRAG_SET_TIME);
  Mouse(300, 460, 0);
  // The menu's strip above its rows and the list's rows take presses.
  Mouse(500, 20, 1);
  EXPECT_EQ(d->pressOwner, OWNER_MENU);
  Mouse(500, 20, 0);
  Mouse(100, 333, 1);   // list row 0
  EXPECT_EQ(d->pressOwner, OWNER_LIST);
  EXPECT_EQ(d->selectedRow, 0);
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
