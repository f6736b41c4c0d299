// The tool's tests: a director with its panes made (640 x 480, ARGB8888, the
// test font: rows 10 pixels high, characters 6 wide), a mouse device the
// tests move, and a small scene.
#pragma once

#include "director_test.h"

#include "base/display.h"
#include "base/input.h"
#include "base/shell.h"
#include "images/bitmap.h"
#include "platform/input/dinput.h"
#include "scene/tool/tool.h"

class ToolTest : public DirectorTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The menu row with this label on the open page (or the pages).
  sMenuItem* Row(const char* label, u32 id = 0);
  // Opens a page as a click on its row does.
  void Open(u32 pageId);
  // A new director with its panes, as the show makes it at a render size
  // of width x height (the menu laid out afresh).
  void DirectorAt(i32 width, i32 height);
  // Spline s gets keys at the given times (x = time in 16.16 units).
  void Keys(i32 s, std::initializer_list<i32> times);
  // The mouse: the window's pointer at (x, y), the device's axes moved
  // with it, the buttons held; then one frame.
  void Mouse(i32 x, i32 y, u32 buttons);
  u32 Pixel(const sBitmap* b, i32 x, i32 y) const;
  std::string RowText(i32 row);

  sDirector* d = nullptr;
  sDirectInput* di_ = nullptr;
  sDIDevice* mouse_ = nullptr;
  i32 x_ = 0, y_ = 0;
  u32 buttons_ = 0;
};
