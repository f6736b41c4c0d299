// The menu pane: the five pages and their commands as one static table, laid
// out below the logo (the page rows, then the open page's commands), hit by
// presses, and opened, closed or run by SelectMenuItem.
#include "scene/tool/tool.h"

#include "images/bitmap.h"
#include "images/font.h"

// Lays out the menu from one table and runs the row a press hits. The table holds both fixed data
// and live state: DrawMenu writes rect and placed, ClickMenu tests them, and SelectMenuItem
// changes selected, the open page and the list state shared with the list pane. Presses therefore
// work only on what the last drawing placed. Commands go on to DoCommand, whose result becomes the
// row's new selected state.
#define PAGE(id, key, keyLabel, label) {MENU_PAGE, id, i32(key), keyLabel, label, {0, 0, 0, 0}, 0, 0}
#define COMMAND(id, key, keyLabel, label) {MENU_COMMAND, id, i32(key), keyLabel, label, {0, 0, 0, 0}, 0, 0}

// Rows are drawn in table order within a pass, so Spline Overview with id 0x500 stands second. A
// command's id carries its page's id shifted left by 16: 0x5000001 belongs to 0x500. The loops run
// until MENU_END, which must stay last.
sMenuItem gMenuItems[MENU_ROWS + 1] = {
  PAGE(0x100, 0x10001, "f1", "System"),
  COMMAND(0x1000001, 0x1B, "esc", "Exit"),
  COMMAND(0x1000002, 0, "", "Parent directory"),
  COMMAND(0x1000003, 0, "", "Root directory"),
  COMMAND(0x1000004, 0, "", "Load"),
  COMMAND(0x1000005, 0, "", "Save"),
  PAGE(0x500, 0x10002, "f2", "Spline Overview"),
  COMMAND(0x5000001, 0, "", "copy"),
  COMMAND(0x5000002, 0, "", "paste"),
  COMMAND(0x5000003, 0x10021, "del", "delete"),
  PAGE(0x200, 0x10003, "f3", "Spline Editor"),
  COMMAND(0x2000001, 0x73, "s", "Start/Stop"),
  COMMAND(0x2000031, 0x72, "r", "reset camera"),
  COMMAND(0x2000002, 0, "", "Add Key After"),
  COMMAND(0x2000003, 0x10020, "ins", "Add New Key"),
  COMMAND(0x2000004, 0x10021, "del", "Delete Key"),
  COMMAND(0x2000005, 0, "", "Key -> Camera"),
  COMMAND(0x2000006, 0, "", "Camera -> Key"),
  COMMAND(0x2000007, 0, "", "Set Time to Key"),
  COMMAND(0x2000008, 0, "", "Die Y Funktion"),
  COMMAND(0x2000009, 0, "", "Die Y2 Funktion"),
  COMMAND(0x2000010, 0, "", "Die Z Funktion"),
  COMMAND(0x2000011, 0, "", "Die Z2 Funktion"),
  COMMAND(0x2000020, 0, "", "Copy Spline Key"),
  COMMAND(0x2000021, 0, "", "Paste Spline Key"),
  PAGE(0x300, 0x10004, "f4", "Event Define"),
  COMMAND(0x3000001, 0x73, "s", "Play"),
  COMMAND(0x3000011, 0x72, "r", "reset camera"),
  COMMAND(0x3000002, 0, "", "copy event"),
  PAGE(0x400, 0x10005, "f5", "Event Timing"),
  COMMAND(0x4000001, 0xF6, "\xF6", "Start"),
  COMMAND(0x4000002, 0xFC, "\xFC", "Record"),
  COMMAND(0x4000003, 0xE4, "\xE4", "Stop"),
  COMMAND(0x4000011, 0x72, "r", "reset camera"),
  COMMAND(0x4000004, 0x10020, "ins", "Insert Event"),
  COMMAND(0x4000005, 0x10021, "del", "Delete Event"),
  COMMAND(0x4000006, 0, "", "Set Time of Event"),
  COMMAND(0x4000007, 0x23, "#", "Reset Time"),
  COMMAND(0x4000008, 0, "", "display pattern positions"),
  COMMAND(0x4000009, 0, "", "copy event"),
  COMMAND(0x4000021, 0, "", "Render Visibility"),
  COMMAND(0x4000022, 0, "", "Play Visibility"),
  COMMAND(0x4000023, 0, "", "Save Visibility"),
  COMMAND(0x4000024, 0, "", "Load Visibility"),
  COMMAND(0x4000031, 0, "", "Event Filter 12"),
  COMMAND(0x4000032, 0, "", "Event Filter 13"),
  COMMAND(0x4000033, 0, "", "Event Filter 14"),
  COMMAND(0x4000034, 0, "", "Event Filter 15"),
  {MENU_END, 0, 0, "", "", {0, 0, 0, 0}, 0, 0},
};

// Which rows a layout pass takes: the pages, the open page's commands, the sub-page's.
static bool sInPass(const sMenuItem& row, i32 pass, i32 page, i32 subPage)
{
  // Page ids such as 0x500 lie below 0x10000 and command ids above it. A page or subPage of -1
  // equals no row's masked id, so that pass takes nothing.
  if (pass == 0)
    return row.id < 0x10000;
  return (row.id & PAGE_MASK) == u32(pass == 1 ? page : subPage);
}

void sDirector::DrawMenu()
{
  sBitmap* b = menuBitmap;
  i32 mw = b->width, lh = font->lineHeight;
  i32 logoHeight = logoBitmap ? logoBitmap->height : 0;
  if (logoBitmap)
    b->Blit(logoBitmap, sBlitRect{1, 1, 1, 1, logoBitmap->width - 2, logoBitmap->height});
  u32 frame = b->ColorToIndex(TOOL_FRAME);
  b->Box(frame, 0, logoHeight + 2, mw, logoHeight + 3);
  i32 y = logoHeight + 3;
  // Rows of a page that has been closed keep their old rect, so clearing placed first stops
  // ClickMenu from hitting them.
  for (sMenuItem* row = gMenuItems; row->kind != MENU_END; row++)
    row->placed = 0;
  u32 text = b->ColorToIndex(TOOL_TEXT), selectedText = b->ColorToIndex(TOOL_TEXT_SELECTED);
  u32 highlight = b->ColorToIndex(TOOL_HIGHLIGHT);
  for (i32 pass = 0; pass < 3; pass++) {
    bool first = true;
    for (sMenuItem* row = gMenuItems; row->kind != MENU_END; row++) {
      if (!sInPass(*row, pass, page, subPage))
        continue;
      // Drawn with the first row a pass takes, so a pass without rows leaves no separator.
      if (first && pass > 0) {
        b->Box(frame, 0, y + 2, mw, y + 3);
        y += 5;
      }
      first = false;
      row->placed = 1;
      row->rect = {0, y, mw, y + lh + 2};
      bool lit = row->selected || row->id == u32(clickedId);
      if (lit)
        b->BoxRect(highlight, row->rect);
      font->SetTarget(b, lit ? selectedText : text);
      font->PrintInBox(4, y, mw - 4, y + lh + 2, FONT_ALIGN_LEFT, row->label, -1);
      font->PrintInBox(4, y, mw - 4, y + lh + 2, FONT_ALIGN_RIGHT, row->hotkeyLabel, -1);
      y += lh + 2;
    }
  }
  // A clicked row is highlighted for one drawing.
  if (clickedId != -1) {
    // sBeginPane cleared menuDirty before this call, so setting it here survives and the next step
    // redraws the row without the highlight.
    clickedId = -1;
    menuDirty = 1;
  }
}

void sDirector::ClickMenu(i32 x, i32 y)
{
  for (sMenuItem* row = gMenuItems; row->kind != MENU_END; row++)
    if (row->placed && row->rect.Contains(x, y))
      SelectMenuItem(row);
}

void sDirector::SelectMenuItem(sMenuItem* row)
{
  if (row->kind == MENU_COMMAND) {
    // The command gets the current state and gives back the new one: DoSplineCommand, for example,
    // returns the preview's state inverted, while its other commands return it unchanged.
    row->selected = u8(DoCommand(row->id, row->selected));
  } else if (row->kind == MENU_SUBPAGE) {
    subPage = i32(row->id << 16);
    DoCommand(row->id, 1);
  } else if (row->kind == MENU_PAGE) {
    EndVisibilityModesFor(row->id);
    // Must run before page and selectedRow change below: the row selected in the overview becomes
    // the spline the editor works on.
    if (page == sOpenPage(PAGE_SPLINE_OVERVIEW) && selectedRow >= 0 && selectedRow < TOOL_SPLINES)
      currentSpline = selectedRow;
    // Pressing the open page's row closes it; with page at -1 the list has no rows and the menu no
    // commands.
    if (row->selected) {
      row->selected = 0;
      page = -1;
    } else {
      for (sMenuItem* r = gMenuItems; r->kind != MENU_END; r++)
        if (r->kind == MENU_PAGE)
          r->selected = 0;
      row->selected = 1;
      page = sOpenPage(row->id);
    }
    scene->ResetTracks();
    mode = MODE_IDLE;
    i32 slot = sScrollSlot(page);
    scroll = slot >= 0 && listScrollSave ? listScrollSave[slot] : 0;
    listDirty = 1;
    scrollDrag = 0;
    // Row numbers mean something else on the new page, so a selection cannot be carried over.
    selectedRow = rangeEnd = -1;
    subPage = -1;
    DoCommand(row->id, 1);
  }
  menuDirty = 1;
  clickedId = i32(row->id);
}
