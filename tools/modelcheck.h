// tools/modelcheck.h - the engine's own check over a whole chain of
// model-data blocks, as the show applies it when it hands a chain over.
// Used by wdoconvert, the data-set builder and their tests.
#pragma once

#include "base/types.h"

// Null when every block of the chain (words long) passes; else the engine's
// reason, with the failing block's index in badBlock.
const char* sCheckModelChain(const u32* chain, u32 words, i32* badBlock);
