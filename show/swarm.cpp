// The swarm's start and step. All of it is 16.16 integer arithmetic, so the
// swarm moves the same on every machine and at every frame rate.
#include "show/swarm.h"

#include <initializer_list>

#include "engine/engine.h"
#include "show/procedural.h"

sBoid gBoids[BOID_COUNT];

static sFixed RandomTargetX()
{
  return ((sRandom() & 0xFF) - 127) << 18;
}

void sInitSwarm()
{
  for (i32 i = 0; i < BOID_COUNT; i++) {
    sBoid& b = gBoids[i];
    b.targetX = RandomTargetX();
    b.z = ((sRandom() & 0xFFFF) - 0x8000) << 14;
    b.x = b.targetX;
    b.vx = b.vy = b.vz = 0;
    b.y = sTerrainHeight(b.x, b.z);
    b.pushX = b.pushY = 0;
    b.pushZ = (sRandom() & 0xFF) + 384;
    b.radius = BOID_RADIUS;
    b.strength = 1;
    for (i32 record : {256 + i, 512 + i}) {
      sObject& o = gObjects[record];
      o.flags = 0;
      o.viewMask = 1;
      o.rotation.SetIdentity();
      o.position[0] = b.x;
      o.position[1] = b.y;
      o.position[2] = b.z;
    }
  }
  // Three heavy boids flow the other way and push harder and farther.
  for (i32 i = 10; i <= 12; i++) {
    gBoids[i].pushZ = -gBoids[i].pushZ;
    gBoids[i].radius = BOID_RADIUS * 2;
    gBoids[i].strength *= 4;
  }
}

// v += v x -0x200 >> 16: about v / 128 less per step.
static sFixed Damp(sFixed v)
{
  return v + sFixed((i64(v) * -0x200) >> 16);
}

// Every other boid within its radius pushes b away, harder the nearer.
static void Repel(sBoid& b, i32 self)
{
  for (i32 j = 0; j < BOID_COUNT; j++) {
    if (j == self)
      continue;
    const sBoid& o = gBoids[j];
    sFixed r = o.radius;
    sVector d = {b.x - o.x, b.y - o.y, b.z - o.z};
    if (sAbs(d.x) >= r || sAbs(d.z) >= r)
      continue;
    sFixed length = d.GetLength();
    if (length >= r)
      continue;
    i32 k = o.strength + b.strength;
    d.Normalize();           // a zero difference becomes the x axis
    d.z /= 4;
    i32 f = ((r - length) / (r / 4096)) * k;
    b.vx += sFixMul(d.x, f);
    b.vy += sFixMul(d.y, f);
    b.vz += sFixMul(d.z, f);
  }
}

static sFixed Wrap(sFixed c)
{
  if (c >= SWARM_WRAP)
    c -= SWARM_WRAP_STEP;
  if (c <= -SWARM_WRAP)
    c += SWARM_WRAP_STEP;
  return c;
}

static void MoveBoid(i32 i)
{
  sBoid& b = gBoids[i];
  b.vx = Damp(b.vx);
  b.vy = Damp(b.vy);
  b.vz = Damp(b.vz);
  b.vx += b.pushX;
  b.vy += b.pushY;
  b.vz += b.pushZ;
  b.vx -= sClamp(b.x - b.targetX, 1024, -1024);
  b.vx = sClamp(b.vx, 0x10000, -0x10000);
  Repel(b, i);
  if (b.pushZ * b.vz < 0)    // turned against its push: a new goal
    b.targetX = RandomTargetX();
  b.x += sFixMul(b.vx, 0x100000);
  b.y += sFixMul(b.vy, 0x100000);
  b.z += sFixMul(b.vz, 0x100000);
  b.x = Wrap(b.x);
  b.z = Wrap(b.z);
  b.y = sTerrainHeight(b.x, b.z);   // the y velocity never lifts a boid
}

void sMoveSwarm()
{
  sBoid& obstacle = gBoids[0];
  obstacle.x = obstacle.y = obstacle.z = 0;
  obstacle.vx = obstacle.vy = obstacle.vz = 0;
  obstacle.pushX = obstacle.pushY = obstacle.pushZ = 0;
  obstacle.radius = BOID_OBSTACLE_RADIUS;
  // In order, each boid whole before the next: later boids see the new
  // positions of the earlier ones.
  for (i32 i = 0; i < BOID_COUNT; i++)
    MoveBoid(i);
}
