// The tool's panes: their bitmaps, rectangles and overlays, the 3D view's
// place on the screen in the full-screen layout (the view letterboxed to the
// 640 x 400 shape, panes hidden) or the tool layout (the view between the title, the
// list and the menu), the per-frame tool step and the redraw of dirty panes.
#include "scene/tool/tool.h"

#include <initializer_list>

#include "base/display.h"
#include "base/shell.h"
#include "engine/engine.h"
#include "images/bitmap.h"
#include "images/font.h"

enum { PANE_OVERLAYS = 4, POINTER_OVERLAY = 4 };

// A picture of the data set in the display's pixel kind.
static sBitmap* sLoadPicture(const char* name)
{
  sBitmap* loaded = sLoadBitmp(name);
  if (!loaded)
    return nullptr;
  sBitmap* converted = sConvertBitmap(loaded, u32(gDisplay.displayKind), 0, 0, 0);
  delete loaded;
  return converted;
}

// The shipped show keeps the full-screen layout; -e keeps the tool's panes.
u8 sDirector::ToolLayoutByte() const
{
  return gOptions.editor ? 0 : 1;
}

void sDirector::CreatePanes()
{
  for (sBitmap** b : {&menuBitmap, &titleBitmap, &listBitmap, &timelineBitmap, &pointerBitmap, &logoBitmap}) {
    delete *b;
    *b = nullptr;
  }
  pointerBitmap = sLoadPicture("mouseptr.bmp");
  logoBitmap = sLoadPicture("varnolog.bmp");

  i32 w = gOptions.width, h = gOptions.height;
  menuRect = {w - TOOL_MENU_WIDTH, 0, w, h - TOOL_TIMELINE_HEIGHT};
  titleRect = {0, 0, w - TOOL_MENU_WIDTH, TOOL_TITLE_HEIGHT};
  listRect = {0, h - TOOL_TIMELINE_HEIGHT - TOOL_LIST_HEIGHT, w - TOOL_MENU_WIDTH, h - TOOL_TIMELINE_HEIGHT};
  timelineRect = {0, h - TOOL_TIMELINE_HEIGHT, w, h};
  u32 kind = u32(gDisplay.displayKind);
  sBitmap** panes[PANE_OVERLAYS] = {&menuBitmap, &titleBitmap, &listBitmap, &timelineBitmap};
  const sRect* rects[PANE_OVERLAYS] = {&menuRect, &titleRect, &listRect, &timelineRect};
  for (i32 i = 0; i < PANE_OVERLAYS; i++) {
    const sRect& r = *rects[i];
    *panes[i] = sNewBitmap(kind, r.right - r.left, r.bottom - r.top);
    gOverlays[i].Set(*panes[i], r.left, r.top);
  }
  gOverlays[POINTER_OVERLAY].Set(pointerBitmap, 0, 0);
  gOverlays[POINTER_OVERLAY].mode = 1;
  pointerOverlay = POINTER_OVERLAY;
  gOverlayCount = 5;

  fullScreenLayout = ToolLayoutByte();
  Layout();
  menuDirty = titleDirty = listDirty = timelineDirty = 1;
  sIndexBufferKey key;
  key.Set(RF_LINELIST, nullptr, nullptr);
  overlayBuffer = gEngine.FindIndexBuffer(&key);
  eventClipboard = sEvent();
  DropStream();
}

// The full-screen view: the largest rectangle of the 640 x 400 shape (16:10)
// that fits the render area, centred, so that 640 x 480 keeps its band of
// 400 lines and wide modes are letterboxed at the sides instead of cut to a
// strip. An area of 400 lines or fewer is used whole.
static sRect sFullScreenView(i32 rw, i32 rh)
{
  if (rh <= 400)
    return {0, 0, rw, rh};
  if (i64(rw) * 10 <= i64(rh) * 16) {
    i32 h = i32(i64(rw) * 10 / 16), top = (rh - h) / 2;
    return {0, top, rw, top + h};
  }
  i32 w = i32(i64(rh) * 16 / 10), left = (rw - w) / 2;
  return {left, 0, left + w, rh};
}

void sDirector::Layout()
{
  i32 rw = gRenderWidth, rh = gRenderHeight;
  if (fullScreenLayout)
    viewRect = sFullScreenView(rw, rh);
  else
    viewRect = {0, TOOL_TITLE_HEIGHT, rw - TOOL_MENU_WIDTH, rh - TOOL_TIMELINE_HEIGHT - TOOL_LIST_HEIGHT};
  u8 shown = fullScreenLayout ? 0 : 1;
  for (i32 i = 0; i < PANE_OVERLAYS; i++)
    gOverlays[i].visible = shown;
  gOverlays[pointerOverlay].visible = shown;
  sView& view = gViews[0];
  view.x0 = viewRect.left;
  view.y0 = viewRect.top;
  view.x1 = viewRect.right;
  view.y1 = viewRect.bottom;
}

// Every edit of a spline's keys rebuilds the cache and so resets the tracks.
void sDirector::CollectKeys()
{
  for (i32 s = 0; s < TOOL_SPLINES; s++)
    keyCount[s] = scene->GetMarkers(s, SPLINE_MAX_KEYS, keyCache[s]);
  scene->ResetTracks();
}

void sDirector::ToolStep()
{
  u32 buttons = ReadMouse();
  sOverlay& pointer = gOverlays[pointerOverlay];
  pointer.srcX = pointer.srcY = 0;
  pointer.x = mouseX;
  pointer.y = mouseY;
  if (pointerBitmap) {
    pointer.width = pointerBitmap->width;
    pointer.height = pointerBitmap->height;
  }
  u32 presses = buttons & ~lastButtons;
  lastButtons = buttons;
  // While the panes are hidden the menu and the list take no presses: a
  // click beside the picture never changes what the show plays. The hidden
  // timeline still sets the time and seeks on release.
  bool panesShown = !fullScreenLayout;
  if (presses) {
    if (viewRect.Contains(mouseX, mouseY)) {
      PressView(presses);
      pressOwner = OWNER_VIEW;
    } else if (panesShown && menuRect.Contains(mouseX, mouseY)) {
      ClickMenu(mouseX - menuRect.left, mouseY - menuRect.top);
      pressOwner = OWNER_MENU;
    } else if (panesShown && listRect.Contains(mouseX, mouseY)) {
      ClickList(mouseX - listRect.left, mouseY - listRect.top);
      pressOwner = OWNER_LIST;
    } else if (timelineRect.Contains(mouseX, mouseY)) {
      PressTimeline(mouseX - timelineRect.left, presses);
      pressOwner = OWNER_TIMELINE;
    }
  }
  if (pressOwner == OWNER_LIST)
    DragListScroll(rawY, buttons);
  else if (pressOwner == OWNER_TIMELINE)
    DragTimeline(rawX, buttons);
  else if (pressOwner == OWNER_VIEW)
    DragView(rawX, rawY, buttons);

  sTimeline* active = page == sOpenPage(PAGE_SPLINE_EDITOR)  ? &splineTimeline
                      : page == sOpenPage(PAGE_EVENT_TIMING) ? &eventTimeline
                                                             : nullptr;
  if (active != activeTimeline) {
    activeTimeline = active;
    timelineDirty = 1;
  }
  if (selectedRow != seenRow) {
    seenRow = selectedRow;
    timelineDirty = 1;
  }
  RedrawPanes();
}

// Filled with the background and framed, then the pane's content.
static bool sBeginPane(sBitmap* b, i32* dirty)
{
  if (!*dirty || !b)
    return false;
  b->Box(b->ColorToIndex(TOOL_BACKGROUND), 0, 0, b->width, b->height);
  b->Frame(b->ColorToIndex(TOOL_FRAME), 0, 0, b->width, b->height);
  *dirty = 0;
  return true;
}

void sDirector::RedrawPanes()
{
  if (sBeginPane(menuBitmap, &menuDirty))
    DrawMenu();
  if (sBeginPane(titleBitmap, &titleDirty)) {
    font->SetTarget(titleBitmap, titleBitmap->ColorToIndex(TOOL_TEXT));
    font->Print(10, (TOOL_TITLE_HEIGHT - font->lineHeight) / 2, "Varno Tool", -1);
  }
  if (sBeginPane(timelineBitmap, &timelineDirty))
    DrawTimeline();
  if (sBeginPane(listBitmap, &listDirty))
    DrawList();
}
