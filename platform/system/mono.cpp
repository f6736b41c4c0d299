// The monochrome adapter: a cell array and a terminal mirror.
#include "platform/system/mono.h"

#include <cstdio>

static uint16_t gMonoAdapterCells[MONO_ADAPTER_COLUMNS * MONO_ADAPTER_ROWS];

uint16_t* sMonoAdapterCells()
{
  return gMonoAdapterCells;
}

void sMonoAdapterMirror(const char* text)
{
  std::fputs(text, stderr);
  std::fflush(stderr);
}
