// The show's hooks, which the engine calls. The show fills them in; until
// then they do nothing, so that the programs link and run an empty show.
#include "engine/engine.h"

void sShowInit() {}
void sShowExit() {}
void sShowLoad() {}
void sShowDraw(i32) {}
void sRemapTextureId(u32&) {}
