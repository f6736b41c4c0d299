// tools/dataset/timelinekeys.cpp - splines and events of the timeline writer.
#include "tools/dataset/timeline.h"

#include <cmath>

// Turns keys and events given in plain units into the scene's markers and events. Camera and
// object splines both end in AddSpline, and Orbit only computes camera keys for CameraSpline.
// Spline numbers count up from 1 within one writer, so a second writer on the same scene would
// reuse them.
static const double kPi = 3.14159265358979323846;

u32 sBits(std::initializer_list<i32> records)
{
  u32 bits = 0;
  for (i32 r : records)
    bits |= 1u << r;
  return bits;
}

// 16.16 fixed point: 1.5 becomes 98304. Magnitudes of 32768 units or more do not fit.
static i32 sFix(double units)
{
  return i32(std::lround(units * 65536.0));
}

static i32 sTurns(double radians)
{
  i32 t = i32(std::lround(radians * 65536.0 / (2 * kPi)));
  // The mask wraps negative angles into one turn: -90 degrees rounds to -16384 and becomes 49152.
  return t & 0xFFFF;
}

i32 sTimelineWriter::AddSpline(u32 visibility, const std::vector<sKey>& keys, bool camera)
{
  i32 spline = nextSpline_++;
  for (size_t i = 0; i < keys.size(); i++) {
    const sKey& k = keys[i];
    sMarker* m = new sMarker;
    m->Clear();
    m->x = sFix(k.position.x);
    m->y = sFix(k.position.y);
    m->z = sFix(k.position.z);
    if (camera) {
      double dx = k.look.x - k.position.x, dy = k.look.y - k.position.y, dz = k.look.z - k.position.z;
      // The negated dx matches forward x = -sin a: looking along +z gives yaw 0, along +x 49152.
      m->a = sTurns(std::atan2(-dx, dz));
      m->b = sTurns(std::atan2(dy, std::hypot(dx, dz)));
    } else {
      m->a = k.a;
      m->b = k.b;
    }
    m->c = k.c;
    m->time = k.time;
    m->zoom = sFix(k.zoom);
    m->spline = spline;
    m->visibility = i == 0 ? visibility : 0;
    scene_.AddMarker(m);
  }
  return spline;
}

i32 sTimelineWriter::CameraSpline(u32 visibility, const std::vector<sKey>& keys)
{
  return AddSpline(visibility, keys, true);
}

i32 sTimelineWriter::ObjectSpline(u32 visibility, const std::vector<sKey>& keys)
{
  return AddSpline(visibility, keys, false);
}

i32 sTimelineWriter::Orbit(u32 visibility, sPlace centre, double radius, double height, double start, double turns,
                           i32 count, i32 duration)
{
  std::vector<sKey> keys;
  for (i32 i = 0; i < count; i++) {
    // Needs a count of at least 2, as both ends get a key: 5 keys over 15000 ms fall at 0, 3750,
    // 7500, 11250 and 15000.
    double f = double(i) / (count - 1), angle = 2 * kPi * (start + turns * f);
    sKey k;
    k.time = i32(std::lround(duration * f));
    k.position = {centre.x + radius * std::sin(angle), centre.y + height, centre.z + radius * std::cos(angle)};
    k.look = centre;
    keys.push_back(k);
  }
  return CameraSpline(visibility, keys);
}

void sTimelineWriter::Event(i32 kind, i32 track, i32 nr, i32 frame, i32 time, u32 color, i32 func, i32 duration)
{
  sEvent* e = new sEvent;
  e->kind = kind;
  e->track = track;
  e->nr = nr;
  e->frame = frame;
  e->time = time;
  e->color = color;
  e->func = func;
  e->duration = duration;
  // Events of one time play in the order they are written here: the scene
  // lists the later added first, so the new one moves behind those already
  // at its time. Saved and loaded, the list comes back as built here.
  scene_.AddEvent(e);
  sEvent** list = scene_.events;
  u32 at = 0;
  while (list[at] != e)
    at++;
  // With A and B already at this time, a new C arrives as C, A, B and two swaps make it A, B, C.
  for (; at + 1 < scene_.eventCount && list[at + 1]->time == e->time; at++) {
    list[at] = list[at + 1];
    list[at + 1] = e;
  }
}
