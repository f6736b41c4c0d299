// Movie playback: while a movie is active, every rendered view advances the
// stream sample by one synchronous update and copies its frame onto the back
// buffer; an update that does not succeed (the end of the stream included)
// ends the movie. Nothing in the system opens a movie.
#include "base/display.h"
#include "base/log.h"
#include "engine/engine.h"
#include "platform/system/movie.h"

static const char* const kSource = "engmovie";

u8 gMovieActive;
sMovieSample* gMovieSample;
sDDSurface* gMovieSurface;
sMovieStream* gMovieObjects[4];
sRect gMovieDestRect;
sRect gMovieSourceRect;

void sEngine::UpdateMovie()
{
  if (!gMovieActive)
    return;
  if (!gMovieSample)
    sAssert(133, kSource);
  if (!gMovieObjects[0])
    sAssert(134, kSource);
  if (!gMovieObjects[1])
    sAssert(135, kSource);
  if (gMovieSample->Update(0, nullptr, nullptr, 0) != 0) {
    gMovieActive = 0;
    return;
  }
  const sRect &d = gMovieDestRect, &s = gMovieSourceRect;
  sDDRect dest = {d.left, d.top, d.right, d.bottom}, source = {s.left, s.top, s.right, s.bottom};
  gDisplay.backBuffer->Blt(&dest, gMovieSurface, &source, 0, nullptr);
}

void sEngine::CloseMovie()
{
  // The sample first: it updates its surface.
  if (gMovieSample)
    gMovieSample->Release();
  if (gMovieSurface)
    gMovieSurface->Release();
  for (sMovieStream*& object : gMovieObjects) {
    if (object)
      object->Release();
    object = nullptr;
  }
  gMovieSample = nullptr;
  gMovieSurface = nullptr;
  gMovieActive = 0;
}
