// The menu: the rows laid out for each page, the flash of a clicked row,
// opening and closing pages.
#include "tool_test.h"

#include <algorithm>

namespace {

// Labels of the placed rows, top to bottom.
std::vector<std::string> Placed()
{
  // The pair puts the top edge first, so the sort orders rows by their place on screen, whatever
  // their order in the table; the label only breaks ties.
  std::vector<std::pair<i32, std::string>> rows;
  for (sMenuItem* r = gMenuItems; r->kind != MENU_END; r++)
    if (r->placed)
      rows.push_back({r->rect.top, r->label});
  std::sort(rows.begin(), rows.end());
  std::vector<std::string> out;
  for (auto& r : rows)
    out.push_back(r.second);
  return out;
}

using ::testing::ElementsAre;

TEST_F(ToolTest, MenuShowsThePagesThenTheOpenPagesCommands)
{
  d->DrawMenu();
  EXPECT_THAT(Placed(), ElementsAre("System", "Spline Overview", "Spline Editor", "Event Define", "Event Timing"));
  EXPECT_EQ(Row("System")->rect.top, 43);   // below the 40-line logo and its separator
  // Five page rows of 10 pixels each: 43 + 5 * 10 = 93.
  EXPECT_EQ(Row("Event Timing")->rect.bottom, 93);
  Open(PAGE_EVENT_DEFINE);
  d->DrawMenu();
  EXPECT_THAT(Placed(), ElementsAre("System", "Spline Overview", "Spline Editor", "Event Define", "Event Timing",
                                    "Play", "reset camera", "copy event"));
  // The page rows end at 93 and the commands start at 98, so y = 95 below falls in the gap between
  // the two groups.
  EXPECT_EQ(Row("Play")->rect.top, 98);
  EXPECT_EQ(Pixel(d->menuBitmap, 80, 95), TOOL_FRAME);   // the separator
  Open(PAGE_SPLINE_EDITOR);
  d->DrawMenu();
  EXPECT_EQ(Placed().size(), 5u + 14u);
  Open(PAGE_SYSTEM);
  d->DrawMenu();
  EXPECT_THAT(Placed(), ElementsAre("System", "Spline Overview", "Spline Editor", "Event Define", "Event Timing",
                                    "Exit", "Parent directory", "Root directory", "Load", "Save"));
  // Fifth command of its page: 98 + 4 * 10 = 138.
  EXPECT_EQ(Row("Save")->rect.top, 138);
}

TEST_F(ToolTest, AClickedRowFlashesForOneDrawing)
{
  Open(PAGE_EVENT_TIMING);
  d->DrawMenu();
  sMenuItem* reset = Row("Reset Time");
  d->ClickMenu(50, reset->rect.top + 3);
  EXPECT_EQ(d->clickedId, i32(0x4000007));
  EXPECT_EQ(d->menuDirty, 1);
  d->DrawMenu();
  EXPECT_EQ(Pixel(d->menuBitmap, 2, reset->rect.top + 1), TOOL_HIGHLIGHT);
  EXPECT_EQ(d->clickedId, -1);
  // The drawing that shows the flash leaves the menu dirty, so another drawing follows and the
  // highlight does not stay.
  EXPECT_EQ(d->menuDirty, 1);
  // Wiping the bitmap removes the first drawing's highlight, so the pixels read below can come
  // only from the second drawing.
  d->menuBitmap->Box(TOOL_BACKGROUND, 0, 0, 160, 440);
  d->DrawMenu();
  EXPECT_EQ(Pixel(d->menuBitmap, 2, reset->rect.top + 1), TOOL_BACKGROUND);
  // A page row stays highlighted while its page is open.
  EXPECT_EQ(Pixel(d->menuBitmap, 2, Row("Event Timing")->rect.top + 1), TOOL_HIGHLIGHT);
}

TEST_F(ToolTest, ClickingTheOpenPageClosesIt)
{
  Open(PAGE_EVENT_TIMING);
  // Mode, row and scroll get values unlike the ones expected after closing, so each reset shows.
  d->mode = MODE_PLAY;
  d->selectedRow = 3;
  d->scroll = 40;
  d->DrawList();   // stores the page's scroll
  d->DrawMenu();
  d->ClickMenu(10, Row("Event Timing")->rect.top + 2);
  EXPECT_EQ(d->page, -1);
  EXPECT_EQ(d->mode, MODE_IDLE);
  EXPECT_EQ(d->selectedRow, -1);
  EXPECT_EQ(d->scroll, 0);
  char header[256];
  EXPECT_STREQ(d->ListHeader(header, sizeof header), "---");
  EXPECT_EQ(d->ListRows(), 0);
  d->DrawMenu();
  EXPECT_EQ(Placed().size(), 5u);
  // Opening it again brings its scroll back.
  Open(PAGE_EVENT_TIMING);
  // Closing set scroll to 0, so the 40 can come only from what DrawList stored for the page.
  EXPECT_EQ(d->scroll, 40);
}

TEST_F(ToolTest, LeavingSplineOverviewTakesItsSelectedSpline)
{
  Open(PAGE_SPLINE_OVERVIEW);
  EXPECT_EQ(d->selectedRow, 1);   // the current spline
  // Differs from the current spline 1, so the 42 expected below must come from this selection.
  d->selectedRow = 42;
  Open(PAGE_SPLINE_EDITOR);
  EXPECT_EQ(d->currentSpline, 42);
  EXPECT_EQ(d->selectedRow, -1);
}

TEST_F(ToolTest, TheMenuTableIsAsShipped)
{
  i32 rows = 0;
  for (sMenuItem* r = gMenuItems; r->kind != MENU_END; r++)
    rows++;
  EXPECT_EQ(rows, 48);
  EXPECT_EQ(Row("Die Z Funktion")->id, 0x2000010u);
  EXPECT_STREQ(Row("Start")->hotkeyLabel, "\xF6");
  // Passes only if the key code is held as 246; the same byte read as a signed char would be -10.
  EXPECT_EQ(Row("Start")->hotkey, 0xF6);
  EXPECT_STREQ(Row("delete")->hotkeyLabel, "del");
  EXPECT_EQ(Row("Event Filter 15")->id, 0x4000034u);
}

} // namespace
