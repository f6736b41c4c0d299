// show/swarm.h - the swarm: 192 boids that flow across the terrain, steer
// toward random targets in x, push each other apart and stand on the ground.
//
// The boids carry no model of their own: walkers 1-191 follow them
// (show/walkers.h). The load hook starts the swarm through sInitWalkers and
// pre-runs it; the frame hook steps it once per frame while record 16 shows.
#pragma once

#include "base/math.h"
#include "base/types.h"

enum {
  BOID_COUNT = 192,
  BOID_RADIUS = 0x2C00000,         // 704 units: the reach of a boid's push
  BOID_OBSTACLE_RADIUS = 0x6000000, // boid 0, the fixed obstacle at the origin
  SWARM_WRAP = 0x20000000,         // +-8192 units: the terrain's edges
  SWARM_WRAP_STEP = 0x3E000000,    // what a boid loses or gains at an edge
};

// Every field 16.16 but strength.
struct sBoid {
  sFixed x, y, z;
  sFixed vx, vy, vz;               // a step moves the position by 16 x velocity
  sFixed pushX, pushY, pushZ;      // constant acceleration per step
  sFixed radius;                   // distance within which this boid pushes others
  i32 strength;                    // whole-number weight in a push
  sFixed targetX;                  // the x the boid steers toward
};

extern sBoid gBoids[BOID_COUNT];

// New random targets, depths and pushes; object records 256+i and 512+i
// get boid i's start position. Draws three sRandom numbers per boid.
void sInitSwarm();
// One step of the whole swarm: the same whatever time passed.
void sMoveSwarm();
