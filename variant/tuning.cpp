// show_post's tuning keys: the digits move set C of the water effect (its
// emitter, which takes effect at the next load, and its height limit, read
// by every move) and log the values.
#include "base/input.h"
#include "base/log.h"
#include "show/water.h"

// The values stay where set C's particle code is defined: positions times
// 65536 and the particles' paths to their limit inside 32 bits.
enum {
  TUNE_POSITION_LIMIT = 30000,   // emitter x, y, z in units
  TUNE_HEIGHT_LIMIT = 26000,     // o; with B's first emitter at -3648 the limit stays within +-30000
};

static void Nudge(i32 word, i32 delta, i32 limit)
{
  gFxParams[word] = sClamp(gFxParams[word] + delta, limit, -limit);
}

void sTuneParticlesKey(sKeyCode code)
{
  // Modifiers, keypad and repeat bits go; a release still matches nothing.
  switch (code & 0x8001FFFF) {
  case '0': gTuneMode = 1; break;
  case '1': gTuneMode = 2; Nudge(FX_C_X, 16, TUNE_POSITION_LIMIT); break;
  case '2': gTuneMode = 3; Nudge(FX_C_X, -16, TUNE_POSITION_LIMIT); break;
  case '3': Nudge(FX_C_Y, 16, TUNE_POSITION_LIMIT); break;
  case '4': Nudge(FX_C_Y, -16, TUNE_POSITION_LIMIT); break;
  case '5': Nudge(FX_C_Z, 16, TUNE_POSITION_LIMIT); break;
  case '6': Nudge(FX_C_Z, -16, TUNE_POSITION_LIMIT); break;
  case '7': Nudge(FX_C_LIMIT, 4, TUNE_HEIGHT_LIMIT); break;
  case '8': Nudge(FX_C_LIMIT, -4, TUNE_HEIGHT_LIMIT); break;
  case '9':
    sLog("x:%d y:%d z:%d o:%d\n", gFxParams[FX_C_X], gFxParams[FX_C_Y], gFxParams[FX_C_Z], gFxParams[FX_C_LIMIT]);
    break;
  default: break;
  }
}
