// The movie stream stubs: a sample's stream ends at its first update unless
// a test scripts other results.
#include "platform/system/movie.h"

static sMovieTestState gMovieTest;

sMovieTestState& sMovieTest()
{
  return gMovieTest;
}

void sMovieTestReset()
{
  gMovieTest = sMovieTestState{};
}

sMovieSample* sMovieSample::Create(sDDSurface* surface)
{
  sMovieSample* s = new sMovieSample;
  s->surface = surface;
  if (surface)
    surface->AddRef();
  return s;
}

uint32_t sMovieSample::AddRef()
{
  return ++refCount;
}

uint32_t sMovieSample::Release()
{
  if (--refCount)
    return refCount;
  if (surface) {
    gMovieTest.surfaceRefsAtSampleEnd = int32_t(surface->AddRef()) - 1;
    surface->Release();
    surface->Release();
  }
  delete this;
  return 0;
}

int32_t sMovieSample::Update(uint32_t, void*, void*, uintptr_t)
{
  uint32_t n = gMovieTest.updates++;
  return n < gMovieTest.updateResults.size() ? gMovieTest.updateResults[n] : MS_S_ENDOFSTREAM;
}

int32_t sMovieSample::GetSurface(sDDSurface** out)
{
  if (!out)
    return DDERR_INVALIDPARAMS;
  *out = surface;
  if (surface)
    surface->AddRef();
  return surface ? DD_OK : DDERR_GENERIC;
}

sMovieStream* sMovieStream::Create()
{
  return new sMovieStream;
}

uint32_t sMovieStream::AddRef()
{
  return ++refCount;
}

uint32_t sMovieStream::Release()
{
  if (--refCount)
    return refCount;
  gMovieTest.streamsEnded++;
  delete this;
  return 0;
}
