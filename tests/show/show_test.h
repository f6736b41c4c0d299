// Shared set-up of the show's effect tests: the engine initialised afresh
// through test-side hooks, the shared random generator and the clock reset.
#pragma once

#include "engine/engine.h"

class sDirector;
// The show's director, which its hooks make; null unless a test makes one.
extern sDirector* gDirector;

// gEngine initialised afresh (no index buffers, no textures), object records
// reset, the random generator at its initial words, the log emptied, the
// clock stepped and at `time` ms.
void sTestResetShow(u32 time = 1000);
