// base/present.h - the frame's second half: render, show, time.
//
// sPresent puts the floating-point unit into the renderer's mode, has the
// engine render into the back buffer, flips (full screen) or copies the back
// buffer into the window, recovers from a lost full-screen surface, and
// records the frame's duration in a 16-entry ring.
#pragma once

#include "base/types.h"

enum { FRAME_RING_SIZE = 16 };

extern f64 gFramesPerSecond;        // 16,000 / ring sum; nothing reads it
extern f64 gFrameTime;              // ring sum / 16 in ms; nothing reads it

// Single precision, round to nearest, all exceptions masked on the x87; SSE
// to round to nearest with its exceptions masked. True when anything had to
// change.
bool sSetFpuMode();
void sPresent();

// For tests: the ring, the entry written last, and a reset to zero.
const i32* sFrameRing();
i32 sFrameRingIndex();
void sResetFrameRing();
