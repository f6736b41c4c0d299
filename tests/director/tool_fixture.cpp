// The tool tests' fixture.
#include "tool_test.h"

#include <cstring>

// Prepares a simulated mouse and a director with its panes, and gives the tests helpers to open
// pages, add keys, feed input and read back pixels and row texts. The device is acquired and
// published in gMouse before the director is made, and TearDown undoes this in reverse.
void ToolTest::SetUp()
{
  DirectorTest::SetUp();
  sDITestReset();
  ASSERT_EQ(sDirectInputCreate(nullptr, DIRECTINPUT_VERSION_7, &di_, nullptr), DI_OK);
  sGuid guid = {};
  // The lambda captures nothing, so the guid travels through the context pointer; stopping at once
  // keeps the first mouse.
  di_->EnumDevices(DIDEVTYPE_MOUSE, [](const sDIDeviceInstance* i, void* c) {
    *static_cast<sGuid*>(c) = i->guidInstance;
    return int32_t(DIENUM_STOP);
  }, &guid, DIEDFL_ATTACHEDONLY);
  ASSERT_EQ(di_->CreateDevice(guid, &mouse_, nullptr), DI_OK);
  // DirectInput wants the data format and the axis mode set before the device is acquired.
  mouse_->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
  mouse_->SetDataFormat(&gDIDataFormatMouse);
  sDIPropDword p = {sizeof p, 16, 0, DIPH_DEVICE, DIPROPAXISMODE_ABS};
  mouse_->SetProperty(DIPROP_AXISMODE, &p);
  ASSERT_EQ(mouse_->Acquire(), DI_OK);
  gMouse = mouse_;
  gMouseButtons = 3;
  gMouseAxes = 3;
  sResetInput();
  d = MakeDirector();
  d->CreatePanes();
  // Drops the calls and log lines of the setup, so tests can compare whole lists.
  gFakeVok.calls.clear();
  sResetLog();
}

void ToolTest::TearDown()
{
  director_.reset();
  // Cleared before the release, so the global never points to a released device.
  gMouse = nullptr;
  mouse_->Release();
  di_->Release();
  sDITestReset();
  DirectorTest::TearDown();
}

// An id of 0 matches by label alone. Without a match the test fails but still gets a valid row.
sMenuItem* ToolTest::Row(const char* label, u32 id)
{
  for (sMenuItem* r = gMenuItems; r->kind != MENU_END; r++)
    if (!std::strcmp(r->label, label) && (!id || r->id == id))
      return r;
  ADD_FAILURE() << "no row " << label;
  return gMenuItems;
}

void ToolTest::Open(u32 pageId)
{
  for (sMenuItem* r = gMenuItems; r->kind != MENU_END; r++)
    if (r->id == pageId && !r->selected)
      d->SelectMenuItem(r);
}

void ToolTest::DirectorAt(i32 width, i32 height)
{
  gOptions.width = gRenderWidth = width;
  gOptions.height = gRenderHeight = height;
  // The menu table is global and outlives a director, so its old flags are cleared for the new
  // one.
  for (sMenuItem* r = gMenuItems; r->kind != MENU_END; r++)
    r->selected = r->placed = 0;
  d = MakeDirector();
  d->CreatePanes();
}

void ToolTest::Keys(i32 s, std::initializer_list<i32> times)
{
  // Times must stay below 32768, or the shifted x leaves 32 bits.
  for (i32 t : times)
    d->scene->AddMarker(sNewKey(s, t, t << 16));
  d->CollectKeys();
}

// Feeds only the differences: going from buttons 1 to 2 releases button 0 and presses button 1.
// Each call runs one tool step.
void ToolTest::Mouse(i32 x, i32 y, u32 buttons)
{
  sDIFeedMouseMotion(x - x_, y - y_, 0);
  for (i32 b = 0; b < 2; b++)
    if (((buttons ^ buttons_) >> b) & 1)
      sDIFeedMouseButton(b, (buttons >> b) & 1);
  x_ = x;
  y_ = y;
  buttons_ = buttons;
  gWindowMouseX = x;
  gWindowMouseY = y;
  d->ToolStep();
}

u32 ToolTest::Pixel(const sBitmap* b, i32 x, i32 y) const
{
  u32 v;
  std::memcpy(&v, b->data + y * b->pitch + 4 * x, 4);
  return v;
}

std::string ToolTest::RowText(i32 row)
{
  char text[256];
  d->ListRow(row, text, sizeof text);
  return text;
}
