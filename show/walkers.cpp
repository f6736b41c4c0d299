// The walkers' start and per-frame movement: pose cycles along the waypoint
// table, the body over the feet, the gait of two tripods, the swings, the
// floor walkers' dust and lights, and the body records.
#include "show/walkers.h"

#include "engine/engine.h"
#include "show/procedural.h"
#include "show/swarm.h"

// The feet lead and the body follows: sMoveWalkers takes a target from the pose cycle or a boid,
// hangs the body over the feet as the last update left them, lets DecideGait move the goal and
// zero the progress of three legs, and MoveLegs carries those feet to places around the goal.
// Progress 0 is the signal between those two steps; -1 means planted. sInitWalkers has to run
// first, since it sets the modes, frames and floor height that the rest reads. Pose phases come
// from absolute show time, swings from a clamped frame step.
sWalker gWalkers[WALKER_COUNT];
sDustParticle gDust[MAX_DUST];
i32 gDustCount;
sFixed gFloorHeight;
sWaypoint gDebugPose;
i32 gWalkerBuffer;
i32 gDustBuffer;
i32 gWalkerMoveTime[2];

// Walker 192 uses rows 0-11, 193 rows 12-21, 194 rows 22-26, 195 rows 27-33.
const sWaypoint gWaypoints[WAYPOINT_ROWS] = {
  {0x4000, 0x0000, i32(0xF0BAD700), i32(0xF3635F00), i32(0xE57C1400)},
  {0x4000, 0x1100, i32(0xF0A7D700), i32(0xF3238700), i32(0xE57C1400)},
  {0x4000, 0x1100, i32(0xF07FDF00), i32(0xF2FA9D00), i32(0xE57C1400)},
  {0x4000, i32(0xFFFFEA00), i32(0xF0AAC900), i32(0xF39C9D00), i32(0xE57C1400)},
  {0x4000, i32(0xFFFFD100), i32(0xF080C900), i32(0xF3C99D00), i32(0xE57C1400)},
  {0x4000, i32(0xFFFFD100), i32(0xF044C900), i32(0xF3D89D00), i32(0xE57C1400)},
  {0x4000, 0x0000, i32(0xF0BAD700), i32(0xF3635F00), i32(0xE4531700)},
  {0x4000, 0x1100, i32(0xF0A7D700), i32(0xF3238700), i32(0xE4531700)},
  {0x4000, 0x1100, i32(0xF07FDF00), i32(0xF2FA9D00), i32(0xE4531700)},
  {0x4000, i32(0xFFFFEA00), i32(0xF0AAC900), i32(0xF39C9D00), i32(0xE4531700)},
  {0x4000, i32(0xFFFFD100), i32(0xF080C900), i32(0xF3C99D00), i32(0xE4531700)},
  {0x4000, i32(0xFFFFD100), i32(0xF044C900), i32(0xF3D89D00), i32(0xE4531700)},
  {0xC000, 0x1200, i32(0xF0085700), i32(0xF2F9A500), i32(0xE5721400)},
  {0xC000, 0x1200, i32(0xEFDCAA00), i32(0xF3250600), i32(0xE5721400)},
  {0xC000, 0x0000, i32(0xEFCDF800), i32(0xF3607300), i32(0xE57C1400)},
  {0xC000, i32(0xFFFFEA00), i32(0xEFDD4000), i32(0xF39CA500), i32(0xE5721400)},
  {0xC000, i32(0xFFFFD700), i32(0xF0094000), i32(0xF3C8A500), i32(0xE5721400)},
  {0xC000, 0x1200, i32(0xF0085700), i32(0xF2F9A500), i32(0xE4531700)},
  {0xC000, 0x1200, i32(0xEFDCAA00), i32(0xF3250600), i32(0xE4531700)},
  {0xC000, 0x0000, i32(0xEFCDF800), i32(0xF3607300), i32(0xE4531700)},
  {0xC000, i32(0xFFFFEA00), i32(0xEFDD4000), i32(0xF39CA500), i32(0xE4531700)},
  {0xC000, i32(0xFFFFD700), i32(0xF0094000), i32(0xF3C8A500), i32(0xE4531700)},
  {0x0600, 0x0000, i32(0xF1CDD700), i32(0xF2E53800), i32(0xE3051400)},
  {0x0600, 0x0000, i32(0xF1C0D700), i32(0xF2E53800), i32(0xE3021400)},
  {0x0600, 0x0000, i32(0xF197D700), i32(0xF2E53800), i32(0xE3021400)},
  {0x0600, 0x0000, i32(0xF141D700), i32(0xF2E53800), i32(0xE3021400)},
  {0x0600, 0x0000, i32(0xF0D1D700), i32(0xF2E53800), i32(0xE3021400)},
  {0x10600, 0x0000, i32(0xEED2D700), i32(0xF2E53800), i32(0xE3021400)},
  {0x10600, 0x0000, i32(0xEF15D700), i32(0xF2E53800), i32(0xE3021400)},
  {0xF400, 0x0000, i32(0xEF79D700), i32(0xF2E53800), i32(0xE3021400)},
  {0xEE00, 0x0000, i32(0xEFDAD700), i32(0xF2E53800), i32(0xE3021400)},
  {0xCE00, 0x0000, i32(0xF03CD700), i32(0xF2E53800), i32(0xE2561400)},
  {0xCE00, 0x0000, i32(0xF03CD700), i32(0xF2E53800), i32(0xE2941400)},
  {0xDE00, 0x0000, i32(0xF03CD700), i32(0xF2E53800), i32(0xE2DE1400)},
};

// The floor walkers' pose cycles.
struct sPoseCycle {
  i32 speed, offset, rangeFirst, rangeLast, index;
};
// A full cycle is 0x20000 of phase, so speed 0x10000 takes 4000 ms and 0xC000 about 5333 ms. The
// index is advanced before a row is read: walker 193 starts at 15 and takes row 16 first.
static const sPoseCycle kPoseCycles[WALKER_COUNT - FLOOR_WALKER_FIRST] = {
  {0x10000, 0, 0, 11, 0},
  {0x12000, 0x11000, 12, 21, 15},
  {0xE000, 0x6000, 22, 26, 22},
  {0xC000, 0x19000, 27, 33, 27},
};

// --- Small vector steps ------------------------------------------------------

static sVector Add(const sVector& a, const sVector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
static sVector Sub(const sVector& a, const sVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
// Each component times a 16.16 factor.
static sVector Scale(const sVector& v, sFixed k) { return {sFixMul(v.x, k), sFixMul(v.y, k), sFixMul(v.z, k)}; }
// The cast needs the first three elements of a matrix row to lie in memory like an sVector's x, y,
// z. The result refers into the matrix, so writing through the other overload changes the matrix
// itself.
static const sVector& Row(const sMatrix& m, i32 r) { return *reinterpret_cast<const sVector*>(m.m[r]); }
static sVector& Row(sMatrix& m, i32 r) { return *reinterpret_cast<sVector*>(m.m[r]); }
// origin + local x frame.
static sVector Place(const sVector& origin, const sVector& local, const sMatrix& frame)
{
  sVector v;
  v.SetTransformed(frame, local);
  return Add(origin, v);
}
static sVector PosePoint(const sWalkerPose& p) { return {p.x, p.y, p.z}; }
static void SetPosePoint(sWalkerPose& p, const sVector& v) { p.x = v.x; p.y = v.y; p.z = v.z; }

// --- Start -------------------------------------------------------------------

void sGroundHeight(sVector& point, const sWalker& walker)
{
  if (walker.mode == 0)
    point.y = sTerrainHeight(point.x, point.z);
  else if (walker.mode == 1)
    point.y = gFloorHeight;
}

// Places hip and foot with the walker's current body and axes, so both must be set before the
// call.
static void InitLeg(sWalkerLeg& leg, const sWalker& w, sFixed thigh, sFixed shin, const sVector& hipLocal,
                    const sVector& restLocal)
{
  // Zero rather than -1: all six legs begin a swing at the first update, where MoveLegs replaces
  // the `to` set here with a grounded place around the goal.
  leg.progress = 0;
  leg.thigh = thigh;
  leg.shin = shin;
  leg.hipLocal = hipLocal;
  leg.restLocal = restLocal;
  leg.hip = Place(w.body, hipLocal, w.axes);
  leg.foot = leg.ground = leg.from = leg.to = Place(w.body, restLocal, w.axes);
}

// Stands the walker on the ground below p. Mode, axes and stepFrame are read or kept but not set
// here, so a restart in mid-show keeps its orientation. The waypoint range and index are zeroed,
// so they have to be filled in after this call.
void sInitWalker(sWalker& w, sVector p)
{
  sGroundHeight(p, w);
  const sFixed size = WALKER_SIZE;
  w.size = size;
  w.body = w.goal = w.target = p;
  w.nextTripod = 1;
  w.rate = 0x1800;
  // The first update counts down to 1 and still hides the body, the second reaches 0 and shows it.
  w.timer = 2;
  for (i32 k = 0; k < WALKER_LEGS; k++) {
    i32 s = (k & 1) ? -1 : 1;
    // The leg pairs lie at -size/2, 0 and size/2. With a size of 256 units the feet rest 160 units
    // to either side at z -128, 0 and 128, the hips 40 units out at z -48, 0 and 48.
    i32 r = ((k / 2) * size) / 2 - size / 2;
    InitLeg(w.legs[k], w, (size / 64) * 24, (size / 64) * 35, {s * (size / 32) * 5, 0, (r / 32) * 12},
            {s * (size / 16) * 10, size / -3, r});
  }
  // The neck borrows the leg record, but MoveLegs does not step it: FollowPose writes its foot and
  // sMoveWalkers its hip, both for floor walkers.
  InitLeg(w.neck, w, (size / 40) * 24, (size / 40) * 32, {0, size / 3, 0}, {0, size / 4, -size / 4});
  w.reach = size / 8;
  sWalkerPose pose;
  // The pose point starts 96 units out along -z, which is the neck's rest of 64 plus the reach of
  // 32.
  SetPosePoint(pose, Place(w.body, {0, size / 4, -(size / 8) - size / 4}, w.axes));
  pose.angleA = 0x4000;
  pose.angleB = 0;
  w.pose = w.prevPose = w.nextPose = pose;
  w.phase = 0;
  w.rangeFirst = w.rangeLast = w.index = 0;
}

void sInitWalkers()
{
  // Set before the walkers start, because sInitWalker grounds the floor walkers on this height.
  gFloorHeight = FLOOR_HEIGHT;
  sInitSwarm();

  sIndexBufferKey key;
  key.Set(RF_TRIANGLES | RF_LINEAR | RF_GOURAUD, gEngine.AddTexture(0xEC010000, 0), nullptr);
  gWalkerBuffer = gEngine.FindIndexBuffer(&key);
  key.Set(RF_TRIANGLES | RF_LINEAR | RF_BLEND_ADD | RF_GOURAUD, gEngine.AddTexture(3, 0), nullptr);
  gDustBuffer = gEngine.FindIndexBuffer(&key);
  key.Set(RF_LINELIST, nullptr, nullptr);   // made with the others, drawn into by nothing
  gEngine.FindIndexBuffer(&key);

  for (i32 i = 0; i < WALKER_COUNT; i++) {
    sWalker& w = gWalkers[i];
    // Frames and mode come before sInitWalker, which places the legs through the axes and picks
    // the ground by the mode.
    w.axes.SetIdentity();
    w.stepFrame.SetIdentity();
    w.mode = i >= FLOOR_WALKER_FIRST ? 1 : 0;
    if (i == 0)
      sInitWalker(w, {0, 0, 0});
    else if (i < FLOOR_WALKER_FIRST)
      sInitWalker(w, {0x7F000000, 0, 0});   // parked far away until the first update
    else
      sInitWalker(w, {i32(0xE9000000) + (i - FLOOR_WALKER_FIRST) * 0x100000, i32(0xEF000000), i32(0xE8000000)});
  }
  // Filled in after the starts above, which cleared range and index. The poses still hold the
  // standing pose, so a floor walker stays at it until its phase first wraps.
  for (i32 i = FLOOR_WALKER_FIRST; i < WALKER_COUNT; i++) {
    const sPoseCycle& c = kPoseCycles[i - FLOOR_WALKER_FIRST];
    sWalker& w = gWalkers[i];
    w.speed = c.speed;
    w.offset = c.offset;
    w.rangeFirst = c.rangeFirst;
    w.rangeLast = c.rangeLast;
    w.index = c.index;
  }
  gDebugPose = gWaypoints[0];
}

// --- Update ------------------------------------------------------------------

static void PoseFromWaypoint(sWalkerPose& pose, const sWaypoint& row)
{
  pose.x = row.x;
  pose.y = row.y;
  pose.z = row.z;
  pose.angleA = row.angleA;
  pose.angleB = row.angleB;
}

// A phase of 0 gives `from`, 0x8000 the middle: 0 to 0x1100 gives 0x880. The product needs 64
// bits, while the difference itself must fit in 32. Angles are blended as plain numbers, not by
// the shorter way round, so a table row of 0x10600 followed by 0xF400 turns by -0x1200, where
// 0x0600 would turn by 0xEE00.
static i32 Blend(i32 from, i32 to, i32 phase)
{
  return from + i32((i64(to - from) * phase) >> 16);
}

// Dust thrown backward from the pose point, three random numbers each.
static void AddDust(const sWalker& w)
{
  // There is no bounds test here; the caller must have checked gDustCount against MAX_DUST.
  sDustParticle& d = gDust[gDustCount++];
  d.position = PosePoint(w.pose);
  // The masked random number makes this -8 to just below 0 in 16.16, so the dust goes against the
  // heading; side and up spread from -4 to just below 4.
  i32 back = ((sRandom() & 0x7FFF) - 0x8000) * 16;
  i32 side = ((sRandom() & 0x7FFF) - 0x4000) * 16;
  i32 up = ((sRandom() & 0x7FFF) - 0x4000) * 16;
  d.velocity = Add(Add(Scale(Row(w.heading, 2), back), Scale(Row(w.heading, 0), side)), Scale(Row(w.heading, 1), up));
  d.spare = 0x10000;
  d.bounces = 0;
}

// The pose cycle of a floor walker: blend toward the next pose in the first
// half, rest there in the second, take the next row when the cycle wraps.
static void AdvancePose(sWalker& w, i32 time)
{
  if (w.phase < 0)
    return;
  i32 old = w.phase;
  // Computed from show time instead of added up, so the frame rate cannot make it drift. Walker
  // 193 at 1000 ms: 0x11000 + 0x9000 = 0x1A000, in the rest. The 64-bit product matters, since
  // 0x12000 times the time passes 31 bits after about 29 seconds.
  w.phase = i32(w.offset + i64(w.speed) * time / 2000) & WALKER_PHASE_MASK;
  if (w.phase < 0x10000) {
    w.pose.x = Blend(w.prevPose.x, w.nextPose.x, w.phase);
    w.pose.y = Blend(w.prevPose.y, w.nextPose.y, w.phase);
    w.pose.z = Blend(w.prevPose.z, w.nextPose.z, w.phase);
    w.pose.angleA = Blend(w.prevPose.angleA, w.nextPose.angleA, w.phase);
    w.pose.angleB = Blend(w.prevPose.angleB, w.nextPose.angleB, w.phase);
  } else {
    // The finished pose becomes the start of the next blend; this must happen before the wrap
    // below overwrites nextPose.
    w.prevPose = w.nextPose;
    w.pose = w.nextPose;
  }
  // A wrap shows as a phase lower than the last one, so one update takes at most one row however
  // much time has passed. A rangeLast of 0 keeps the present pose.
  if (old > w.phase && w.rangeLast > 0) {
    if (++w.index > w.rangeLast)
      w.index = w.rangeFirst;
    PoseFromWaypoint(w.nextPose, gWaypoints[w.index]);
  }
  if (w.phase >= WALKER_REST_FIRST && w.phase < WALKER_REST_END) {
    // One particle for each multiple of 0x100 from the old phase up to, but not including, the new
    // one, which spaces the dust evenly at any frame rate. From 0x15010 to 0x15234 these are
    // 0x15100 and 0x15200, two particles.
    i32 q = (old + 0xFF) & ~0xFF;
    for (; q < w.phase && gDustCount < MAX_DUST; q += 0x100)
      AddDust(w);
  }
}

// The floor walker's target lies a size behind its pose; the pose point dips
// back along the heading on a half sine while the pose blends.
static void FollowPose(sWalker& w)
{
  // The first rotation leaves angleB out, so that it does not shift the target; the second one
  // includes it for the head and the dust.
  w.heading.SetRotation(w.pose.angleA, 0, 0);
  w.target = Add(PosePoint(w.pose), Scale(Row(w.heading, 2), -w.size));
  w.heading.SetRotation(w.pose.angleA, w.pose.angleB, 0);
  // At phase 0x8000 the sine is at its peak and the point lies the full reach, 32 units, back. The
  // change to pose does not build up, because AdvancePose has just blended it afresh from prevPose
  // and nextPose.
  if (w.phase > 0 && w.phase < 0x10000)
    SetPosePoint(w.pose, Add(PosePoint(w.pose), Scale(Row(w.heading, 2), sFixMul(sSin(w.phase / 2), -w.reach))));
  w.ahead = Add(PosePoint(w.pose), Scale(Row(w.heading, 2), -w.reach));
  w.neck.foot = w.ahead;
}

// The body hangs over the mean of the feet, its frame spanned by them.
static void SettleBody(sWalker& w)
{
  sVector sum = {0, 0, 0};
  for (const sWalkerLeg& leg : w.legs) {
    // Divided before adding, since six coordinates near the parking place at 0x7F000000 would
    // overflow 32 bits. The ground points are used, not the lifted feet, so a swing's lift does
    // not raise the body.
    sum.x += leg.ground.x / 6;
    sum.y += leg.ground.y / 6;
    sum.z += leg.ground.z / 6;
  }
  sum.y += w.size / 4;
  w.body = sum;

  const sWalkerLeg* l = w.legs;
  sVector side = Sub(l[0].ground, l[1].ground);
  // Front minus back feet, summed over both sides. Up is taken square to forward and side, then
  // side is rebuilt from up and forward: forward keeps its direction and the three rows end at
  // right angles. Swapping the operands of a cross product would flip that axis.
  sVector forward = Add(Sub(l[4].ground, l[0].ground), Sub(l[5].ground, l[1].ground));
  side.Normalize();
  forward.Normalize();
  sVector up;
  up.SetCross(forward, side);
  up.Normalize();
  side.SetCross(up, forward);
  side.Normalize();
  Row(w.axes, 0) = side;
  Row(w.axes, 1) = up;
  Row(w.axes, 2) = forward;
}

// Each set has two legs on one side and one on the other. Zeroing progress makes MoveLegs choose a
// new place, so the caller first checks that all legs are planted.
static void StartTripod(sWalker& w)
{
  static const i32 kTripods[2][3] = {{1, 2, 5}, {0, 3, 4}};
  for (i32 k : kTripods[w.nextTripod ? 1 : 0])
    w.legs[k].progress = 0;
  w.nextTripod = w.nextTripod ? 0 : 1;
}

// Steps toward the target when all feet are planted; hurries or restarts a
// walker that is still swinging and far behind.
static void DecideGait(sWalker& w)
{
  // Measured from the goal, not from the body, which trails behind its feet.
  sVector v = Sub(w.target, w.goal);
  sFixed length = v.GetLength();
  sFixed u = w.size / 16;
  bool planted = true;
  for (const sWalkerLeg& leg : w.legs)
    planted = planted && leg.progress == -1;
  // With u at 16 units, no step starts within 32 units of the target. At 200 units the first step
  // moves the goal by 128 and the next one by the remaining 72.
  if (length > 2 * u && planted) {
    sVector goal = w.target;
    if (length > 8 * u) {
      v.Normalize();
      goal = Add(w.goal, Scale(v, 8 * u));   // never more than 128 units a step
    }
    StartTripod(w);
    w.goal = goal;
  } else if (length > 2 * u) {
    // Beyond 4096 units the walker is set down at its target instead of walking. The parked
    // walkers arrive this way: their legs start in a swing, so they are not planted when a far
    // boid becomes the target.
    if (length > 0x10000000)
      sInitWalker(w, w.target);
    else
      w.rate = 0x3400;
  } else if (planted) {
    // Back to about 455 ms a swing. The hurried 0x3400, about 158 ms, stays in force over further
    // steps until the walker is near its target with all feet planted.
    w.rate = 0x1200;
  }
}

// New foot places are laid out in the step frame: along the way to the goal
// on the terrain, along the pose's heading on the floor.
static void RenewStepFrame(sWalker& w)
{
  if (w.mode == 0) {
    // A zero y keeps the turn level. The way to the goal is added to the old forward at 1/256 for
    // this size, so a goal 256 units straight to the side turns the frame by 45 degrees, and a
    // goal at the body leaves it alone. The size must be at least one unit, or the division below
    // is by zero.
    sVector d = {w.goal.x - w.body.x, 0, w.goal.z - w.body.z};
    w.stepFrame.SetFromDirection(Add(Row(w.stepFrame, 2), Scale(d, 0x10000 / (w.size >> 16))));
  } else {
    // Half a turn from the heading, so the body's -z side, where the neck rests, faces the pose
    // point.
    w.stepFrame.SetRotation(w.pose.angleA + 0x8000, 0, 0);
  }
}

static void MoveLegs(sWalker& w, i32 dt)
{
  bool swingBegan = false;
  for (sWalkerLeg& leg : w.legs) {
    // Planted legs need this too, since the body moves over them; hence it stands before the skip.
    leg.hip = Place(w.body, leg.hipLocal, w.axes);
    if (leg.progress == -1)
      continue;
    if (leg.progress == 0) {
      leg.to = Place(w.goal, leg.restLocal, w.stepFrame);
      sGroundHeight(leg.to, w);
      if (!swingBegan)
        RenewStepFrame(w);   // the leg that began first has used the old frame
      swingBegan = true;
    }
    // At the starting rate of 0x1800 this is 192 per ms, a swing of about 341 ms, so a step of 400
    // ms can finish it in one update.
    leg.progress += (w.rate * dt) / 32;
    if (leg.progress > 0x10000) {
      leg.progress = -1;
      leg.from = leg.to;
      leg.foot = leg.to;
    } else {
      leg.ground = Add(Scale(leg.from, 0x10000 - leg.progress), Scale(leg.to, leg.progress));
      // The lift runs along the body's up axis and peaks at 64 units halfway, at progress 0x8000.
      leg.foot = Add(leg.ground, Scale(Row(w.axes, 1), sSin(leg.progress / 2) * (w.size >> 18)));
    }
  }
}

// The floor walker's light at its head while it rests, until the song's end part.
static void PlaceLight(sWalker& w, i32 record, i32 time)
{
  sObject& light = gObjects[record];
  if (w.phase >= WALKER_REST_FIRST && w.phase <= WALKER_REST_END && time < WALKER_LIGHTS_OFF_MS) {
    light.flags = OBJ_VISIBLE;
    light.lightColor[0] = 0x80;
    light.lightColor[1] = 0xC0;
    light.lightColor[2] = 0xFF;
    light.lightColor[3] = 0xFF;
    light.lightType = 2;
    light.lightRange = 24;
    light.position[0] = w.neck.foot.x;
    light.position[1] = w.neck.foot.y;
    light.position[2] = w.neck.foot.z;
    gEngine.ComputeObjectMatrix(&light, &gViews[0]);
  } else {
    light.flags = 0;
  }
}

// The near or the far body model by the distance from the camera.
static void PlaceBody(const sWalker& w, i32 i)
{
  sObject& nearBody = gObjects[WALKER_NEAR_BODY + i];
  sObject& farBody = gObjects[WALKER_FAR_BODY + i];
  // Both are hidden first, so a change of distance cannot leave the two models showing together.
  nearBody.flags = farBody.flags = 0;
  if (w.timer != 0)
    return;
  const i32* cam = gViews[0].camPosition;
  sVector d = {w.body.x - cam[0], w.body.y - cam[1], w.body.z - cam[2]};
  sObject& o = d.GetManhattanLength() > WALKER_FAR_DISTANCE ? farBody : nearBody;
  o.flags = OBJ_VISIBLE;
  // The model's x axis is the body's forward and its z axis the negated side. Without the negation
  // the rows would form a mirror image instead of a rotation.
  Row(o.rotation, 0) = Row(w.axes, 2);
  Row(o.rotation, 1) = Row(w.axes, 1);
  const sVector& side = Row(w.axes, 0);
  Row(o.rotation, 2) = {-side.x, -side.y, -side.z};
  o.position[0] = w.body.x;
  o.position[1] = w.body.y;
  o.position[2] = w.body.z;
  o.viewMask = 1;
}

void sMoveWalkers(i32 first, i32 count, i32 time)
{
  // The first index picks the clock for the whole call, so a range must not cross from walker 191
  // to 192.
  i32& last = gWalkerMoveTime[first >= FLOOR_WALKER_FIRST ? 1 : 0];
  // The upper bound is the second argument. A time that runs backward gives 0 and the legs hold;
  // of a 1000 ms gap 400 are stepped and the rest is dropped, as the clock below takes the full
  // time.
  i32 dt = sClamp(time - last, WALKER_MAX_STEP_MS, 0);
  last = time;
  for (i32 i = first; i < first + count; i++) {
    sWalker& w = gWalkers[i];
    // Pose and target come first because DecideGait compares the target with the goal. Walker 0
    // matches neither case and keeps the target from its start.
    if (w.mode == 1) {
      AdvancePose(w, time);
      FollowPose(w);
    } else if (w.mode == 0 && i != 0 && i < BOID_COUNT) {
      const sBoid& b = gBoids[i];
      w.target = {b.x, b.y, b.z};
    }
    SettleBody(w);
    if (w.timer > 0)
      w.timer--;
    DecideGait(w);
    MoveLegs(w, dt);
    if (w.mode == 1) {
      w.neck.hip = Place(w.body, w.neck.hipLocal, w.axes);
      // The light record counts from `first`, so it matches the walker when the floor group is
      // moved with first = 192.
      PlaceLight(w, WALKER_LIGHT_FIRST + (i - first), time);
    }
    PlaceBody(w, i);
  }
}
