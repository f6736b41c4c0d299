// Scripted pointer input (PLATFORM_MOUSE), beside the scripted keys: after a
// given present the pointer stands at a place of the window's client area
// with the given buttons held. The mouse device's axes move by the same
// distance and its buttons follow, so both the window's pointer and the
// device's state read as if a person had moved the mouse.
//
// A person moves the pointer to a place before pressing there. A step that
// moves and changes its buttons is therefore played as two changes: the
// pointer goes to its place after the step's present and the buttons change
// after the next one, so that a reader that holds the pointer still while a
// button is down (the full-screen pointer) has seen it arrive. One change is
// made after each present, in the order of the steps' frames (steps of the
// same frame in list order); a change whose present is taken waits for the
// next free one, so every change is seen by a frame.
#include "platform/input/dinput.h"

#include "platform/system/settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct sMouseStep {
  uint32_t frame;
  int32_t x, y;
  uint32_t buttons;
};

struct sMouseChange {
  uint64_t present;             // made after this present
  int32_t x, y;
  uint32_t buttons;
};

std::vector<sMouseChange> gChanges;   // in present order, one a present
bool gScriptRead = false;
int32_t gX = 0, gY = 0;               // the scripted pointer's last place
uint32_t gButtons = 0;

// "FRAME:X:Y:BUTTONS", each a whole decimal number (digits only): the frame
// as the scripted keys take it, a place of the client area, the bits of the
// mouse's four buttons. False when the step is not exactly that.
bool sParseMouseStep(const std::string& step, sMouseStep* s)
{
  const uint32_t highs[4] = {UINT32_MAX - 1, INT32_MAX, INT32_MAX, 15};
  uint32_t fields[4];
  const char* p = step.c_str();
  for (int i = 0; i < 4; i++) {
    const char* end = i < 3 ? std::strchr(p, ':') : p + std::strlen(p);
    if (!end || !sSettingWhole(p, end, 0, highs[i], &fields[i]))
      return false;
    p = end + (i < 3 ? 1 : 0);
  }
  *s = sMouseStep{fields[0], int32_t(fields[1]), int32_t(fields[2]), fields[3]};
  return true;
}

std::vector<sMouseStep> sParseMouseScript(const char* env)
{
  std::vector<sMouseStep> steps;
  for (const std::string& step : sSettingItems(env)) {
    sMouseStep s;
    if (sParseMouseStep(step, &s))
      steps.push_back(s);
    else
      std::fprintf(stderr, "platform: PLATFORM_MOUSE: <%s> is no FRAME:X:Y:BUTTONS step\n", step.c_str());
  }
  return steps;
}

// The steps as changes, each after a present of its own.
void sReadMouseScript()
{
  gScriptRead = true;
  gChanges.clear();
  std::vector<sMouseStep> steps = sParseMouseScript(sSettingText("PLATFORM_MOUSE"));
  std::stable_sort(steps.begin(), steps.end(),
                   [](const sMouseStep& a, const sMouseStep& b) { return a.frame < b.frame; });
  int32_t x = 0, y = 0;
  uint32_t buttons = 0;
  uint64_t last = 0;            // the present of the last change (0: none yet)
  for (const sMouseStep& s : steps) {
    uint64_t present = std::max<uint64_t>(s.frame, last + 1);
    if ((s.x != x || s.y != y) && s.buttons != buttons)
      gChanges.push_back(sMouseChange{present++, s.x, s.y, buttons});
    gChanges.push_back(sMouseChange{present, s.x, s.y, s.buttons});
    last = present;
    x = s.x;
    y = s.y;
    buttons = s.buttons;
  }
}

} // namespace

bool sDIScriptMouse(uint32_t frame, int32_t* x, int32_t* y)
{
  if (!gScriptRead)
    sReadMouseScript();
  auto change = std::lower_bound(gChanges.begin(), gChanges.end(), uint64_t(frame),
                                 [](const sMouseChange& c, uint64_t present) { return c.present < present; });
  bool moved = change != gChanges.end() && change->present == frame;
  if (moved) {
    sDIFeedMouseMotion(change->x - gX, change->y - gY, 0);
    for (int32_t b = 0; b < 4; b++)
      if (((change->buttons ^ gButtons) >> b) & 1)
        sDIFeedMouseButton(b, (change->buttons >> b) & 1);
    gX = change->x;
    gY = change->y;
    gButtons = change->buttons;
  }
  *x = gX;
  *y = gY;
  return moved;
}

void sDIResetMouseScript()
{
  gScriptRead = false;
  gChanges.clear();
  gX = gY = 0;
  gButtons = 0;
}
