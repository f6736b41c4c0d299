#include "platform/system/clock.h"

#include <cstdlib>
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
  if (!gClock.initialised) {
    gClock.initialised = true;
    gClock.startNs = sMonotonicNs();
    const char* env = std::getenv("PLATFORM_STEP_MS");
    if (env && *env) {
      long v = std::strtol(env, nullptr, 10);
      gClock.step = v > 0 && v < 100000 ? uint32_t(v) : 0;
    }
  }
  return gClock;
}

} // namespace

uint32_t sClockMilliseconds()
{
  sClockState& c = sClockGet();
  if (c.step)
    return uint32_t(c.steppedTime);
  return uint32_t((sMonotonicNs() - c.startNs) / 1000000);
}

int64_t sClockFrequency()
{
  return 1000000000;
}

int64_t sClockCounter()
{
  sClockState& c = sClockGet();
  if (c.step)
    return int64_t(c.steppedTime) * 1000000;
  return sMonotonicNs() - c.startNs;
}

void sClockSleep(uint32_t milliseconds)
{
  if (sClockGet().step)
    return;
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
