// show/rig.h - the arm rig: object records 44-72 posed from the director's
// animation parameters 0-7 (a base that rises and turns, two five-fold sets
// of jointed arms, a pair of parts that slide apart).
//
// The frame hook calls sAnimateCrane while record 4 shows.
#pragma once

#include "base/types.h"

enum {
  RIG_FIRST = 44,            // records 44-72
  RIG_LAST = 72,
  RIG_PARAMS = 8,
};

// Poses the rig from the director's animationParams[0..7].
void sAnimateCrane();
// The pose itself, from eight 16.16 parameters: P0 and P7 lengths, P1-P6 angles.
void sPoseCrane(const i32 params[RIG_PARAMS]);
