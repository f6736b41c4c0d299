// tools/modelcheck.cpp - checks a chain block by block.
#include "tools/modelcheck.h"

#include "engine/modeldata.h"

const char* sCheckModelChain(const u32* chain, u32 words, i32* badBlock)
{
  // A byte offset, while chain is indexed in words, hence the division by 4 below.
  u64 at = 0;
  for (i32 index = 0;; index++) {
    const sModelData* block = reinterpret_cast<const sModelData*>(chain + at / 4);
    sModelCounts counts;
    const char* error = sCheckModelData(block, u64(words) * 4 - at, &counts);
    if (error) {
      *badBlock = index;
      return error;
    }
    if (block->IsLast())
      return nullptr;
    // Only a block that passed the check supplies the step to the next.
    at += block->size & BLOCK_SIZE_MASK;
  }
}
