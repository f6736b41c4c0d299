// Movie playback with the platform's scripted stream sample: nothing happens
// while inactive, every rendered view advances the stream once, a failing
// update ends the movie, and the close releases the sample before its
// surface.
#include <gtest/gtest.h>

#include "base/display.h"
#include "platform/device/testcard.h"
#include "platform/system/movie.h"
#include "tests/engine/engine_test.h"
#include "tests/fataltext.h"

using ::testing::ExitedWithCode;

namespace {

class Movie : public ::testing::Test {
 protected:
  void SetUp() override
  {
    sTestStartDisplay();
    sMovieTestReset();
  }
  void TearDown() override
  {
    gEngine.CloseMovie();
    sMovieTestReset();
    sTestStopDisplay();
  }
  // A 32 x 32 movie frame of one colour, shown at (100, 100) on the back buffer.
  static void Open(u32 colour)
  {
    sDDSurfaceDesc desc = {};
    desc.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.width = desc.height = 32;
    desc.caps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    ASSERT_EQ(gDisplay.directDraw->CreateSurface(&desc, &gMovieSurface, nullptr), DD_OK);
    sDDBltFx fx = {colour, 0};
    gMovieSurface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx);
    gMovieSample = sMovieSample::Create(gMovieSurface);
    gMovieObjects[0] = sMovieStream::Create();
    gMovieObjects[1] = sMovieStream::Create();
    gMovieDestRect = {100, 100, 132, 132};
    gMovieSourceRect = {0, 0, 32, 32};
    gMovieActive = 1;
  }
  static u32 Back(i32 x, i32 y) { return sDDReadPixel(gDisplay.backBuffer, u32(x), u32(y)); }
  static void TwoViews()
  {
    for (i32 v = 0; v < 2; v++) {
      gViews[v].active = 1;
      gViews[v].clearColor = 0xFF000000;
    }
  }
};

} // namespace

TEST_F(Movie, InactiveTouchesNothing)
{
  TwoViews();
  gEngine.Render();
  EXPECT_EQ(sMovieTest().updates, 0u);
  gEngine.CloseMovie();
  EXPECT_EQ(sMovieTest().surfaceRefsAtSampleEnd, -1);
  EXPECT_EQ(sMovieTest().streamsEnded, 0u);
}

TEST_F(Movie, EachRenderedViewAdvancesTheStreamOnce)
{
  Open(0xFF00FF00);
  sMovieTest().updateResults = {0, 0, 0, 0};
  TwoViews();
  gEngine.Render();
  EXPECT_EQ(sMovieTest().updates, 2u);
  EXPECT_EQ(Back(100, 100), 0xFF00FF00u);
  EXPECT_EQ(Back(131, 131), 0xFF00FF00u);
  EXPECT_EQ(Back(132, 131), 0xFF000000u);
  gEngine.Render();
  EXPECT_EQ(sMovieTest().updates, 4u);
  EXPECT_EQ(gMovieActive, 1);
}

TEST_F(Movie, AFailingUpdateEndsTheMovieUncopied)
{
  Open(0xFF00FF00);
  sMovieTest().updateResults = {0, 0, i32(0x80004005)};
  TwoViews();
  gEngine.Render();
  ASSERT_EQ(Back(100, 100), 0xFF00FF00u);
  gEngine.Render();   // view 0's update fails; view 1 finds the movie over
  EXPECT_EQ(sMovieTest().updates, 3u);
  EXPECT_EQ(gMovieActive, 0);
  EXPECT_EQ(Back(100, 100), 0xFF000000u);
  // The end of the stream ends it the same way.
  gMovieActive = 1;
  gEngine.UpdateMovie();
  EXPECT_EQ(gMovieActive, 0);
}

TEST_F(Movie, ThePlayingStreamMustBeComplete)
{
  gMovieActive = 1;
  EXPECT_EXIT(gEngine.UpdateMovie(), ExitedWithCode(1), FatalText(AssertText(133, "engmovie")));
  Open(0xFF00FF00);
  sMovieStream* second = gMovieObjects[1];
  gMovieObjects[1] = nullptr;
  EXPECT_EXIT(gEngine.UpdateMovie(), ExitedWithCode(1), FatalText(AssertText(135, "engmovie")));
  sMovieStream* first = gMovieObjects[0];
  gMovieObjects[0] = nullptr;
  EXPECT_EXIT(gEngine.UpdateMovie(), ExitedWithCode(1), FatalText(AssertText(134, "engmovie")));
  gMovieObjects[0] = first;
  gMovieObjects[1] = second;
}

TEST_F(Movie, CloseReleasesTheSampleBeforeItsSurface)
{
  Open(0xFF00FF00);
  gMovieObjects[3] = sMovieStream::Create();
  gEngine.CloseMovie();
  // The sample ended while the engine's reference to the surface still held.
  EXPECT_EQ(sMovieTest().surfaceRefsAtSampleEnd, 2);
  EXPECT_EQ(sMovieTest().streamsEnded, 3u);
  EXPECT_EQ(gMovieSample, nullptr);
  EXPECT_EQ(gMovieSurface, nullptr);
  for (sMovieStream* object : gMovieObjects)
    EXPECT_EQ(object, nullptr);
  EXPECT_EQ(gMovieActive, 0);
}
