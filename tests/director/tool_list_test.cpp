// The list pane: row texts of every page, selection, scrolling, the edit
// fields armed by a second click with their kinds, limits and cursor.
#include "tool_test.h"

namespace {

// Clicks are given in character cells and turned into pixels: cells are 6 by 10, the text starts
// at x 4 and a header row lies on top, so row 1, column 5 is clicked at (36, 25) when unscrolled.
// A first click selects a row, and a second one on it arms the field under the pointer or opens a
// folder. DrawList brings rowCount up to date and drops a selection outside the rows, so tests
// draw before they rely on either.
class ListTest : public ToolTest {
 protected:
  // A click on list row `row` at character column `column`.
  void Click(i32 row, i32 column) { d->ClickList(4 + column * 6 + 2, (row + 1) * 10 + 5 - d->scroll); }
};

TEST_F(ListTest, RowTextsOfEveryPage)
{
  Keys(1, {0, 1234});
  // One digit more than the column shows: the row prints only the low 16 bits, 2345.
  d->keyCache[1][1]->a = 0x12345;
  // Set on the second key; the overview row still shows 00000000, as a spline's mask is read from
  // its first key.
  d->keyCache[1][1]->visibility = 0xABC;
  d->scene->AddEvent(sNewEvent(EVENT_SPECIAL_FX, 3, FX_FADE, 7, 4500, 800, FUNC_SINUS, 0x80FF0000));
  d->scene->AddEvent(sNewEvent(42, 15, 300, 0, 999999, 11, 99, 0));
  d->templates[27] = sEventOf(EVENT_ANIMATION, 2, 4, 0, 0, 1000);
  sStrCopy(d->splineNames[1], "camera", 64);
  char header[256];

  Open(PAGE_SPLINE_EDITOR);
  EXPECT_STREQ(d->ListHeader(header, 256), "key time  x        y        z        a    b    c    zoom");
  EXPECT_EQ(d->ListRows(), 2);
  EXPECT_EQ(RowText(1), "01 001234 04d20000 00000000 00000000 2345 0000 0000 00010000");

  Open(PAGE_EVENT_TIMING);
  EXPECT_STREQ(d->ListHeader(header, 256), "time   kind            nr  frame track aarrggbb func     duration");
  EXPECT_EQ(RowText(0), "004500 special fx      001   007    03 80FF0000 sinus      000800");
  EXPECT_EQ(RowText(1), "999999 ???             300   000    15 00000000 ???        000011");

  Open(PAGE_EVENT_DEFINE);
  EXPECT_EQ(d->ListRows(), 52);
  EXPECT_EQ(RowText(0), " A unused          000   000    00 FFFFFFFF rampup     001000");
  // Rows 0 to 25 are A to Z and 26 to 51 are a to z, so row 27 is b.
  EXPECT_EQ(RowText(27), " b animation       004   000    02 00000000 rampup     001000");

  Open(PAGE_SPLINE_OVERVIEW);
  EXPECT_STREQ(d->ListHeader(header, 256), "key keys time   visibility");
  EXPECT_EQ(d->ListRows(), 256);
  // The name is padded to 64 characters: 6 of "camera" and 58 blanks.
  EXPECT_EQ(RowText(1), "001 0002 001234 00000000 " + std::string("camera") + std::string(58, ' '));
  EXPECT_EQ(RowText(255).substr(0, 24), "255 0000 000000 00000000");

  Open(PAGE_SYSTEM);
  std::filesystem::create_directories(dir_ / "softexp/cams");
  d->ReadFolder();
  EXPECT_STREQ(d->ListHeader(header, 256), "bytes      typ softexp");
  // The two entries of the folder plus the "new file" row at the end.
  EXPECT_EQ(d->ListRows(), 3);
  EXPECT_EQ(RowText(0).substr(0, 18), "         0 dir cam");
  EXPECT_EQ(RowText(1).substr(10), "     tulbrine.3d");
  EXPECT_EQ(RowText(2), "new file       splines.3d");
  d->listing[1].size = 0xFFFFFFFF;   // 4 GB or more
  EXPECT_EQ(RowText(1).substr(0, 10), "        -1");
}

TEST_F(ListTest, DrawingSelectionAndTheSpecialFxColour)
{
  d->scene->AddEvent(sNewEvent(EVENT_SPECIAL_FX, 3, FX_FADE, 7, 4500, 800));
  d->scene->AddEvent(sNewEvent(EVENT_START_SPLINE, 3, 1, 0, 5000, 800));
  Open(PAGE_EVENT_TIMING);
  d->selectedRow = 1;
  // The selection was set directly, so the list has to be marked for redrawing by hand.
  d->listDirty = 1;
  d->RedrawPanes();
  const sBitmap* b = d->listBitmap;
  EXPECT_EQ(Pixel(b, 100, 5), TOOL_FRAME);            // header band
  EXPECT_EQ(Pixel(b, 2, 25), TOOL_BACKGROUND);
  EXPECT_EQ(Pixel(b, 300, 21), TOOL_HIGHLIGHT);       // row 1 selected
  i32 fx = 0, text = 0;   // row 0 is drawn in the special-fx colour
  // This area is the six-character time column of row 0: y 10 to 19, x 4 to 39.
  for (i32 y = 10; y < 20; y++)
    for (i32 x = 4; x < 40; x++) {
      fx += Pixel(b, x, y) == TOOL_TEXT_FX;
      text += Pixel(b, x, y) == TOOL_TEXT;
    }
  EXPECT_GT(fx, 10);
  EXPECT_EQ(text, 0);
  // Clicking the header or below the last row deselects.
  Click(-1, 10);
  d->DrawList();
  EXPECT_EQ(d->selectedRow, -1);
  Click(1, 10);
  EXPECT_EQ(d->selectedRow, 1);
  Click(5, 10);
  d->DrawList();
  EXPECT_EQ(d->selectedRow, -1);
}

// 30 rows of 10 pixels in a pane of 122: rows 0-9 fit (row 9 spans 100-110).
TEST_F(ListTest, ScrollingByADragInTheRightmostColumns)
{
  for (i32 i = 0; i < 30; i++)
    d->scene->AddEvent(sNewEvent(EVENT_START_SPLINE, 0, 1, 0, 1000 * i, 500));
  Open(PAGE_EVENT_TIMING);
  d->listDirty = 1;
  d->RedrawPanes();
  EXPECT_EQ(d->rowCount, 30);
  EXPECT_EQ(d->maxScroll, 31 * 10 - 122 + 1);
  EXPECT_EQ(Pixel(d->listBitmap, 100, 111), TOOL_BACKGROUND);   // no row 10
  // The mouse position at the press is the drag's zero point: 530 later scrolls by 30, and 2000 is
  // held at maxScroll, 189.
  d->rawY = 500;
  d->ClickList(475, 50);
  EXPECT_EQ(d->scrollDrag, 1);
  EXPECT_EQ(d->selectedRow, -1);
  d->DragListScroll(530, 1);
  EXPECT_EQ(d->scroll, 30);
  d->DragListScroll(2000, 1);
  EXPECT_EQ(d->scroll, d->maxScroll);
  // A 0 as second argument means the button is up: the scroll follows one last time, 100 - 500
  // held at 0, and the drag ends. The 900 after it therefore moves nothing.
  d->DragListScroll(100, 0);
  EXPECT_EQ(d->scroll, 0);
  EXPECT_EQ(d->scrollDrag, 0);
  d->DragListScroll(900, 0);
  EXPECT_EQ(d->scroll, 0);
}

TEST_F(ListTest, ASecondClickArmsTheFieldUnderThePointer)
{
  Keys(1, {0, 1000, 2000});
  Open(PAGE_SPLINE_EDITOR);
  d->DrawList();
  Click(1, 5);
  EXPECT_EQ(d->selectedRow, 1);
  EXPECT_EQ(d->editKind, 0);
  Click(1, 5);   // the time's third digit
  EXPECT_EQ(d->editKind, FIELD_DECIMAL);
  EXPECT_EQ(d->editFirst, 3);
  EXPECT_EQ(d->editEnd, 9);
  // The cursor counts from the field's right end, 0 being the last character: 9 - 5 - 1 = 3.
  EXPECT_EQ(d->editCursor, 3);
  EXPECT_EQ(d->editMin, 1);      // strictly between the neighbours
  EXPECT_EQ(d->editMax, 1999);
  EXPECT_EQ(d->editValue, &d->keyCache[1][1]->time);
  d->DrawList();
  const sBitmap* b = d->listBitmap;
  EXPECT_EQ(Pixel(b, 3 * 6 + 4, 21), TOOL_FRAME);                      // the armed field
  EXPECT_EQ(Pixel(b, (9 - 3 - 1) * 6 + 4, 21), TOOL_CURSOR);           // the cursor cell
  EXPECT_EQ(d->keyCache[1][1]->time, 1000);                              // nothing changes
  Click(1, 43);   // key b: hex, limits 0-65535
  Click(1, 43);
  EXPECT_EQ(d->editKind, FIELD_HEX);
  EXPECT_EQ(d->editMax, 65535);
  EXPECT_EQ(d->editCursor, 46 - 43 - 1);
  EXPECT_EQ(d->editValue, &d->keyCache[1][1]->b);
  // Column 9 is the gap between the time, columns 3 to 8, and x, which begins at 10.
  Click(1, 9);    // between fields: only redrawn
  Click(1, 9);
  EXPECT_EQ(d->editKind, 0);
  EXPECT_EQ(d->editCursor, -1);

  Open(PAGE_SPLINE_OVERVIEW);
  Click(1, 30);
  Click(1, 30);
  EXPECT_EQ(d->editKind, FIELD_TEXT);
  // No name is set here, so the cursor goes to the field's first column, 25, and not to the
  // clicked column 30.
  EXPECT_EQ(d->editCursor, 88 - 25 - 1);
  EXPECT_EQ(d->editValue, d->splineNames[1]);
  // The mask is stored in a spline's first key, so without keys there is nothing to edit.
  Click(2, 20);
  Click(2, 20);   // visibility of a spline without keys: disarmed
  EXPECT_EQ(d->editKind, 0);

  Open(PAGE_EVENT_DEFINE);
  Click(0, 10);
  Click(0, 10);
  EXPECT_EQ(d->editKind, FIELD_CHOICE);
  EXPECT_EQ(d->editCursor, -1);
  EXPECT_EQ(d->editMax, 8);
}

TEST_F(ListTest, SystemPageEntersFoldersAndTakesFileNames)
{
  std::filesystem::create_directories(dir_ / "softexp/cams");
  d->ReadFolder();
  Open(PAGE_SYSTEM);
  d->DrawList();
  Click(0, 20);
  Click(0, 20);
  EXPECT_STREQ(d->folder, "softexp/cams");
  EXPECT_EQ(d->listingCount, 0);
  d->DrawList();
  // An empty folder still shows the "new file" row.
  EXPECT_EQ(d->rowCount, 1);
  // Without a selection the next click counts as a first one again.
  d->selectedRow = -1;
  sStrCopy(d->folder, "softexp", sizeof d->folder);
  d->ReadFolder();
  d->DrawList();
  Click(1, 20);
  Click(1, 20);
  EXPECT_STREQ(d->fileName, "tulbrine.3d");
  // The last row arms the file name's field, the cursor after the name.
  Click(2, 28);
  Click(2, 28);
  EXPECT_EQ(d->editKind, FIELD_TEXT);
  EXPECT_EQ(d->editFirst, 15);
  EXPECT_EQ(d->editEnd, 30);
  EXPECT_EQ(d->editCursor, 3);   // 15 - 11 = 4 > 29 - 28: 14 - 11
  EXPECT_EQ(d->editValue, d->fileName);
  // A folder that would not fit keeps the old one.
  std::string longName(300, 'x');
  // The folder alone still fits, but joined with another 300 characters it does not.
  sStrCopy(d->folder, longName.c_str(), sizeof d->folder);
  sStrCopy(d->listing[0].name, longName.c_str(), sizeof d->listing[0].name);
  d->listing[0].isDirectory = 1;
  // With the row already selected, a single click acts as the second one.
  d->selectedRow = 0;
  Click(0, 20);
  EXPECT_EQ(std::string(d->folder), longName);
  EXPECT_EQ(sLogLines("folder path too long").size(), 1u);
}

} // namespace
