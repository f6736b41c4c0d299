// scene/tracks.cpp - the timeline: events acting on the 16 tracks and the
// value shapes.
#include "scene/scene.h"

#include "base/log.h"

// The line numbers the scene's assertion texts have always carried; the
// tool's users and the tests know the failures by them.
enum {
  LINE_APPLY_TRACK = 1309,
};

static const char* const kFile = "model3d";

const char* const gEventKindNames[10] = {
  "unused", "start spline", "change nr", "set speed", "set focus",
  "special fx", "stop", "fade spline", "animation", "???",
};

const char* const gEventFuncNames[8] = {
  "off", "rampup", "rampdown", "triangle", "sinus", "pulse", "rampup0", "???",
};

// ============================================================================
// Events and tracks
// ============================================================================

// Float to int by truncation, held to the 32-bit range.
static i32 sTruncate(f32 value)
{
  if (value != value)
    return 0;
  if (value <= -2147483648.0f)
    return i32(0x80000000);
  if (value >= 2147483648.0f)
    return 0x7fffffff;
  return i32(value);
}

static f32 sShape(i32 func, f32 f)
{
  switch (func) {
  case FUNC_OFF:
    return 0.0f;
  case FUNC_RAMPUP:
    return f < 1.0f ? f : 1.0f;
  case FUNC_RAMPDOWN:
    return f < 1.0f ? 1.0f - f : 0.0f;
  case FUNC_TRIANGLE:
    if (f <= 0.5f)
      return 2.0f * f;
    return f < 1.0f ? 2.0f * (1.0f - f) : 0.0f;
  case FUNC_SINUS:
    return f < 1.0f ? f32(sFSin(f64(3.141592654f * f))) : 0.0f;
  case FUNC_PULSE:
    return f > 0.0f && f < 1.0f ? 1.0f : 0.0f;
  case FUNC_RAMPUP0:
    return f < 1.0f ? f : 0.0f;
  default:
    return f;
  }
}

void sTrack::Reset()
{
  kind = EVENT_UNUSED;
  nr = -1;
  frame = 0;
  start = 0;
  end = 10;
}

void sScene::ResetTracks()
{
  for (sTrack& track : tracks)
    track.Reset();
  focus = 0;
  time = 0;
}

// Keeps the track's progress ratio at the event's time over a new length.
static void sSetSpeed(sTrack& track, const sEvent& event)
{
  f32 e = f32(event.time);
  f32 d = f32(event.duration);
  f32 elapsed = e - f32(track.start);
  f32 length = f32(track.end - track.start);
  track.start = sTruncate(e - d * elapsed / length);
  track.end = track.start + event.duration;
}

// A spline track takes the mask of its first key and a path through its keys.
static void sBuildTrackPath(sScene& scene, sTrack& track)
{
  sMarker* keys[SPLINE_MAX_KEYS];
  i32 count = scene.GetMarkers(track.nr, SPLINE_MAX_KEYS, keys);
  // A spline without keys leaves the mask as it was.
  if (count >= 1)
    scene.visibility = keys[0]->visibility;
  if (count < 2)
    return;
  if (!track.path)
    track.path = new sPath;
  track.path->Build(count, keys);
}

void sScene::ApplyEvent(const sEvent& event)
{
  if (event.duration <= 10) {
    sLog("duration too short\n");
    return;
  }
  if (event.track < 0 || event.track >= SCENE_TRACKS)
    sAssert(LINE_APPLY_TRACK, kFile);
  if (event.kind <= EVENT_UNUSED || event.kind > EVENT_ANIMATION)
    return;

  sTrack& track = tracks[event.track];
  switch (event.kind) {
  case EVENT_START_SPLINE:
  case EVENT_SPECIAL_FX:
  case EVENT_FADE_SPLINE:
  case EVENT_ANIMATION:
    track.kind = event.kind;
    track.nr = event.nr;
    track.frame = event.frame;
    track.start = event.time;
    track.end = event.time + event.duration;
    track.color = event.color;
    track.func = event.func;
    break;
  case EVENT_CHANGE_NR:
    track.nr = event.nr;
    break;
  case EVENT_SET_SPEED:
    sSetSpeed(track, event);
    return;
  case EVENT_SET_FOCUS:
    focus = event.frame;
    return;
  case EVENT_STOP:
    track.kind = EVENT_STOP;
    return;
  }
  if (track.kind == EVENT_START_SPLINE || track.kind == EVENT_FADE_SPLINE)
    sBuildTrackPath(*this, track);
}

void sScene::SetTime(i32 t, bool fire)
{
  if (t == time)
    return;
  if (fire) {
    if (t < time)
      ResetTracks();
    for (u32 i = 0; i < eventCount; i++)
      if (events[i]->time >= time && events[i]->time < t)
        ApplyEvent(*events[i]);
  }
  time = t;

  for (sTrack& track : tracks) {
    f32 f = f32(t - track.start) / f32(track.end - track.start);
    if (f < 0.0f)
      f = 0.0f;
    f32 g = sShape(track.func, f);
    bool spline = track.kind == EVENT_START_SPLINE || track.kind == EVENT_FADE_SPLINE;
    if (track.path && spline) {
      track.value = sTruncate(g * 65536.0f);
      track.path->Evaluate(sTruncate(f32(track.path->GetDuration()) * g));
    } else {
      track.value = sTruncate(f32(256 - track.frame) * g / 256.0f * 65536.0f);
    }
  }
}
