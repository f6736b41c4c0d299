// The movie stream sample stub: the stream ends at its first update.
#include "platform/system/movie.h"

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
  if (surface)
    surface->Release();
  delete this;
  return 0;
}

int32_t sMovieSample::Update(uint32_t, void*, void*, uintptr_t)
{
  return MS_S_ENDOFSTREAM;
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
