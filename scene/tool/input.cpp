// The tool's input: the key handler (Escape alone) and the mouse reading that
// moves the pointer.
#include "scene/tool/tool.h"

#include "base/input.h"
#include "base/shell.h"

i32 gMouseFirstRead = 1;

void sDirector::HandleKey(u32 key)
{
  // Escape with no modifier, repeat or release bit.
  if (key == 27)
    sRequestQuit();
}

// In full screen the pointer moves by the device's axes and stands still
// while a button is held (drags read the raw axes); in a window it is the
// window's pointer.
u32 sDirector::ReadMouse()
{
  sMouseState state;
  sGetMouse(false, &state);
  i32 dx = state.x - rawX, dy = state.y - rawY;
  rawX = state.x;
  rawY = state.y;
  if (!gOptions.fullScreen) {
    mouseX = state.cursorX;
    mouseY = state.cursorY;
    return state.buttons;
  }
  if (gMouseFirstRead) {
    dx = dy = 0;
    gMouseFirstRead = 0;
  }
  if (state.buttons)
    return state.buttons;
  mouseX = sClamp(mouseX + dx, gOptions.width - 1, 0);
  mouseY = sClamp(mouseY + dy, gOptions.height - 1, 0);
  return state.buttons;
}
