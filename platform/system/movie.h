// platform/system/movie.h - the multimedia stream objects of a video.
//
// Stands in for DirectShow's multimedia streaming: the DirectDraw stream
// sample that decodes frames into a surface, and the stream objects behind
// it. Nothing in the system opens a movie, so these are stubs: a sample can
// be made on a surface, and its update reports the end of the stream, or,
// for tests, the results sMovieTest() scripts.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/display/ddsurface.h"

enum : int32_t { MS_S_ENDOFSTREAM = 0x00040001 };

class sMovieSample {
public:
  // A sample that updates `surface` (the sample keeps a reference).
  static sMovieSample* Create(sDDSurface* surface);
  uint32_t AddRef();
  uint32_t Release();
  // Synchronous update: MS_S_ENDOFSTREAM, or the next scripted result.
  int32_t Update(uint32_t flags, void* event, void* callback, uintptr_t callbackData);
  int32_t GetSurface(sDDSurface** surface);

private:
  sMovieSample() = default;
  sDDSurface* surface = nullptr;
  uint32_t refCount = 1;
};

// One of the other objects of a multimedia stream (the stream, its video
// stream, the DirectDraw media stream, the filter): reference counting only.
class sMovieStream {
public:
  static sMovieStream* Create();
  uint32_t AddRef();
  uint32_t Release();

private:
  sMovieStream() = default;
  uint32_t refCount = 1;
};

// --- For tests ------------------------------------------------------------------

struct sMovieTestState {
  std::vector<int32_t> updateResults;   // returned in order by Update; then MS_S_ENDOFSTREAM
  uint32_t updates = 0;                 // Update calls so far
  // When a sample ends (its last Release): the references its surface still
  // had, its own included; -1 before any sample ended.
  int32_t surfaceRefsAtSampleEnd = -1;
  uint32_t streamsEnded = 0;            // sMovieStream objects freed
};
sMovieTestState& sMovieTest();
void sMovieTestReset();
