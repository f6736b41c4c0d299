/*
 * Supplies one time source that either follows CLOCK_MONOTONIC or stands still until sClockStep
 * moves it. The functions that read or set the time reach the shared gClock through sClockGet,
 * which sets it up on first use. A non-zero step selects the stepped clock in each call, so
 * milliseconds, counter and sleep agree. The floating-point control functions at the end share
 * none of this state.
 */
#include "platform/system/clock.h"

#include "platform/system/settings.h"

#include <ctime>

namespace {

struct sClockState {
  bool initialised = false;
  uint32_t step = 0;          // milliseconds per present; 0 = real clock
  uint64_t steppedTime = 0;   // stepped clock, in milliseconds
  int64_t startNs = 0;        // real clock's origin
};

sClockState gClock;

int64_t sMonotonicNs()
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

sClockState& sClockGet()
{
  // The first call takes the origin and reads the step. Setters come through here too, so a later
  // first read cannot overwrite what they set.
  if (!gClock.initialised) {
    gClock.initialised = true;
    gClock.startNs = sMonotonicNs();
    sSettingNumber("PLATFORM_STEP_MS", 1, 99999, "a whole number of milliseconds from 1 to 99999",
                   "the clock runs in real time", &gClock.step);
  }
  return gClock;
}

} // namespace

uint32_t sClockMilliseconds()
{
  sClockState& c = sClockGet();
  if (c.step)
    return uint32_t(c.steppedTime);
  // The cast wraps to 0 after about 49.7 days.
  return uint32_t((sMonotonicNs() - c.startNs) / 1000000);
}

int64_t sClockFrequency()
{
  return 1000000000;
}

int64_t sClockCounter()
{
  sClockState& c = sClockGet();
  // Milliseconds become nanoseconds to match sClockFrequency: 16 ms reads as 16000000.
  if (c.step)
    return int64_t(c.steppedTime) * 1000000;
  return sMonotonicNs() - c.startNs;
}

void sClockSleep(uint32_t milliseconds)
{
  if (sClockGet().step)
    return;
  // Split because tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
  timespec ts = {time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000};
  nanosleep(&ts, nullptr);
}

bool sClockIsStepped()
{
  return sClockGet().step != 0;
}

uint32_t sClockStepMilliseconds()
{
  return sClockGet().step;
}

void sClockStep()
{
  sClockState& c = sClockGet();
  c.steppedTime += c.step;
}

void sClockSetStepped(uint32_t stepMilliseconds)
{
  sClockState& c = sClockGet();
  c.step = stepMilliseconds;
}

void sClockSetTime(uint32_t milliseconds)
{
  sClockGet().steppedTime = milliseconds;
}

#if defined(__x86_64__) || defined(__i386__)

uint16_t sClockGetFpuControl()
{
  uint16_t word;
  __asm__ __volatile__("fnstcw %0" : "=m"(word));
  return word;
}

void sClockSetFpuControl(uint16_t word)
{
  __asm__ __volatile__("fldcw %0" : : "m"(word));
}

uint32_t sClockGetSseControl()
{
  uint32_t word;
  __asm__ __volatile__("stmxcsr %0" : "=m"(word));
  return word;
}

void sClockSetSseControl(uint32_t word)
{
  __asm__ __volatile__("ldmxcsr %0" : : "m"(word));
}

#else

uint16_t sClockGetFpuControl()
{
  return 0x003F;
}

void sClockSetFpuControl(uint16_t)
{
}

uint32_t sClockGetSseControl()
{
  return 0x1F80;
}

void sClockSetSseControl(uint32_t)
{
}

#endif
