// Leaves freed heap blocks of one size full of a byte, so that the next
// allocations of that size find that byte where nothing was written: a
// test of "every byte is set" then fails on a missed byte, whatever the
// allocator handed out before. (AddressSanitizer fills fresh blocks itself.)
#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

inline void sDirtyHeap(size_t bytes, unsigned char fill)
{
  std::vector<unsigned char*> blocks;
  for (int i = 0; i < 16; i++) {
    unsigned char* block = new unsigned char[bytes];
    std::memset(block, fill, bytes);
    asm volatile("" : : "r"(block) : "memory");   // the fill is not a dead store
    blocks.push_back(block);
  }
  // The first block is freed last: the next allocation takes it.
  for (size_t i = blocks.size(); i-- > 0;)
    delete[] blocks[i];
}
