// Scripted pointer input (PLATFORM_MOUSE), beside the scripted keys: after a
// given present the pointer stands at a place of the window's client area
// with the given buttons held. The mouse device's axes move by the same
// distance and its buttons follow, so both the window's pointer and the
// device's state read as if a person had moved the mouse.
#include "platform/input/dinput.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum { MAX_MOUSE_SCRIPT = 256 };

struct sMouseStep {
  uint32_t frame;
  int32_t x, y;
  uint32_t buttons;
};

sMouseStep gSteps[MAX_MOUSE_SCRIPT];
int32_t gStepCount = -1;          // -1: PLATFORM_MOUSE not read yet
int32_t gX = 0, gY = 0;           // the scripted pointer's last place
uint32_t gButtons = 0;

void sReadMouseScript()
{
  gStepCount = 0;
  const char* env = std::getenv("PLATFORM_MOUSE");
  for (const char* p = env; p && *p && gStepCount < MAX_MOUSE_SCRIPT;) {
    const char* end = std::strchr(p, ',');
    size_t length = end ? size_t(end - p) : std::strlen(p);
    char step[64];
    std::snprintf(step, sizeof step, "%.*s", int(length < 63 ? length : 63), p);
    sMouseStep s;
    if (std::sscanf(step, "%u:%d:%d:%u", &s.frame, &s.x, &s.y, &s.buttons) == 4)
      gSteps[gStepCount++] = s;
    else
      std::fprintf(stderr, "platform: PLATFORM_MOUSE: <%s> is no FRAME:X:Y:BUTTONS step\n", step);
    p += length;
    if (*p == ',')
      p++;
  }
}

} // namespace

bool sDIScriptMouse(uint32_t frame, int32_t* x, int32_t* y)
{
  if (gStepCount < 0)
    sReadMouseScript();
  bool moved = false;
  for (int32_t i = 0; i < gStepCount; i++) {
    const sMouseStep& s = gSteps[i];
    if (s.frame != frame)
      continue;
    sDIFeedMouseMotion(s.x - gX, s.y - gY, 0);
    for (int32_t b = 0; b < 4; b++)
      if (((s.buttons ^ gButtons) >> b) & 1)
        sDIFeedMouseButton(b, (s.buttons >> b) & 1);
    gX = s.x;
    gY = s.y;
    gButtons = s.buttons;
    moved = true;
  }
  *x = gX;
  *y = gY;
  return moved;
}
