// The scene's 16 tracks at one time, written into the engine's records:
// start splines move the camera and objects, special effects set fade, shake,
// zoom, lines, texts and post effects, animation tracks their parameters,
// fade splines ease the camera toward another path, and a focus turns it
// toward an object.
#include "scene/director.h"

#include "engine/engine.h"

enum { SPLINE_TARGETS = EVENT_TARGETS };

// Events come from scene files: a target outside its table is skipped, and
// logged once per event (a track's event is known by its kind, nr, frame and
// start).
void sDirector::Refuse(i32 track, const char* what, i32 value)
{
  const sTrack& t = scene->tracks[track];
  sRefusal& r = refused[track];
  if (r.kind != t.kind || r.nr != t.nr || r.frame != t.frame || r.start != t.start) {
    r = {t.kind, t.nr, t.frame, t.start};
    sLog("director: track %d: %s %d is outside its table, event skipped\n", track, what, value);
  }
}

// A spline track moves something only when its spline has at least two keys
// now: a track keeps the path of an earlier spline when its new one has fewer.
bool sDirector::HasPath(const sTrack& track) const
{
  if (!track.path || !track.path->spline)
    return false;
  i32 keys = 0;
  for (u32 i = 0; i < scene->markerCount && keys < 2; i++)
    if (scene->markers[i]->spline == track.nr)
      keys++;
  return keys >= 2;
}

// The camera stands at the key's place, turned as it says.
void sDirector::TakeCameraPose(const sMarker& pose)
{
  camPosition[0] = pose.x;
  camPosition[1] = pose.y;
  camPosition[2] = pose.z;
  yaw = pose.a;
  pitch = pose.b;
  roll = pose.c;
  zoom = pose.zoom;
}

void sDirector::ApplyStartSpline(i32 index, i32* best, i32* cameraEnd)
{
  const sTrack& track = scene->tracks[index];
  i32 target = track.frame;
  if (target < 0 || target >= SPLINE_TARGETS) {
    Refuse(index, "start-spline target", target);
    return;
  }
  if (!HasPath(track) || track.start < best[target])
    return;
  best[target] = track.start;
  sMarker pose;
  track.path->GetPose(pose);
  if (target == 0) {
    TakeCameraPose(pose);
    if (!scene->focus)
      camMatrix.SetRotation(yaw, pitch, roll);
    *cameraEnd = track.end;
    return;
  }
  sObject& object = gObjects[target];
  object.position[0] = pose.x;
  object.position[1] = pose.y;
  object.position[2] = pose.z;
  object.rotation.SetRotation(pose.a, pose.b, pose.c);
}

// Bits 16-23 of byte x v: a colour channel scaled by the track's value.
static u32 sScaleChannel(u32 byte, u32 v)
{
  return ((byte & 0xFF) * v >> 16) & 0xFF;
}

void sDirector::ApplySpecialFx(i32 index)
{
  sTrack& track = scene->tracks[index];
  u32 v = u32(track.value);
  u32 colour = track.color;
  u32 a = colour >> 24, r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
  switch (track.nr) {
  case FX_FADE:
    gEngine.SetFade((colour & 0xFFFFFF) | ((a * 256 * v) & 0xFF000000));
    break;
  case FX_SHAKE:
    shakeAmount = i32(a * v >> 16);
    shakeRotX = i32(r * v >> 12);
    shakeRotY = i32(g * v >> 12);
    shakeRotZ = i32(b * v >> 12);
    break;
  case FX_ZOOM:
    zoomBlend = track.value;
    break;
  case FX_LINES:
    if (track.frame < 0 || track.frame >= MAX_OBJECTS) {
      Refuse(index, "line object", track.frame);
      break;
    }
    if (track.value > 0)
      gObjects[track.frame].flags |= OBJ_LINES;
    else
      gObjects[track.frame].flags &= ~u32(OBJ_LINES);
    gEngine.lineColor = (colour & 0xFF000000) | sScaleChannel(r, v) << 16 | sScaleChannel(g, v) << 8 |
                        sScaleChannel(b, v);
    break;
  case FX_TEXT:
    sTriggerText(i32(a), track.end - track.start);
    track.kind = EVENT_UNUSED;   // triggers once
    break;
  default:
    if (track.value > 0)
      gEngine.SetPostEffect(u8(track.nr), colour, track.value);
    break;
  }
}

void sDirector::ApplyFadeSpline(i32 index, i32 t, i32 cameraEnd)
{
  sTrack& track = scene->tracks[index];
  if (!HasPath(track))
    return;
  sMarker pose;
  track.path->GetPose(pose);
  if (cameraEnd == 0) {
    TakeCameraPose(pose);
  } else {
    i64 span = i64(cameraEnd) - track.start;
    // A camera track that ends where the fade starts leaves nothing to fade over.
    i64 r = span != 0 ? (i64(t) - track.start) * 65536 / span : 0x10001;
    if (r < 0)
      r = 0;
    if (r > 0x10000) {
      r = 0x10000;
      track.kind = EVENT_START_SPLINE;
    }
    i32 e = sSin(i32(r) / 2 - 0x4000) / 2 + 0x8000;
    sBlend(&camPosition[0], pose.x, e);
    sBlend(&camPosition[1], pose.y, e);
    sBlend(&camPosition[2], pose.z, e);
    sBlend(&zoom, pose.zoom, e);
    sBlendAngle(&yaw, pose.a, e);
    sBlendAngle(&pitch, pose.b, e);
    sBlendAngle(&roll, pose.c, e);
  }
  if (!scene->focus)
    camMatrix.SetRotation(yaw, pitch, roll);
}

static void sSetMatrixRow(sMatrix& m, i32 row, const sVector& v)
{
  m.m[row][0] = v.x;
  m.m[row][1] = v.y;
  m.m[row][2] = v.z;
}

// The camera looks at object focus from where view 0 stood last frame.
void sDirector::ApplyFocus()
{
  i32 n = scene->focus;
  if (n < 1 || n >= MAX_OBJECTS) {
    if (n != refusedFocus)
      sLog("director: focus %d is outside the object table, skipped\n", n);
    refusedFocus = n;
    return;
  }
  const sObject& object = gObjects[n];
  const sView& view = gViews[0];
  sVector d = {object.position[0] - view.camPosition[0], object.position[1] - view.camPosition[1],
               object.position[2] - view.camPosition[2]};
  d.Normalize();
  sMatrix m;
  m.SetAxisRotation(d, 0);
  sVector up = {0, 0x10000, 0};
  sVector side;
  side.SetCross(up, d);
  side.Normalize();
  up.SetCross(d, side);
  up.Normalize();
  side.SetCross(up, d);
  side.Normalize();
  sSetMatrixRow(m, 0, side);
  sSetMatrixRow(m, 1, up);
  sSetMatrixRow(m, 2, d);
  yaw = pitch = roll = 0;
  camMatrix = m;
}

void sDirector::Evaluate(i32 t, bool fire)
{
  scene->SetTime(t, fire);
  for (i32 i = 0; i < 32; i++) {
    if (scene->visibility & (1u << i))
      gObjects[i].flags |= OBJ_VISIBLE;
    else
      gObjects[i].flags &= ~u32(OBJ_VISIBLE);
  }
  ResetEffects();
  i32 best[SPLINE_TARGETS] = {};
  i32 cameraEnd = 0;
  gEngine.SetPostEffect(0, 0, 0);
  gEngine.SetFade(0);
  gEngine.lineColor = 0;

  for (i32 i = 0; i < SCENE_TRACKS; i++) {
    sTrack& track = scene->tracks[i];
    if (track.kind == EVENT_START_SPLINE)
      ApplyStartSpline(i, best, &cameraEnd);
    else if (track.kind == EVENT_SPECIAL_FX)
      ApplySpecialFx(i);
    else if (track.kind == EVENT_ANIMATION) {
      if (track.nr >= 0 && track.nr < ANIMATION_PARAMS)
        animationParams[track.nr] = track.value;
      else
        Refuse(i, "animation number", track.nr);
    }
  }
  for (i32 i = 0; i < SCENE_TRACKS; i++)
    if (scene->tracks[i].kind == EVENT_FADE_SPLINE && scene->tracks[i].frame == 0)
      ApplyFadeSpline(i, t, cameraEnd);
  if (scene->focus != 0)
    ApplyFocus();
  else
    refusedFocus = 0;
}
