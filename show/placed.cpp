// The models the show places itself, by the song or the wall clock, rather
// than the timeline: the walker bodies (sMoveWalkers, from the song's time)
// on records 256-451 and 512-707, which the terrain's switch (16) and the
// floor walkers' (20) turn on, and the two quad cloud groups
// (sScrollQuadClouds, from sGetTime) on records 32-43 and 88-99, switched by
// 18 and 19. A recorded visibility stream keeps them visible wherever those
// switches are on.
#include "scene/visstream.h"
#include "show/walkers.h"

u32 sClockPlacedSwitches(i32 first)
{
  if (first >= WALKER_NEAR_BODY && first < WALKER_FAR_BODY + WALKER_COUNT)
    return 1u << 16 | 1u << 20;
  if (first >= 32 && first < 44)
    return 1u << 18;
  if (first >= 88 && first < 100)
    return 1u << 19;
  return 0;
}
