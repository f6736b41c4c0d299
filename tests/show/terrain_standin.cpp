// TEMPORARY: the terrain's height lookup until show/procedural.cpp lands; a
// sloped surface, so that standing on the ground is visible in the tests.
#include "base/math.h"

sFixed sTerrainHeight(sFixed x, sFixed z)
{
  return x / 8 + z / 16;
}
