// scene/path.cpp - Hermite paths through a spline's markers, in 16.16
// fixed point.
#include "scene/scene.h"

#include "base/log.h"

// The line numbers the scene's assertion texts have always carried; the
// tool's users and the tests know the failures by them.
enum {
  LINE_KEY_ORDER_0 = 1576,
  LINE_KEY_ORDER_1 = 1577,
  LINE_KEY_ORDER_2 = 1578,
  LINE_EVALUATE_SEGMENT = 1613,
  LINE_EVALUATE_KEYS = 1614,
};

static const char* const kFile = "model3d";

// ============================================================================
// Hermite paths
// ============================================================================

enum { TURN = 0x10000, HALF_TURN = 0x8000 };

// Drops the pointer to the keys without freeing them. With count at 0, Evaluate returns false and
// leaves value as it was.
void sSpline::Clear()
{
  keys = nullptr;
  count = 0;
  segment = 0;
  time = 0;
}

// Moves angle by whole turns into [previous - half turn, previous + half
// turn], as repeated single turns would, but in one step whatever the values.
static i32 sUnwrapAngle(i32 angle, i32 previous)
{
  // With previous 0xF000 and angle 0x1000, low is 0x7000, so one turn is added and the result is
  // 0x11000: the path turns 0x2000 forward instead of 0xE000 back.
  i64 v = angle;
  i64 low = i64(previous) - HALF_TURN;
  i64 high = i64(previous) + HALF_TURN;
  if (v < low)
    v += (low - v + TURN - 1) / TURN * TURN;
  if (v > high)
    v -= (v - high + TURN - 1) / TURN * TURN;
  return i32(v);
}

// A 16.16 ratio held to what 16.16 can hold: a neighbouring interval 32,768
// times the segment or longer gives the flattest tangent, never a wrapped one.
static i64 sRatio(i64 numerator, i64 denominator)
{
  i64 q = numerator * 65536 / denominator;
  if (q > 0x7fffffff)
    return 0x7fffffff;
  if (q < -0x7fffffffLL - 1)
    return -0x7fffffffLL - 1;
  return q;
}

// Fills the cubic from key d to key d + 1; the keys on either side shape its tangents. At times 0,
// 100, 200 and 400, q1 is -65536 and q2 is 196608, so tan1 is (p2 - p0) / 2 and tan2 is (p3 - p1)
// / 3.
static void sSegmentCoefficients(sSplineKey* keys, i32 d)
{
  i64 t0 = keys[d - 1].time, t1 = keys[d].time, t2 = keys[d + 1].time, t3 = keys[d + 2].time;
  i32* coef = keys[d].coef;
  // With times in order, q1 is at most 0 and q2 at least 65536, so ruling out equal t1 and t2
  // keeps every divisor from being zero. An empty segment just holds p1.
  bool empty = t1 == t2 || t0 == t2 || t1 == t3;
  i64 q1 = empty ? 0 : sRatio(t0 - t1, t2 - t1);
  i64 q2 = empty ? 0 : sRatio(t3 - t1, t2 - t1);
  for (i32 ch = 0; ch < SPLINE_CHANNELS; ch++) {
    i32 p0 = keys[d - 1].value[ch], p1 = keys[d].value[ch];
    i32 p2 = keys[d + 1].value[ch], p3 = keys[d + 2].value[ch];
    i32* c = coef + ch * 4;
    if (empty) {
      c[0] = p1;
      c[1] = c[2] = c[3] = 0;
      continue;
    }
    i32 tan1 = i32(i64(p2 - p0) * 65536 / (65536 - q1));
    i32 tan2 = i32(i64(p3 - p1) * 65536 / q2);
    c[0] = p1;
    c[1] = tan1;
    c[2] = 3 * (p2 - p1) - 2 * tan1 - tan2;
    c[3] = 2 * (p1 - p2) + tan1 + tan2;
  }
}

void sSpline::Prepare(sSplineKey* k, i32 n)
{
  keys = k;
  count = n;
  segment = 1;
  time = 0;
  // Goes forward, so each angle is unwrapped against a neighbour already unwrapped, and comes
  // before the coefficients, which are built from these values.
  for (i32 ch = 3; ch < 6; ch++)   // a, b, c
    for (i32 i = 1; i < count; i++)
      keys[i].value[ch] = sUnwrapAngle(keys[i].value[ch], keys[i - 1].value[ch]);
  if (count - 2 <= 1)
    return;
  for (i32 d = 1; d <= count - 3; d++) {
    if (keys[d].time < keys[d - 1].time)
      sAssert(LINE_KEY_ORDER_0, kFile);
    if (keys[d + 1].time < keys[d].time)
      sAssert(LINE_KEY_ORDER_1, kFile);
    if (keys[d + 2].time < keys[d + 1].time)
      sAssert(LINE_KEY_ORDER_2, kFile);
    sSegmentCoefficients(keys, d);
  }
}

bool sSpline::Evaluate(i32 t)
{
  if (count < 1)
    return false;
  if (segment >= count - 2)
    sAssert(LINE_EVALUATE_SEGMENT, kFile);
  if (!keys)
    sAssert(LINE_EVALUATE_KEYS, kFile);

  time = t < 0 ? 0 : t;
  // The segment is kept between calls, so forward play resumes the search where it stopped; only a
  // step back restarts it.
  if (time < keys[segment].time)
    segment = 1;
  while (keys[segment + 1].time <= time) {
    segment++;
    if (segment >= count - 2) {
      // In the layout Build makes, both ends of this segment are the last marker, so s becomes 0
      // and the path rests there.
      segment = count - 3;
      time = keys[count - 2].time;
      break;
    }
  }

  i64 t1 = keys[segment].time, t2 = keys[segment + 1].time;
  sFixed s = t1 == t2 ? 0 : sFixed((time - t1) * 65536 / (t2 - t1));
  sFixed s2 = sFixMul(s, s);
  sFixed s3 = sFixMul(s2, s);
  const i32* coef = keys[segment].coef;
  for (i32 ch = 0; ch < SPLINE_CHANNELS; ch++) {
    const i32* c = coef + ch * 4;
    value[ch] = c[0] + sFixMul(c[1], s) + sFixMul(c[2], s2) + sFixMul(c[3], s3);
  }
  return true;
}

sPath::sPath() : spline(nullptr), keys(nullptr), keyCount(0)
{
  pose.Clear();
}

// The path owns both arrays of state; the spline only keeps the pointer to keys that Prepare was
// given.
sPath::~sPath()
{
  delete spline;
  delete[] keys;
}

// GetPose reads the channels back in this order, and Prepare unwraps 3 to 5 as angles.
static void sSetKey(sSplineKey& key, const sMarker& m)
{
  key.time = m.time;
  key.value[0] = m.x;
  key.value[1] = m.y;
  key.value[2] = m.z;
  key.value[3] = m.a;
  key.value[4] = m.b;
  key.value[5] = m.c;
  key.value[6] = m.zoom;
}

// Copies the markers in the order given, so they must come by ascending time, and later changes to
// them need another Build. Markers A and B become A A A A B B B B, of which the spline gets the
// first seven; the repeats give the end segments their neighbours.
void sPath::Build(i32 count, sMarker* const* markers)
{
  delete spline;
  delete[] keys;
  spline = nullptr;
  keys = nullptr;
  keyCount = 0;
  pose.Clear();
  if (count == 1)
    pose = *markers[0];
  if (count < 2)
    return;

  spline = new sSpline();
  keyCount = count + 6;
  keys = new sSplineKey[keyCount]();
  for (i32 i = 0; i < 3; i++)
    sSetKey(keys[i], *markers[0]);
  for (i32 j = 0; j < count; j++)
    sSetKey(keys[j + 3], *markers[j]);
  for (i32 i = count + 3; i < keyCount; i++)
    sSetKey(keys[i], *markers[count - 1]);
  spline->Clear();
  spline->Prepare(keys, count + 5);
}

void sPath::Evaluate(i32 t)
{
  if (spline)
    spline->Evaluate(t);
}

// Computes nothing itself: it returns what the last Evaluate left in the spline.
void sPath::GetPose(sMarker& out) const
{
  if (!spline) {
    out.Clear();
    return;
  }
  out.x = spline->value[0];
  out.y = spline->value[1];
  out.z = spline->value[2];
  out.a = spline->value[3];
  out.b = spline->value[4];
  out.c = spline->value[5];
  out.zoom = spline->value[6];
}

// The last marker's own time, not the span from the first; 0 with fewer than two markers.
i32 sPath::GetDuration() const
{
  return keyCount ? keys[keyCount - 1].time : 0;
}
