// show_post's tuning keys: the four words of set C, the mode word and the
// log line.
#include <gtest/gtest.h>

#include <cstring>

#include "base/input.h"
#include "base/log.h"
#include "show/water.h"
#include "tests/show/show_test.h"

namespace {

const i32 kInitial[4] = {-3880, -3600, 120, -6940};   // x, y, o, z

class Tuning : public testing::Test {
protected:
  void SetUp() override
  {
    sTestResetShow();
    gFxParams[FX_C_X] = kInitial[0];
    gFxParams[FX_C_Y] = kInitial[1];
    gFxParams[FX_C_LIMIT] = kInitial[2];
    gFxParams[FX_C_Z] = kInitial[3];
    gTuneMode = 0;
  }
};

TEST_F(Tuning, EachDigitMovesOneWord)
{
  struct Case { sKeyCode key; i32 word, delta, mode; } cases[] = {
    {'0', FX_C_X, 0, 1},   {'1', FX_C_X, 16, 2},      {'2', FX_C_X, -16, 3},
    {'3', FX_C_Y, 16, 0},  {'4', FX_C_Y, -16, 0},     {'5', FX_C_Z, 16, 0},
    {'6', FX_C_Z, -16, 0}, {'7', FX_C_LIMIT, 4, 0},   {'8', FX_C_LIMIT, -4, 0},
    // Repeats, the keypad and Ctrl act like the plain key.
    {'7' | KEY_REPEAT, FX_C_LIMIT, 4, 0}, {'7' | KEY_KEYPAD, FX_C_LIMIT, 4, 0},
    {'3' | 0x100000, FX_C_Y, 16, 0},
    // A release, a shifted digit and other keys do nothing.
    {'7' | KEY_RELEASE, FX_C_LIMIT, 0, 0}, {'!' | 0x40000, FX_C_X, 0, 0}, {'a', FX_C_X, 0, 0},
    {KEY_F1, FX_C_X, 0, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    i32 before[FX_PARAMS];
    std::memcpy(before, gFxParams, sizeof before);
    sTuneParticlesKey(c.key);
    SCOPED_TRACE(c.key);
    EXPECT_EQ(gTuneMode, c.mode);
    for (i32 w = 0; w < FX_PARAMS; w++)
      EXPECT_EQ(gFxParams[w], before[w] + (w == c.word ? c.delta : 0)) << w;
  }
}

TEST_F(Tuning, NineLogsTheWords)
{
  for (i32 i = 0; i < 3; i++)
    sTuneParticlesKey('1');
  sTuneParticlesKey('9');
  EXPECT_STREQ(gLogBuffer, "x:-3832 y:-3600 z:-6940 o:120\n");
}

TEST_F(Tuning, WordsStayWhereTheParticlesAreDefined)
{
  for (i32 i = 0; i < 8000; i++) {
    sTuneParticlesKey('1');
    sTuneParticlesKey('4');
    sTuneParticlesKey('5');
    sTuneParticlesKey('8');
  }
  EXPECT_EQ(gFxParams[FX_C_X], 30000);
  EXPECT_EQ(gFxParams[FX_C_Y], -30000);
  EXPECT_EQ(gFxParams[FX_C_Z], 30000);
  EXPECT_EQ(gFxParams[FX_C_LIMIT], -26000);
  for (i32 i = 0; i < 20000; i++)
    sTuneParticlesKey('7');
  EXPECT_EQ(gFxParams[FX_C_LIMIT], 26000);
  // Set C runs from the far corner without leaving 32 bits.
  sInitWater();
  for (i32 step = 0; step < 2000; step++) {
    gWaterStep = WATER_MAX_STEP_MS;
    sMoveParticlesC();
  }
  for (const sParticle& p : gParticlesC)
    ASSERT_LE(p.y >> 16, 26000 - 3648 + 1);
}

TEST_F(Tuning, EmitterMovesAtTheNextLoadAndModeThreeEndsAtTheWater)
{
  sInitWater();
  sTuneParticlesKey('2');
  EXPECT_EQ(gTuneMode, 3);
  EXPECT_EQ(gEmitterC.x, -3880);   // set C keeps throwing from the old place
  sMoveWater(0);
  EXPECT_EQ(gTuneMode, 0);
  sInitWater();
  EXPECT_EQ(gEmitterC.x, -3896);
}

}  // namespace
