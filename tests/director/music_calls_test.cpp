// The music library's calls: their order at Init, Play and the end with the
// director's log lines, a failing vokInit, the clock's conversion to ms, seeks
// and the pattern table.
#include "director_test.h"

#include <cmath>

namespace {

using ::testing::ElementsAre;
using ::testing::ExitedWithCode;

// The log lines of the calls and of the director's music lines.
std::vector<std::string> MusicLog()
{
  std::vector<std::string> out;
  for (const std::string& line : sLogLines())
    if (line.rfind("call ", 0) == 0 || line.rfind("vok", 0) == 0 || line.rfind("finding", 0) == 0)
      out.push_back(line);
  return out;
}

TEST_F(DirectorTest, CallsAtInitPlayAndEndInOrder)
{
  WriteStream({0x1000, 0x2000, 0x3001});
  sDirector* d = MakeDirector();
  EXPECT_EQ(gFakeVok.client, d);
  EXPECT_EQ(d->musicReady, 1);
  d->Play();
  director_.reset();
  EXPECT_THAT(MusicLog(), ElementsAre("call vokSetClient", "call vokInit client", "call vokLoadSong tulbrine.xm 2",
                                      "vok load (window 0)", "call vokPlay", "call vokSetVar __vokcvol 0",
                                      "vok Play", "call vokPositionToTime 1 0 0", "finding patterns...ok",
                                      // Play Visibility restarts the song at full volume.
                                      "call vokTimeToPosition 0", "call vokSetPosition 3 5",
                                      "call vokSetVar __vokcvol 100", "call vokStop", "call vokFreeSong",
                                      "call vokExit", "vok cleanup"));
}

TEST_F(DirectorTest, FailingInitIsFatalBeforeAnyOtherCall)
{
  gFakeVok.initResult = 1;
  // Another call after vokInit would end the child differently.
  EXPECT_EXIT(
      {
        sDirector* d = new sDirector;
        d->Init("softexp/domecam.3d", "tulbrine.xm");
        if (gFakeVok.calls.size() != 2)
          std::exit(3);
      },
      ExitedWithCode(1), sQuote("could not initialize VOK"));
}

TEST_F(DirectorTest, DestroyingWithoutMusicCallsNothing)
{
  director_.reset(new sDirector);
  EXPECT_EQ(director_->GetTime(), 0);
  director_->SetTime(500);
  director_.reset();
  EXPECT_TRUE(gFakeVok.calls.empty());
  EXPECT_EQ(gFakeVok.getTimeCalls, 0);
}

TEST_F(DirectorTest, ClockTicksTruncateToMilliseconds)
{
  sDirector* d = MakeDirector();
  struct Case {
    i32 ticks, ms;
  } cases[] = {
      {0, 0},          {1, 0},           {65, 0},          {66, 1},
      {65535, 999},    {65536, 1000},    {-1, 0},          {-65536 * 5, 0},
      // Pattern boundaries of the tests' song: 1.92 s and 2.88 s.
      {125829, 1919},  {125830, 1920},   {188743, 2879},   {188744, 2880},
      {47185920, 720000}, {47185919, 719999}, {0x7FFFFFFF, 32767999},
  };
  for (const Case& c : cases) {
    gFakeVok.ticks = c.ticks;
    EXPECT_EQ(d->GetTime(), c.ms) << c.ticks;
  }
}

TEST_F(DirectorTest, SeeksConvertInSinglePrecisionAndSplitThePosition)
{
  sDirector* d = MakeDirector();
  struct Case {
    i32 ms;
    i32 position;
    const char* seek;
  } cases[] = {
      {0, 0x00000000, "vokSetPosition 0 0"},
      {1920, 0x00010000, "vokSetPosition 1 0"},
      {1950, 0x00010100, "vokSetPosition 1 1"},
      {720000, 0x0017FF42, "vokSetPosition 23 255"},
      // The order is the top half read unsigned.
      {5, i32(0xFFFE3C55), "vokSetPosition 65534 60"},
  };
  for (const Case& c : cases) {
    gFakeVok.calls.clear();
    gFakeVok.position = c.position;
    d->SetTime(c.ms);
    i32 ticks = i32(f32(c.ms) * 65.53600311279297f);
    EXPECT_THAT(gFakeVok.calls, ElementsAre("vokTimeToPosition " + std::to_string(ticks), c.seek));
  }
  // 720 s: 720000 x 65.53600311279297 = 47185922.24, rounded to single precision.
  gFakeVok.calls.clear();
  d->SetTime(720000);
  EXPECT_EQ(gFakeVok.calls[0], "vokTimeToPosition 47185924");
}

TEST_F(DirectorTest, PatternTableHoldsSixteenthsOfTheFirstPattern)
{
  WriteStream({0x1000, 0x2000, 0x3001});
  sDirector* d = MakeDirector();
  gFakeVok.patternTicks = 125829;   // 1.92 s
  d->Play();
  for (i32 i : {0, 1, 15, 16, 17, 255, 1000, 1535}) {
    i32 sixteenths = i * 125829 / 16;
    EXPECT_EQ(d->patternTimes[i], i32(f32(sixteenths) * 1000.0f / 65536.0f)) << i;
  }
  EXPECT_EQ(d->patternTimes[16], 1919);
  EXPECT_EQ(d->patternTimes[1535], 184199);
}

// The 32-bit product i x D wraps for long patterns, as the table always did.
TEST_F(DirectorTest, PatternTableProductWraps)
{
  WriteStream({0x1000, 0x2000, 0x3001});
  sDirector* d = MakeDirector();
  gFakeVok.patternTicks = 0x200000;   // 32 s
  d->Play();
  i32 product = i32(u32(1535) * 0x200000u);
  EXPECT_EQ(d->patternTimes[1535], i32(f32(product / 16) * 1000.0f / 65536.0f));
  EXPECT_LT(d->patternTimes[1535], 0);
}

} // namespace
