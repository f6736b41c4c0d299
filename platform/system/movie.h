// platform/system/movie.h - the multimedia stream sample of a video.
//
// Stands in for a DirectShow DirectDraw stream sample. Nothing in the system
// opens a movie, so the sample is a stub: it can be made on a surface, and
// its first update already reports the end of the stream.
#pragma once

#include <cstdint>

#include "platform/display/ddsurface.h"

enum : int32_t { MS_S_ENDOFSTREAM = 0x00040001 };

class sMovieSample {
public:
  // A sample that updates `surface` (the sample keeps a reference).
  static sMovieSample* Create(sDDSurface* surface);
  uint32_t AddRef();
  uint32_t Release();
  // Synchronous update: always MS_S_ENDOFSTREAM.
  int32_t Update(uint32_t flags, void* event, void* callback, uintptr_t callbackData);
  int32_t GetSurface(sDDSurface** surface);

private:
  sMovieSample() = default;
  sDDSurface* surface = nullptr;
  uint32_t refCount = 1;
};
