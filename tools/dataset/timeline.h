// tools/dataset/timeline.h - writing the show's timeline into an sScene.
//
// sTimelineWriter adds splines (markers of one spline number, the first
// carrying the visibility mask of the segment it plays in) and events.
// Camera keys are given as a position and a point to look at; the writer
// turns them into the director's yaw and pitch (forward = (-sin a cos b,
// sin b, cos a cos b)). The segments themselves are in timeline.cpp.
#pragma once

#include "tools/dataset/places.h"

#include "scene/scene.h"

#include <vector>

struct sKey {
  i32 time;          // ms within the spline
  sPlace position;
  sPlace look;       // camera keys: the point looked at
  i32 a = 0, b = 0, c = 0;   // object keys: yaw, pitch, roll (16-bit turns); camera keys: roll in c
  double zoom = 1.0;
};

u32 sBits(std::initializer_list<i32> records);

class sTimelineWriter {
 public:
  explicit sTimelineWriter(sScene& scene) : scene_(scene) {}

  // A camera spline through keys looking at their points; returns its number.
  i32 CameraSpline(u32 visibility, const std::vector<sKey>& keys);
  // An object spline with the keys' own angles.
  i32 ObjectSpline(u32 visibility, const std::vector<sKey>& keys);
  // A camera circling centre at radius and height (relative to centre),
  // turning by turns from angle start, in count keys over duration ms.
  i32 Orbit(u32 visibility, sPlace centre, double radius, double height, double start, double turns,
            i32 count, i32 duration);

  void Event(i32 kind, i32 track, i32 nr, i32 frame, i32 time, u32 color, i32 func, i32 duration);
  void StartSpline(i32 track, i32 spline, i32 target, i32 time, i32 duration)
  {
    Event(EVENT_START_SPLINE, track, spline, target, time, 0xFFFFFFFF, FUNC_RAMPUP, duration);
  }
  void Fx(i32 track, i32 fx, i32 frame, i32 time, u32 color, i32 func, i32 duration)
  {
    Event(EVENT_SPECIAL_FX, track, fx, frame, time, color, func, duration);
  }
  void Animate(i32 track, i32 param, i32 frame, i32 time, i32 func, i32 duration)
  {
    Event(EVENT_ANIMATION, track, param, frame, time, 0xFFFFFFFF, func, duration);
  }
  void Focus(i32 track, i32 record, i32 time) { Event(EVENT_SET_FOCUS, track, 0, record, time, 0xFFFFFFFF, FUNC_RAMPUP, 100); }

 private:
  i32 AddSpline(u32 visibility, const std::vector<sKey>& keys, bool camera);

  sScene& scene_;
  i32 nextSpline_ = 1;
};

// Every segment of the storyboard, aligned to the song's patterns.
void sWriteTimeline(sScene& scene);
