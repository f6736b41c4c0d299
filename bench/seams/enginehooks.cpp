// The show's hooks for the benchmarks that measure the engine alone: they do
// nothing, so the engine's life cycle runs without the director, the music
// library and a data set. Linked before the show's library, they keep its
// hook objects out of these programs.
#include "base/shell.h"
#include "engine/engine.h"

void sShowInit() {}
void sShowExit() {}
void sShowLoad() {}
void sShowDraw(i32) {}
void sShowFrame() {}
void sRemapTextureId(u32&) {}
