// The walkers' drawing: legs as double pyramids around a solved knee, the
// floor walkers' neck and head as a chain of squares ending in a cone, the
// glow of a resting walker, and the dust. Everything goes through the
// engine's immediate operations in view 0, in the frame of object record 0.
#include "engine/engine.h"
#include "show/walkers.h"

i32 gWalkerDrawTime[2];

enum { HEAD_VERTICES = 33, LEG_VERTICES = 5 * WALKER_LEGS };

static const u32 kShapeColour = 0xFF303030;
static const u32 kGlowColour = 0xFF0050A0;
static const u32 kDustColour = 0xFFFF4080;
static const f32 kHeadU[4] = {0.87890625f, 0.90625f, 0.9375f, 1.0f};
static const f32 kHeadV[9] = {0, 0.0625f, 0.125f, 0.5f, 0.53125f, 0.5625f, 0.8125f, 0.875f, 1.0f};

static sVector Add(const sVector& a, const sVector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
static sVector Sub(const sVector& a, const sVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
static sVector Scale(const sVector& v, sFixed k) { return {sFixMul(v.x, k), sFixMul(v.y, k), sFixMul(v.z, k)}; }
static sVector Row(const sMatrix& m, i32 r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }
static sObject* World() { return &gObjects[0]; }

void sSolveLeg(sWalkerLeg& leg, sVector axis, i32 side, sVector& p1, sVector& p2, sVector& p3)
{
  const i32 a = leg.shin >> 16, b = leg.thigh >> 16;   // whole units
  sVector d = Sub(leg.foot, leg.hip);
  // A foot less than a unit from its hip is solved as if one unit away.
  i32 D = d.GetLength() >> 16;
  if (D < 1)
    D = 1;
  i32 c = i32((i64(D) * D - i64(a) * a + i64(b) * b) / (2 * i64(D)));   // the knee along d
  // A foot nearer than shin - thigh folds the leg: the knee straight behind the hip.
  if (c < -b)
    c = -b;
  i32 h = 0;   // the bend, 24.8; none when the foot is out of reach
  if (b >= c)
    h = -(i32(sSqrt(u32(b * b - c * c))) * side);
  sVector n = d;
  n.Normalize();
  sVector w;
  w.SetCross(n, axis);
  w.Normalize();
  sVector knee = Add(Add(leg.hip, Scale(n, c << 16)), Scale(w, h << 8));
  leg.knee = knee;
  p1 = Add(knee, Scale(axis, leg.thigh / 8));
  const sVector w2 = {side * 0x4000, 0xE000, 0};
  p2 = Add(knee, Scale(axis, -(leg.thigh / 16)));
  p3 = p2;
  p2 = Add(p2, Scale(w2, -(leg.thigh / 8)));
  p3 = Add(p3, Scale(w2, leg.thigh / 8));
}

void sMakeQuad(sVector out[4], const sMatrix& frame, const sVector& centre, sFixed half)
{
  const sVector up = Row(frame, 1), side = Row(frame, 0);
  out[0] = Add(Add(centre, Scale(up, half)), Scale(side, half));
  out[1] = Add(Add(centre, Scale(up, half)), Scale(side, -half));
  out[2] = Add(Add(centre, Scale(up, -half)), Scale(side, half));
  out[3] = Add(Add(centre, Scale(up, -half)), Scale(side, -half));
}

static void SetVertex(sImmediateVertex& v, const sVector& p, f32 u, f32 tv)
{
  v.x = p.x >> 16;
  v.y = p.y >> 16;
  v.z = p.z >> 16;
  v.colour = kShapeColour;
  v.u = u;
  v.v = tv;
}

// Six legs, 30 vertices; false when the pool refuses them.
static bool DrawLegs(sWalker& w, sImmediateVertex* vertices)
{
  for (i32 k = 0; k < WALKER_LEGS; k++) {
    sWalkerLeg& leg = w.legs[k];
    const bool even = (k & 1) == 0;
    sVector p1, p2, p3;
    sSolveLeg(leg, Row(w.axes, 2), even ? 1 : -1, p1, p2, p3);
    sImmediateVertex* v = vertices + 5 * k;
    SetVertex(v[0], leg.hip, 0, 0.5f);
    SetVertex(v[1], p1, 0.43f, 0.42f);
    SetVertex(v[2], even ? p3 : p2, 0.43f, 0.46f);
    SetVertex(v[3], even ? p2 : p3, 0.43f, 0.5f);
    SetVertex(v[4], leg.foot, 0.8f, 0.5f);
  }
  if (!gEngine.AddLitVertices(LEG_VERTICES, vertices, World()))
    return false;
  gEngine.SelectIndexBuffer(gWalkerBuffer);
  for (i32 k = 0; k < WALKER_LEGS; k++) {
    // A double pyramid: hip and foot around the three points at the knee.
    const i32 b = 5 * k + 2;
    gEngine.AddTriangle(b + 2, b - 1, b);
    gEngine.AddTriangle(b + 2, b, b + 1);
    gEngine.AddTriangle(b + 2, b + 1, b - 1);
    gEngine.AddTriangle(b - 2, b, b - 1);
    gEngine.AddTriangle(b - 2, b + 1, b);
    gEngine.AddTriangle(b - 2, b - 1, b + 1);
  }
  return true;
}

// The neck from the body's top to the head point: seven squares, 28 corners
// and the pose point. Corners 16-19 stay at the hip and no face uses them.
static void HeadPositions(sWalker& w, sVector* pos)
{
  sWalkerLeg& neck = w.neck;
  sVector p1, p2, p3;
  sSolveLeg(neck, Row(w.axes, 0), 1, p1, p2, p3);
  for (i32 j = 0; j < HEAD_VERTICES; j++)
    pos[j] = neck.hip;
  pos[32] = {w.pose.x, w.pose.y, w.pose.z};
  sMatrix f1, f2, f3;
  f1.SetFromDirection(Sub(neck.foot, neck.knee));
  f2.SetFromDirection(Sub(neck.knee, neck.hip));
  const sVector side = Row(w.axes, 0), up = Row(w.axes, 1), forward = Row(w.axes, 2);
  const sVector f3rows[3] = {{-side.x, -side.y, -side.z}, forward, {-up.x, -up.y, -up.z}};
  for (i32 r = 0; r < 3; r++) {
    f3.m[r][0] = f3rows[r].x;
    f3.m[r][1] = f3rows[r].y;
    f3.m[r][2] = f3rows[r].z;
  }
  const sFixed reach = w.reach;
  sMakeQuad(pos + 28, w.heading, Add(w.ahead, Scale(Row(w.heading, 2), -(reach / 4))), reach / 5);
  sMakeQuad(pos + 20, f1, Add(neck.knee, Scale(Row(f1, 2), neck.shin / 8)), reach / 3);
  sMakeQuad(pos + 24, f1, Add(neck.foot, Scale(Row(f1, 2), -(neck.shin / 5))), reach / 3);
  sMakeQuad(pos + 8, f2, Add(neck.hip, Scale(Row(f2, 2), neck.thigh / 5)), reach / 3);
  sMakeQuad(pos + 12, f2, Add(neck.knee, Scale(Row(f2, 2), -(neck.thigh / 8))), reach / 3);
  sMakeQuad(pos + 0, f3, Add(neck.hip, Scale(Row(f3, 2), (w.size / 32) * 6)), reach);
  sMakeQuad(pos + 4, f3, Add(neck.hip, Scale(Row(f3, 2), (w.size / 32) * 3)), reach / 2);
}

static void DrawHead(sWalker& w, sImmediateVertex* vertices)
{
  sVector pos[HEAD_VERTICES];
  HeadPositions(w, pos);
  for (i32 j = 0; j < HEAD_VERTICES; j++)
    SetVertex(vertices[j], pos[j], kHeadU[j % 4], kHeadV[j / 4]);
  if (!gEngine.AddLitVertices(HEAD_VERTICES, vertices, World()))
    return;
  gEngine.SelectIndexBuffer(gWalkerBuffer);
  // A cone from the head's square to the pose point.
  gEngine.AddTriangle(28, 30, 32);
  gEngine.AddTriangle(30, 31, 32);
  gEngine.AddTriangle(31, 29, 32);
  gEngine.AddTriangle(29, 28, 32);
  static const i32 kChain[] = {0, 4, 8, 12, 20, 24, 28};
  for (i32 s = 0; s + 1 < i32(sizeof(kChain) / sizeof(kChain[0])); s++) {
    const i32 a = kChain[s], b = kChain[s + 1];
    gEngine.AddQuad(a + 0, a + 2, b + 2, b + 0);
    gEngine.AddQuad(a + 1, a + 0, b + 0, b + 1);
    gEngine.AddQuad(a + 1, b + 1, b + 3, a + 3);
    gEngine.AddQuad(a + 2, a + 3, b + 3, b + 2);
  }
  if (w.phase >= WALKER_REST_FIRST && w.phase < WALKER_REST_END) {
    // The glow shrinks from 0x40000 to nothing while the walker rests.
    gEngine.SelectIndexBuffer(gDustBuffer);
    const i32 centre[3] = {w.pose.x, w.pose.y, w.pose.z};
    gEngine.AddSprite(centre, World(), &gViews[0], (WALKER_REST_END - w.phase) * 8, kGlowColour);
  }
}

// Dust falls, bounces twice off the floor at a third of its speed and goes
// at its third touch; the last particle takes the freed slot.
static void MoveDust(i32 dt)
{
  gEngine.SelectIndexBuffer(gDustBuffer);
  const sFixed k = dt * 0x800;
  for (i32 j = 0; j < gDustCount;) {
    sDustParticle& d = gDust[j];
    d.velocity.y -= k;
    d.position.x += sFixMul(d.velocity.x, k);
    d.position.y += sFixMul(d.velocity.y, k);
    d.position.z += sFixMul(d.velocity.z, k);
    if (d.position.y < gFloorHeight) {
      if (d.bounces >= 2) {
        d = gDust[--gDustCount];
        continue;
      }
      d.position.y = gFloorHeight + 1;
      d.velocity.y /= -3;
      d.bounces++;
    }
    const i32 centre[3] = {d.position.x, d.position.y, d.position.z};
    gEngine.AddSprite(centre, World(), &gViews[0], 0x3000, kDustColour);
    j++;
  }
}

void sDrawWalkers(i32 first, i32 count, i32 time)
{
  const bool floorGroup = first + count > FLOOR_WALKER_FIRST;
  i32& last = gWalkerDrawTime[first >= FLOOR_WALKER_FIRST ? 1 : 0];
  const i32 dt = sClamp(time - last, WALKER_MAX_STEP_MS, 0);
  last = time;
  gEngine.ComputeObjectMatrix(World(), &gViews[0]);
  sImmediateVertex vertices[HEAD_VERTICES] = {};
  for (i32 i = first; i < first + count; i++) {
    sWalker& w = gWalkers[i];
    if (w.timer > 0)
      continue;
    const i32 centre[3] = {w.body.x >> 16, w.body.y >> 16, w.body.z >> 16};
    if (!gEngine.SphereVisible(centre, (w.size * 2) >> 16, World()))
      continue;
    if (DrawLegs(w, vertices) && w.mode == 1)
      DrawHead(w, vertices);
  }
  // The dust is the floor walkers': it moves and shows with them, once a frame.
  if (floorGroup)
    MoveDust(dt);
}
