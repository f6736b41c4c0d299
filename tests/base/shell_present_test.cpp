// The present: floating-point mode, frame ring figures, lost-surface recovery.
#include "shell_fixture.h"

TEST(FpuMode, SetsSinglePrecisionOnlyWhenNeeded)
{
  // The control words outlive the test, so both are saved here and put back at the end.
  u16 saved = sClockGetFpuControl();
  u32 savedSse = sClockGetSseControl();
  // The result is not checked, as it depends on the mode the test program happens to be in.
  sSetFpuMode();
  EXPECT_FALSE(sSetFpuMode()) << "already so";
#if defined(__x86_64__) || defined(__i386__)
  sClockSetFpuControl(u16(sClockGetFpuControl() | 0x0200));   // double precision
  EXPECT_TRUE(sSetFpuMode());
  // The mask picks precision, rounding and the exception masks: single, to nearest, all six
  // masked.
  EXPECT_EQ(sClockGetFpuControl() & 0x0F3F, 0x003F);
  sClockSetSseControl(sClockGetSseControl() | 0x2000);         // round down
  EXPECT_TRUE(sSetFpuMode());
  // Here the mask picks the rounding bits and the exception masks, and leaves out the sticky
  // flags, which earlier arithmetic may have set.
  EXPECT_EQ(sClockGetSseControl() & 0x7F80u, 0x1F80u);
  EXPECT_FALSE(sSetFpuMode());
#endif
  sClockSetFpuControl(saved);
  sClockSetSseControl(savedSse);
}

TEST_F(ShellFixture, FrameRingAfter16PresentsOf20Ms)
{
  StartUp("-w");
  sClockSetTime(1000);
  sPresent();   // the first entry holds the clock itself
  EXPECT_EQ(sFrameRing()[1], 1020) << "the present steps the clock by 20 ms";
  // With the one above these make 17 presents. The ring has 16 entries, so the last lands on index
  // 1 again (17 mod 16) and replaces the 1020.
  for (int i = 0; i < 16; i++)
    sPresent();
  EXPECT_DOUBLE_EQ(gFrameTime, 20.0);
  EXPECT_DOUBLE_EQ(gFramesPerSecond, 50.0);
  EXPECT_EQ(sFrameRingIndex(), 1);
}

TEST_F(ShellFixture, PresentInAWindowRendersAndCopiesTheBackBuffer)
{
  StartUp("-w");
  sDDBltFx fx = {0x00FF00, 0};
  gDisplay.backBuffer->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx);
  // Marker values: rendering must clear the first and move the 17 from vertexCount to vertexStat.
  gEngine.triangleStat = 5;
  gEngine.vertexCount = 17;
  sPresent();
  EXPECT_EQ(gEngine.triangleStat, 0) << "the engine rendered the frame";
  EXPECT_EQ(gEngine.vertexStat, 17);
  u32 width = 0, height = 0;
  const u32* frame = sDDPresentedFrame(&width, &height);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(width, 640u);
  EXPECT_EQ(height, 480u);
  EXPECT_EQ(frame[0], 0x00FF00u) << "no view is active, so the back buffer is shown as it was";
  EXPECT_EQ(frame[640 * 480 - 1], 0x00FF00u);
  EXPECT_EQ(Trace(), "ILD");
}

// The textures' reload after the restore cannot be seen yet: until textures
// are uploaded, the engine's reload has nothing to do.
TEST_F(ShellFixture, LostSurfaceIsRestoredOnceAndTheNextFramesAreShown)
{
  StartUp("");
  sDDTestLoseAtPresent(2);
  sPresent();
  sPresent();
  sPresent();
  EXPECT_EQ(Count(Log(), "RestoreAllSurfaces\n"), 1);
  EXPECT_EQ(gDisplay.primary->IsLost(), DD_OK);
  // The present that meets the loss advances the ring too, although the trace has only two D.
  EXPECT_EQ(sFrameRingIndex(), 3) << "three presents";
  EXPECT_EQ(Trace(), "ILDD") << "the lost frame is not shown";
}
