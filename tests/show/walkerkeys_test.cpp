// show's debug keys of walker 192.
#include <gtest/gtest.h>

#include "base/input.h"
#include "base/log.h"
#include "show/walkers.h"
#include "tests/show/show_test.h"

namespace {

// Sends key codes to sShowKey and checks what they change in walker 192: its next pose and phase,
// its legs' progress, its target, or the log. Every test starts from freshly initialised walkers
// with gDebugWaypoint at 0, since the 'e' key advances that counter from press to press.
class WalkerKeys : public testing::Test {
protected:
  void SetUp() override
  {
    sTestResetShow();
    sInitWalkers();
    gDebugWaypoint = 0;
  }
  sWalker& w = gWalkers[192];
};

TEST_F(WalkerKeys, ETakesTheNextRowAndWrapsAfterTwelve)
{
  // The thirteenth press, press = 12, takes row 0 again and leaves the counter at 1.
  for (i32 press = 0; press < 13; press++) {
    // Auto-repeat and Shift act like the plain key.
    sShowKey(press == 5 ? ('e' | KEY_REPEAT) : press == 6 ? ('e' | 0x40000) : 'e');
    const sWaypoint& row = gWaypoints[press % 12];
    EXPECT_EQ(w.nextPose.x, row.x) << press;
    EXPECT_EQ(w.nextPose.z, row.z) << press;
    EXPECT_EQ(w.nextPose.angleA, row.angleA) << press;
    EXPECT_EQ(w.nextPose.angleB, row.angleB) << press;
    EXPECT_EQ(w.phase, 1);
  }
  EXPECT_EQ(gDebugWaypoint, 1);
  sShowKey('e' | KEY_RELEASE);   // a release does nothing
  EXPECT_EQ(gDebugWaypoint, 1);
}

TEST_F(WalkerKeys, QAndWSwingATripod)
{
  // A value other than 0, so that a leg whose swing was restarted stands out from one left alone.
  for (sWalkerLeg& leg : w.legs)
    leg.progress = 0x5000;
  sShowKey('q');
  for (i32 k = 0; k < 6; k++)
    EXPECT_EQ(w.legs[k].progress, (k == 0 || k == 3 || k == 4) ? 0 : 0x5000) << k;
  // The legs 'q' restarted are still at 0, so now all six are.
  sShowKey('w' | KEY_KEYPAD);
  for (i32 k = 0; k < 6; k++)
    EXPECT_EQ(w.legs[k].progress, 0) << k;
}

TEST_F(WalkerKeys, ArrowsNudgeTheTarget)
{
  struct Case { sKeyCode key; i32 dx, dz; } cases[] = {
    {KEY_UP, 0, 64}, {KEY_DOWN, 0, -64}, {KEY_LEFT, 128, 0}, {KEY_RIGHT, -64, 0}, {'x', 0, 0}, {KEY_F5, 0, 0},
  };
  for (const Case& c : cases) {
    // A copy taken for each key, because the nudges add up from case to case.
    const sVector before = w.target;
    sShowKey(c.key);
    EXPECT_EQ(w.target.x - before.x, c.dx << 16) << c.key;
    EXPECT_EQ(w.target.z - before.z, c.dz << 16) << c.key;
    EXPECT_EQ(w.target.y, before.y);
  }
}

TEST_F(WalkerKeys, RLogsRowZeroInTheTablesForm)
{
  sShowKey('e');   // 'e' changes no logged value
  // Emptied after 'e', so that the buffer holds only what 'r' writes.
  sResetLog();
  sShowKey('r');
  EXPECT_STREQ(gLogBuffer, "  { 0x4000,0x0000,0xf0bad700,0xf3635f00,0xe57c1400 },\n");
}

}  // namespace
