// platform/system/clock.h - the one clock of the program.
//
// Stands in for QueryPerformanceCounter, timeGetTime and Sleep. Backed by
// CLOCK_MONOTONIC, or, when PLATFORM_STEP_MS is set, by a stepped clock that
// advances by exactly that many milliseconds at every present, so that whole
// runs are deterministic. Tests can set the clock directly.
#pragma once

#include <cstdint>

// Milliseconds since the clock started (timeGetTime).
uint32_t sClockMilliseconds();

// The performance counter and its frequency (ticks per second).
int64_t sClockCounter();
int64_t sClockFrequency();

// Sleep: waits on the real clock; on a stepped clock it returns at once.
void sClockSleep(uint32_t milliseconds);

// The stepped clock. The present calls sClockStep once per frame, after the
// frame is shown, so that frame N of a run (counted from 0) is made and
// shown at N x step, and the music clock, which follows this one, is at the
// same time; on the real clock it does nothing.
bool sClockIsStepped();
uint32_t sClockStepMilliseconds();
void sClockStep();

// For tests: make the clock stepped with the given step (0 = back to the
// environment's choice) and set its current time.
void sClockSetStepped(uint32_t stepMilliseconds);
void sClockSetTime(uint32_t milliseconds);

// The floating-point control words: the x87 control word (precision bits
// 8-9, rounding bits 10-11, exception masks bits 0-5) and the SSE MXCSR
// (masks bits 7-12, rounding bits 13-14). On a processor without them the
// reads give the all-masked, round-to-nearest defaults and writes do nothing.
uint16_t sClockGetFpuControl();
void sClockSetFpuControl(uint16_t word);
uint32_t sClockGetSseControl();
void sClockSetSseControl(uint32_t word);
