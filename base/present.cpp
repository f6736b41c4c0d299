// The frame's present and its timing.
#include "base/present.h"

#include "base/display.h"
#include "base/input.h"
#include "base/shell.h"
#include "engine/engine.h"
#include "platform/system/clock.h"

// Finishes a frame and measures the time since the previous one. sPresent fixes the floating-point
// mode before rendering, and the clock is read after the picture has been handed over, so an entry
// covers the whole loop from one present to the next. The two averages are summed afresh from the
// ring each frame.
f64 gFramesPerSecond = 0;
f64 gFrameTime = 0;

static i32 gFrameRing[FRAME_RING_SIZE];
static i32 gRingIndex = 0;
static u32 gLastTime = 0;
static u32 gFrameStamp = 0;

// x87: precision bits 8-9 (00 = 24-bit mantissa), rounding bits 10-11 (00 =
// nearest), exception masks bits 0-5. SSE: masks bits 7-12, rounding 13-14.
enum : u32 {
  FPU_FIELDS = 0x0F3F,
  FPU_WANTED = 0x003F,
  SSE_FIELDS = 0x7F80,
  SSE_WANTED = 0x1F80,
};

bool sSetFpuMode()
{
  bool changed = false;
  u16 fpu = sClockGetFpuControl();
  // Writes the control word only when a wanted field differs, and keeps the bits outside those
  // fields.
  if ((fpu & FPU_FIELDS) != FPU_WANTED) {
    sClockSetFpuControl(u16((fpu & ~FPU_FIELDS) | FPU_WANTED));
    changed = true;
  }
  u32 sse = sClockGetSseControl();
  if ((sse & SSE_FIELDS) != SSE_WANTED) {
    sClockSetSseControl((sse & ~SSE_FIELDS) | SSE_WANTED);
    changed = true;
  }
  return changed;
}

static sDDRect sToDDRect(const sRect& r)
{
  return sDDRect{r.left, r.top, r.right, r.bottom};
}

static void sShowBackBuffer()
{
  sDDSurface* primary = gDisplay.primary;
  if (!primary)
    return;
  if (gOptions.fullScreen) {
    if (primary->Flip(nullptr, DDFLIP_WAIT) == DDERR_SURFACELOST) {
      sLog("RestoreAllSurfaces\n");
      gDisplay.directDraw->RestoreAllSurfaces();
      // Restoring brings back the surfaces' memory but not their contents, so the textures are
      // loaded again afterwards.
      gEngine.ReloadTextures();
    }
    return;
  }
  sDDRect dst = sToDDRect(gDisplay.screenRect);
  sDDRect src = sToDDRect(gDisplay.backBufferRect);
  primary->Blt(&dst, gDisplay.backBuffer, &src, DDBLT_WAIT, nullptr);
}

void sPresent()
{
  sSetFpuMode();
  gEngine.Render();
  if (!gOptions.fullScreen && gDisplay.primary) {
    // Waits for the previous window copy to finish before queuing another, sleeping to leave the
    // processor free.
    while (gDisplay.primary->GetBltStatus(DDGBS_ISBLTDONE) != DD_OK)
      sClockSleep(1);
  }
  sShowBackBuffer();
  u32 t = sGetTime();
  gFrameStamp = t;
  gRingIndex = (gRingIndex + 1) & (FRAME_RING_SIZE - 1);
  // The unsigned difference stays right when the clock wraps past zero.
  gFrameRing[gRingIndex] = i32(t - gLastTime);
  gLastTime = t;
  i32 sum = 0;
  for (i32 i = 0; i < FRAME_RING_SIZE; i++)
    sum += gFrameRing[i];
  // Sixteen entries of 20 ms sum to 320, giving 50 frames per second and a frame time of 20 ms.
  gFramesPerSecond = 16000.0 / f64(sum);
  gFrameTime = f64(sum) * 0.0625;
}

const i32* sFrameRing()
{
  return gFrameRing;
}

i32 sFrameRingIndex()
{
  return gRingIndex;
}

void sResetFrameRing()
{
  for (i32& e : gFrameRing)
    e = 0;
  gRingIndex = 0;
  gLastTime = 0;
  gFrameStamp = 0;
  gFramesPerSecond = gFrameTime = 0;
}
