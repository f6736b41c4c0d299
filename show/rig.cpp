// The arm rig's pose. It keeps no state: every call poses the records from
// the parameters alone.
#include "show/rig.h"

#include "base/math.h"
#include "engine/engine.h"
#include "scene/director.h"
#include "show/hooks.h"

enum : i32 {
  BASE_X = 0xB816300,              // 2945.387 units
  BASE_Z = i32(0xEE7BE100),        // -4484.121
  HEIGHT_OFFSET = -0x11A95600,     // -4521.336
  HEIGHT_SCALE = 1036,             // units per 1.0 of P7
  HUB_LIFT = 0x266700,             // 38.402
  ARM_A_FIRST = -0x4A2500,         // set A: hub to the upper segment
  ARM_A_SECOND = 0xF08B00,         // upper to lower segment
  ARM_B_FIRST = -0x6CE000,         // set B: base to the middle segment
  ARM_B_SECOND = 0xAAD400,         // middle to the last segment
  ARM_B_LIFT = 0x43700,
  SLIDE_SHIFT = 7,                 // the pair slides 128 units per 1.0 of P0
};

static void SetPosition(sObject& o, i32 x, i32 y, i32 z)
{
  o.position[0] = x;
  o.position[1] = y;
  o.position[2] = z;
}

// o's position = from + row r of `frame` x distance.
static void PlaceAlong(sObject& o, const i32* from, const sObject& frame, i32 r, sFixed distance)
{
  const sFixed* row = frame.rotation.m[r];
  SetPosition(o, from[0] + sFixMul(row[0], distance), from[1] + sFixMul(row[1], distance),
              from[2] + sFixMul(row[2], distance));
}

void sPoseCrane(const i32 p[RIG_PARAMS])
{
  const i32 y0 = HEIGHT_SCALE * p[7] + HEIGHT_OFFSET;
  const i32 base[3] = {BASE_X, y0, BASE_Z};
  const i32 hub[3] = {BASE_X, y0 + HUB_LIFT, BASE_Z};

  SetPosition(gObjects[69], BASE_X, y0, BASE_Z);
  SetPosition(gObjects[70], BASE_X, y0, BASE_Z);
  gObjects[70].rotation.SetRotation(p[1], 0, 0);
  gObjects[71].position[0] = p[0] << SLIDE_SHIFT;
  gObjects[72].position[0] = (-p[0]) << SLIDE_SHIFT;

  for (i32 k = 0; k < 5; k++) {
    const i32 t = k * 0x10000 / 5;   // the arms a fifth of a turn apart
    sObject& upperA = gObjects[44 + k];
    sObject& lowerA = gObjects[49 + k];
    const i32 a = t + p[1];
    upperA.rotation.SetRotation(a, 0, 0);
    PlaceAlong(upperA, hub, upperA, 2, ARM_A_FIRST);
    upperA.rotation.SetRotation(a, p[2] / 4, 0);
    PlaceAlong(lowerA, upperA.position, upperA, 1, ARM_A_SECOND);
    lowerA.rotation.SetRotation(a, p[2] / 4 + (0x10000 - p[3]) / 2, 0);

    sObject& rootB = gObjects[54 + k];
    sObject& middleB = gObjects[59 + k];
    sObject& lastB = gObjects[64 + k];
    const i32 b = t + p[4];
    SetPosition(rootB, BASE_X, y0, BASE_Z);
    rootB.rotation.SetRotation(b, 0, 0);
    PlaceAlong(middleB, base, rootB, 2, ARM_B_FIRST);
    middleB.position[1] += ARM_B_LIFT;
    middleB.rotation.SetRotation(b, p[5] / 2, 0);
    PlaceAlong(lastB, middleB.position, middleB, 1, ARM_B_SECOND);
    lastB.rotation.SetRotation(b, p[5] / 2 - p[6] / 2, 0);
  }
}

void sAnimateCrane()
{
  if (gDirector)
    sPoseCrane(gDirector->animationParams);
}
