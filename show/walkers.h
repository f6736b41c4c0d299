// show/walkers.h - the 196 six-legged walkers: their records, start and
// per-frame movement, their drawing (walkerdraw.cpp) and, in show only, the
// debug keys of walker 192 (walkerkeys.cpp).
//
// Walker 0 stands at the origin, walkers 1-191 follow the swarm's boids over
// the terrain (mode 0), walkers 192-195 walk from pose to pose along rows of
// gWaypoints on a flat floor (mode 1), throwing up dust and lighting the
// scene while they rest. A walker is simulated: its body hangs over the mean
// of its feet, its legs step in two alternating tripods toward a goal that
// advances toward its target, each foot lifted on a half sine.
//
// The show's hooks call sInitWalkers at every load, sMoveWalkers from the
// frame hook and sDrawWalkers from view 0's draw hook.
#pragma once

#include "base/input.h"
#include "base/math.h"
#include "base/types.h"

enum {
  WALKER_COUNT = 196,
  FLOOR_WALKER_FIRST = 192,        // walkers 192-195 walk the floor
  WALKER_LEGS = 6,
  WAYPOINT_ROWS = 34,
  MAX_DUST = 512,
  WALKER_SIZE = 0x1000000,         // 256 units; every length follows from it
  WALKER_MAX_STEP_MS = 400,        // longer frame steps are cut to this
  WALKER_LIGHTS_OFF_MS = 388500,   // song time from which the floor walkers' lights stay off
  WALKER_LIGHT_FIRST = 73,         // light records of walkers 192-195
  WALKER_NEAR_BODY = 256,          // body records of walker i: 256 + i near, 512 + i far
  WALKER_FAR_BODY = 512,
  WALKER_FAR_DISTANCE = 0x10000000, // Manhattan distance from the camera beyond which the far body shows
  // The rest of the pose cycle (phase 0x10000-0x1FFFF) between these is the
  // pause with dust, light and glow.
  WALKER_REST_FIRST = 0x14000,
  WALKER_REST_END = 0x1C000,
  WALKER_PHASE_MASK = 0x1FFFF,
};

enum : i32 { FLOOR_HEIGHT = i32(0xF2D37700) };   // -3372.535 units

// A leg; the same record serves as the neck (hip = top of the body, foot =
// the head point).
struct sWalkerLeg {
  sVector foot;          // where the foot is drawn: the ground point lifted during a swing
  sVector ground;        // on the ground; during a swing the blend from `from` to `to`
  sVector from;          // start of the current or last step
  sVector to;            // end of the current step
  sVector hip;           // world space, recomputed every update
  sVector restLocal;     // the foot at rest, in the step frame (legs) or body frame (neck)
  sVector hipLocal;      // the hip in the body frame
  sVector knee;          // written by sSolveLeg
  i32 progress;          // -1 planted; else 0 to 0x10000 through a swing
  sFixed thigh;          // hip to knee
  sFixed shin;           // knee to foot
};

struct sWalkerPose {
  sFixed x, y, z;
  i32 angleA, angleB;    // 1/65536 turn
};

// A row of gWaypoints; note the order differs from sWalkerPose.
struct sWaypoint {
  i32 angleA, angleB;
  sFixed x, y, z;
};

struct sWalker {
  sVector body;          // centre of the body
  sVector goal;          // where the body steps to; new feet are placed around it
  sVector target;        // where the walker wants to be
  sMatrix axes;          // body frame: row 0 side, row 1 up, row 2 forward
  sMatrix stepFrame;     // frame of the new foot places around the goal
  sWalkerLeg legs[WALKER_LEGS]; // even legs +x side, odd -x; 0-1 back, 2-3 middle, 4-5 front
  sFixed size;
  u8 nextTripod;         // non-zero: legs 0, 3, 4 swing next; 0: legs 1, 2, 5
  i32 rate;              // a swing gains rate / 32 of progress per ms
  i32 timer;             // counts down per update; the body shows only at 0
  i32 mode;              // 0 terrain, follows a boid; 1 floor, follows waypoints
  sWalkerLeg neck;
  sFixed reach;          // size / 8: the head point's distance behind the pose point
  sMatrix heading;       // rotation of the current pose
  sWalkerPose pose, prevPose, nextPose;
  i32 phase;             // place in the pose cycle, 0 to 0x1FFFF (negative: stopped)
  i32 speed;             // phase gained per 2000 ms
  i32 offset;            // phase at time 0
  sVector ahead;         // the head point
  i32 rangeFirst, rangeLast; // waypoint rows of this walker (rangeLast 0: none)
  i32 index;             // current waypoint row
};

struct sDustParticle {
  sVector position;
  sVector velocity;
  i32 spare;             // 0x10000, not read
  i8 bounces;
};

extern sWalker gWalkers[WALKER_COUNT];
extern const sWaypoint gWaypoints[WAYPOINT_ROWS];
extern sDustParticle gDust[MAX_DUST];
extern i32 gDustCount;                 // live particles, packed at the front
extern sFixed gFloorHeight;
extern sWaypoint gDebugPose;           // row 0's values, logged by the debug key 'r'
extern i32 gWalkerBuffer;              // index buffer of legs and heads
extern i32 gDustBuffer;                // index buffer of dust and glow
// Show time of the last move of each group (walkers 0-191, 192-195): each
// group keeps its own clock, so moving both in one frame steps both.
extern i32 gWalkerMoveTime[2];
// Show time of the last draw of each group; the dust steps with the floor group.
extern i32 gWalkerDrawTime[2];

// The ground under a point for a walker: the terrain (mode 0) or the floor
// (mode 1) sets point.y; any other mode leaves it.
void sGroundHeight(sVector& point, const sWalker& walker);

// Restarts every walker and the swarm; makes the walkers' materials.
void sInitWalkers();
// (Re)starts one walker standing at a position.
void sInitWalker(sWalker& walker, sVector position);
// One update of walkers first .. first + count - 1 at show time `time` (ms).
void sMoveWalkers(i32 first, i32 count, i32 time);

// --- Drawing (walkerdraw.cpp) ------------------------------------------------

// Places leg.knee by a two-bone solve bending along `side` x (d x axis) and
// returns three points around the knee for the leg's shape.
void sSolveLeg(sWalkerLeg& leg, sVector axis, i32 side, sVector& p1, sVector& p2, sVector& p3);
// Four corners of a square of half side `half` spanned by the frame's rows 0 and 1.
void sMakeQuad(sVector out[4], const sMatrix& frame, const sVector& centre, sFixed half);
// Draws walkers first .. first + count - 1 into view 0; the call that covers
// the floor walkers then moves and draws the dust.
void sDrawWalkers(i32 first, i32 count, i32 time);

// --- Debug keys of show (walkerkeys.cpp) -------------------------------------

extern i32 gDebugWaypoint;             // next row (0-11) that key 'e' takes
void sShowKey(sKeyCode code);
