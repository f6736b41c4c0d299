// The show's hooks: the engine calls the first five, the main loop the frame
// hook. The show fills them in; until then they do nothing but hand the keys
// on, so that the programs link, run an empty show and quit on Escape.
#include "base/input.h"
#include "base/shell.h"
#include "engine/engine.h"
#include "scene/director.h"
#include "show/standins.h"

// The one director; the effects read its animation parameters.
sDirector* gDirector;

void sShowInit() {}
void sShowExit() {}
void sShowLoad() {}
void sShowDraw(i32) {}
void sRemapTextureId(u32&) {}

void sShowFrame()
{
  while (sKeyCode key = sGetKey())
    sStandInHandleKey(key);
}
