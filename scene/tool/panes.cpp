// The tool's panes and the 3D view's place on the screen: the full-screen
// layout (the view letterboxed to 400 lines, panes hidden) or the tool
// layout (the view between the title, the list and the menu).
#include "scene/director.h"

#include "engine/engine.h"

enum { PANE_OVERLAYS = 4 };

void sDirector::CreatePanes()
{
  pointerOverlay = 4;
  fullScreenLayout = 1;
  Layout();
  eventClipboard = sEvent();
  // A new engine load drops the stream.
  visLength = appearCursor = disappearCursor = 0;
}

void sDirector::Layout()
{
  i32 rw = gRenderWidth, rh = gRenderHeight;
  if (fullScreenLayout)
    viewRect = rh > 400 ? sRect{0, rh / 2 - 200, rw, rh / 2 + 200} : sRect{0, 0, rw, rh};
  else
    viewRect = {0, 12, rw - 160, rh - 162};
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
