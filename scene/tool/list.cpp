// The list pane: one text row per item of the open page (folder entries,
// keys of the current spline, event templates, the scene's events, the 256
// splines), selection by a first click, the edit field armed by a second
// click on the selected row, and scrolling by a drag in the rightmost columns.
#include "scene/tool/tool.h"

#include "images/bitmap.h"
#include "images/font.h"

// Draws the open page as text rows and turns presses on them into selections and armed edits. Rows
// and edit fields are tied by character columns: a field's first and end column here must match
// where ListRow's format prints that value, so the two change together. ClickList finds the field
// and takes over its kind, columns and limits, then ArmValue points editValue at the storage
// behind it. DrawList refreshes rowCount and maxScroll, which the next click and scroll drag rely
// on. A zero page ends the table.
const sEditField gEditFields[27] = {
  {0x1000000, 0x1000001, FIELD_ROW, 0, 99, 0, 0},
  {0x2000000, 0x2000001, FIELD_DECIMAL, 3, 9, 0, 999999},
  {0x2000000, 0x2000002, FIELD_HEX, 10, 18, 0, -1},
  {0x2000000, 0x2000003, FIELD_HEX, 19, 27, 0, -1},
  {0x2000000, 0x2000004, FIELD_HEX, 28, 36, 0, -1},
  {0x2000000, 0x2000005, FIELD_HEX, 37, 41, 0, 65535},
  {0x2000000, 0x2000006, FIELD_HEX, 42, 46, 0, 65535},
  {0x2000000, 0x2000007, FIELD_HEX, 47, 51, 0, 65535},
  {0x2000000, 0x2000008, FIELD_HEX, 52, 60, 0, -1},
  {0x3000000, 0x3000001, FIELD_CHOICE, 3, 18, 0, 8},
  {0x3000000, 0x3000002, FIELD_DECIMAL, 19, 22, 0, 255},
  {0x3000000, 0x3000003, FIELD_DECIMAL, 25, 28, 0, 255},
  {0x3000000, 0x3000004, FIELD_DECIMAL, 32, 34, 0, 15},
  {0x3000000, 0x3000005, FIELD_HEX, 35, 43, 0, -1},
  {0x3000000, 0x3000006, FIELD_CHOICE, 44, 54, 0, 6},
  {0x3000000, 0x3000007, FIELD_DECIMAL, 55, 61, 0, 999999},
  {0x4000000, 0x4000001, FIELD_DECIMAL, 0, 6, 0, 999999},
  {0x4000000, 0x4000002, FIELD_CHOICE, 7, 22, 0, 8},
  {0x4000000, 0x4000003, FIELD_DECIMAL, 23, 26, 0, 255},
  {0x4000000, 0x4000004, FIELD_DECIMAL, 29, 32, 0, 255},
  {0x4000000, 0x4000005, FIELD_DECIMAL, 36, 38, 0, 15},
  {0x4000000, 0x4000006, FIELD_HEX, 39, 47, 0, -1},
  {0x4000000, 0x4000007, FIELD_CHOICE, 48, 58, 0, 6},
  {0x4000000, 0x4000008, FIELD_DECIMAL, 59, 65, 0, 999999},
  {0x5000000, 0x5000001, FIELD_HEX, 16, 24, 0, -1},
  {0x5000000, 0x5000002, FIELD_TEXT, 25, 88, 0, 63},
  {0, 0, 0, 0, 0, 0, 0},
};

enum { ROW_TEXT = 256 };

// Names of kinds and funcs; a value outside a table shows its last entry.
static const char* sKindName(i32 kind)
{
  return gEventKindNames[kind >= 0 && kind < 9 ? kind : 9];
}

static const char* sFuncName(i32 func)
{
  return gEventFuncNames[func >= 0 && func < 7 ? func : 7];
}

static char sTemplateLetter(i32 row)
{
  return char(row < 26 ? 'A' + row : 'a' + row - 26);
}

const char* sDirector::ListHeader(char* text, i32 size)
{
  switch (page) {
  case i32(0x1000000):
    sFormat(text, size, "bytes      typ %s", folder);
    return text;
  case i32(0x2000000):
    return "key time  x        y        z        a    b    c    zoom";
  case i32(0x3000000):
    return "key kind           nr  frame track aarrggbb func     duration";
  case i32(0x4000000):
    return "time   kind            nr  frame track aarrggbb func     duration";
  case i32(0x5000000):
    return "key keys time   visibility";
  default:
    return "---";
  }
}

// The folder page has one row more than its listing: row listingCount is the new file line that
// ListRow prints and ArmValue edits.
i32 sDirector::ListRows() const
{
  switch (page) {
  case i32(0x1000000):
    return listingCount + 1;
  case i32(0x2000000):
    return sValidSpline(currentSpline) ? keyCount[currentSpline] : 0;
  case i32(0x3000000):
    return TOOL_TEMPLATES;
  case i32(0x4000000):
    return i32(scene->eventCount);
  case i32(0x5000000):
    return TOOL_SPLINES;
  default:
    return 0;
  }
}

// The row is not checked here, so it must lie below ListRows() for the open page; a page without a
// case yields the empty string set first.
void sDirector::ListRow(i32 row, char* text, i32 size)
{
  text[0] = 0;
  switch (page) {
  case i32(0x1000000):
    if (row < listingCount) {
      const sDirEntry& e = listing[row];
      sFormat(text, size, "%10d %s %s", i32(e.size), e.isDirectory ? "dir" : "   ", e.name);
    } else {
      sFormat(text, size, "new file       %s", fileName);
    }
    break;
  case i32(0x2000000): {
    const sMarker& k = *keyCache[currentSpline][row];
    // The masks keep a negative angle at four digits: -1 prints ffff, where eight digits would
    // push zoom out of columns 52 to 59, which its edit field covers.
    sFormat(text, size, "%02d %06d %08x %08x %08x %04x %04x %04x %08x", row, k.time, k.x, k.y, k.z, k.a & 0xFFFF,
            k.b & 0xFFFF, k.c & 0xFFFF, k.zoom);
    break;
  }
  case i32(0x3000000): {
    const sEvent& e = templates[row];
    sFormat(text, size, " %c %-15s %03d   %03d    %02d %08X %-10s %06d", sTemplateLetter(row), sKindName(e.kind),
            e.nr, e.frame, e.track, e.color, sFuncName(e.func), e.duration);
    break;
  }
  case i32(0x4000000): {
    const sEvent& e = *scene->events[row];
    sFormat(text, size, "%06d %-15s %03d   %03d    %02d %08X %-10s %06d", e.time, sKindName(e.kind), e.nr,
            e.frame, e.track, e.color, sFuncName(e.func), e.duration);
    break;
  }
  case i32(0x5000000): {
    i32 n = keyCount[row];
    // The time shown is the last key's and the visibility the first key's; an empty spline has
    // neither, so zeros are printed instead of reading the cache.
    sFormat(text, size, "%03d %04d %06d %08x %-64s", row, n, n ? keyCache[row][n - 1]->time : 0,
            n ? keyCache[row][0]->visibility : 0, splineNames[row]);
    break;
  }
  default:
    break;
  }
}

void sDirector::DrawList()
{
  sBitmap* b = listBitmap;
  i32 lw = b->width, lh = b->height, rh = font->lineHeight + 2, cw = font->GetWidth(" ", 1);
  char header[ROW_TEXT], text[ROW_TEXT];
  const char* title = ListHeader(header, sizeof header);
  rowCount = ListRows();
  i32 slot = sScrollSlot(page);
  if (slot >= 0 && listScrollSave)
    listScrollSave[slot] = scroll;
  // The extra 1 lets the last row pass the strict bottom test below: with rh 12, lh 100 and 20
  // rows the limit is 153, which puts the last row at 87 to 99; at 152 it would end at 100 and be
  // skipped.
  maxScroll = (rowCount + 1) * rh - lh + 1;
  if (maxScroll < 0)
    maxScroll = 0;
  if (selectedRow < 0 || selectedRow >= rowCount)
    selectedRow = rangeEnd = -1;

  u32 frame = b->ColorToIndex(TOOL_FRAME);
  b->Box(frame, 0, 0, lw, rh);
  font->SetTarget(b, b->ColorToIndex(TOOL_TEXT));
  font->PrintInBox(4, 0, lw - 4, rh, FONT_ALIGN_LEFT, title, -1);
  for (i32 v = 0; v < rowCount; v++) {
    i32 y0 = (v + 1) * rh - scroll, y1 = y0 + rh;
    if (y0 < rh || y1 >= lh)
      continue;
    u32 colour = TOOL_TEXT;
    if (page == sOpenPage(PAGE_EVENT_TIMING) && scene->events[v]->kind == EVENT_SPECIAL_FX)
      colour = TOOL_TEXT_FX;
    if (v == selectedRow) {
      if (editKind) {
        b->Box(frame, editFirst * cw + 4, y0, editEnd * cw + 4, y1);
        // editCursor counts from the field's right end, 0 being its last column: in the time
        // field, columns 3 to 8, a cursor of 5 marks column 3. A negative cursor draws nothing.
        if (editCursor >= 0)
          b->Box(b->ColorToIndex(TOOL_CURSOR), (editEnd - editCursor - 1) * cw + 4, y0,
                 (editEnd - editCursor) * cw + 4, y1);
      } else {
        b->Box(b->ColorToIndex(TOOL_HIGHLIGHT), 4, y0, lw - 4, y1);
        colour = TOOL_TEXT_SELECTED;
      }
    }
    ListRow(v, text, sizeof text);
    font->SetTarget(b, b->ColorToIndex(colour));
    font->PrintInBox(4, y0, lw - 4, y1, FONT_ALIGN_LEFT, text, -1);
  }
}

// A second click on a folder entry enters the folder or takes the file's
// name; a folder path that would not fit keeps the old folder.
void sDirector::EnterListEntry(i32 row)
{
  const sDirEntry& e = listing[row];
  if (!e.isDirectory) {
    sStrCopy(fileName, e.name, sizeof fileName);
    return;
  }
  i32 n = sStrLen(folder);
  bool slash = n > 0 && folder[n - 1] != '/';
  if (n + (slash ? 1 : 0) + sStrLen(e.name) >= i32(sizeof folder)) {
    sLog("folder path too long, %s not entered\n", e.name);
    return;
  }
  if (slash)
    sStrAppend(folder, "/", sizeof folder);
  sStrAppend(folder, e.name, sizeof folder);
  ReadFolder();
}

// Expects ClickList to have set the edit columns and limits, and overrides them where the row
// calls for it. The low digits of the id pick the member, so each pointer array must keep the
// order of the ids in gEditFields. editValue is cleared first and stays null where the row has no
// such object.
void sDirector::ArmValue(u32 id, i32 row, i32 column)
{
  editValue = nullptr;
  if (id == 0x1000001) {
    if (row < listingCount)
      EnterListEntry(row);
    if (row == listingCount) {
      i32 length = sStrLen(fileName);
      editKind = FIELD_TEXT;
      editFirst = 15;
      editEnd = 30;
      editMin = 0;
      editMax = 15;
      editCursor = 29 - column;
      // A click beyond the name puts the cursor just after it: with 5 letters in columns 15 to 19,
      // a click on column 25 gives 4, which becomes 9, column 20.
      if (editCursor < 15 - length)
        editCursor = 14 - length;
      editValue = fileName;
    }
  } else if (id >= 0x2000001 && id <= 0x2000008) {
    sMarker* k = sValidSpline(currentSpline) && row < keyCount[currentSpline] ? keyCache[currentSpline][row] : nullptr;
    if (k) {
      i32* values[8] = {&k->time, &k->x, &k->y, &k->z, &k->a, &k->b, &k->c, &k->zoom};
      editValue = values[id - 0x2000001];
    }
    if (k && id == 0x2000001) {
      // Keeps the keys in time order while one is edited: between neighbours at 1000 and 2000 the
      // limits become 1001 and 1999. The first and last key keep the table's limit on their open
      // side.
      if (row > 0)
        editMin = keyCache[currentSpline][row - 1]->time + 1;
      if (row + 1 < keyCount[currentSpline])
        editMax = keyCache[currentSpline][row + 1]->time - 1;
    }
  } else if (id >= 0x3000001 && id <= 0x3000007) {
    if (row < TOOL_TEMPLATES) {
      sEvent& e = templates[row];
      i32* values[7] = {&e.kind, &e.nr, &e.frame, &e.track, reinterpret_cast<i32*>(&e.color), &e.func, &e.duration};
      editValue = values[id - 0x3000001];
    }
  } else if (id >= 0x4000001 && id <= 0x4000008) {
    if (sEvent* e = EventAt(row)) {
      i32* values[8] = {&e->time, &e->kind, &e->nr, &e->frame, &e->track, reinterpret_cast<i32*>(&e->color),
                        &e->func, &e->duration};
      editValue = values[id - 0x4000001];
    }
  } else if (id == 0x5000001) {
    // The mask is stored in the spline's first key, so an empty spline has nothing to edit and the
    // field is disarmed.
    if (row < TOOL_SPLINES && keyCount[row] > 0)
      editValue = &keyCache[row][0]->visibility;
    else
      editKind = 0;
  } else if (id == 0x5000002) {
    if (row < TOOL_SPLINES)
      editValue = splineNames[row];
  } else {
    sLog("unhandles editid %08x\n", id);
  }
  listDirty = 1;
}

void sDirector::ClickList(i32 x, i32 y)
{
  editKind = 0;
  if (x > listRect.right - listRect.left - 10) {
    scrollDrag = 1;
    scrollDragStart = scroll;
    scrollDragStartY = rawY;
    return;
  }
  i32 rh = font->lineHeight + 2;
  // The header occupies one row height, hence the - 1: with rh 12 and scroll 24, y 30 gives 54 /
  // 12 - 1 = 3, the row DrawList puts at 24 to 36.
  i32 row = (y + scroll) / rh - 1;
  // The range tests matter when nothing is selected: a press on the header gives row -1, which
  // would otherwise equal selectedRow and pass as a second click.
  if (row != selectedRow || row < 0 || row >= rowCount) {
    selectedRow = rangeEnd = row;
    listDirty = 1;
    return;
  }
  editCursor = -1;
  i32 cw = font->GetWidth(" ", 1);
  // The width of a space stands for every character, so the columns hold only with a fixed-width
  // font.
  i32 column = (x - 4) / (cw > 0 ? cw : 1);
  const sEditField* field = gEditFields;
  for (; field->page; field++)
    if (i32(field->page) == page && field->firstColumn <= column && column < field->endColumn)
      break;
  if (!field->page) {
    listDirty = 1;
    return;
  }
  if (field->kind == FIELD_DECIMAL || field->kind == FIELD_HEX)
    editCursor = field->endColumn - column - 1;
  else if (field->kind == FIELD_TEXT)
    editCursor = field->endColumn - field->firstColumn - 1;
  if (field->kind != FIELD_ROW) {
    editKind = field->kind;
    editFirst = field->firstColumn;
    editEnd = field->endColumn;
    editMin = field->min;
    editMax = field->max;
  }
  ArmValue(field->id, row, column);
}

void sDirector::DragListScroll(i32 y, u32 buttons)
{
  if (!scrollDrag)
    return;
  // The offset counts from the press: a start of 40 and a pull 30 down gives 70, kept within 0 and
  // maxScroll. The move is applied before the button test, so the releasing step still counts.
  scroll = sClamp(scrollDragStart + y - scrollDragStartY, maxScroll, 0);
  if (!buttons)
    scrollDrag = 0;
  listDirty = 1;
}
