// scene/scene.cpp - scene records and lists, and smooth normals.
#include "scene/scene.h"

#include "base/log.h"

// The line numbers the scene's assertion texts have always carried; the
// tool's users and the tests know the failures by them.
enum {
  LINE_RESERVE_FRAMES = 215,
  LINE_RESERVE_VERTICES = 216,
  LINE_POSITION_ROOM = 190,
};

static const char* const kFile = "model3d";

// ============================================================================

sSceneVertex::sSceneVertex()
  : x(0), y(0), z(0), r(128), g(128), b(128), a(128),
    u(0), reserved(0), v(0), reserved2(0), nx(0), ny(0), nz(0)
{
}

sSceneFace::sSceneFace()
  : flags(0), count(3), index{0, 0, 0, 0}, texture(-1), texture2(-1), nx(0), ny(0), nz(0)
{
}

sSceneTexture::sSceneTexture()
  : id(0), reserved(0), addressing(0), priority(0), kind(0), colorKey(0)
{
  // Clearing all 32 bytes first leaves no undefined bytes after the terminator of the default
  // name.
  sSetMem(name, 0, sizeof name);
  sStrCopy(name, "unknown", sizeof name);
}

void sMarker::Clear()
{
  sSetMem(this, 0, sizeof *this);
}

// A fresh event is an opaque white ramp-up of 1000 ms at time 0 on track 0, with its kind left at
// unused.
sEvent::sEvent()
  : kind(0), track(0), nr(0), frame(0), time(0), color(0xffffffff), func(FUNC_RAMPUP), duration(1000)
{
}

// The counts of frames start at 1 while the arrays are null. As vertexCapacity is 0, the first
// request for one or more vertices still allocates.
sSceneModel::sSceneModel()
  : id(0), flags(0), zBias(0), reserved(0xffff), firstObject(0), objectCount(0), reserved2(0),
    vertexCount(0), faceCount(0), frameCount(1), vertexCapacity(0), faceCapacity(0),
    frameCapacity(1), vertices(nullptr), faces(nullptr)
{
  sSetMem(name, 0, sizeof name);
  sStrCopy(name, "unknown", sizeof name);
}

sSceneModel::~sSceneModel()
{
  delete[] vertices;
  delete[] faces;
}

// The new counts are stored only after the reserve, because ReserveVertices uses the old ones to
// decide how much to copy.
void sSceneModel::SetVertexCount(i32 count, i32 frames)
{
  if (frames == -1)
    frames = frameCount;
  ReserveVertices(count, frames);
  frameCount = frames;
  vertexCount = count;
}

void sSceneModel::SetFaceCount(i32 count)
{
  ReserveFaces(count);
  faceCount = count;
}

void sSceneModel::ReserveVertices(i32 perFrame, i32 frames)
{
  if (frames == -1)
    frames = frameCapacity;
  // Both dimensions must fit. Having room for the product is not enough, since vertexCapacity is
  // also the stride by which frames are found.
  if (vertexCapacity >= perFrame && frameCapacity >= frames)
    return;
  if (frames < 1)
    sAssert(LINE_RESERVE_FRAMES, kFile);
  if (perFrame < 1)
    sAssert(LINE_RESERVE_VERTICES, kFile);

  // The product is taken in 64 bits so that a large vertex count times a large frame count does
  // not overflow i32.
  sSceneVertex* grown = new sSceneVertex[i64(perFrame) * frames];
  if (vertices) {
    i32 keepVertices = sMin(vertexCount, perFrame);
    i32 keepFrames = sMin(frameCount, frames);
    // Each vertex is copied singly because the stride changes: going from 4 to 6 vertices per
    // frame, vertex 0 of frame 1 moves from slot 4 to slot 6.
    for (i32 f = 0; f < keepFrames; f++)
      for (i32 i = 0; i < keepVertices; i++)
        grown[i64(f) * perFrame + i] = vertices[i64(f) * vertexCapacity + i];
    delete[] vertices;
  }
  vertices = grown;
  vertexCapacity = perFrame;
  frameCapacity = frames;
  // One dimension can grow while the other shrinks. A model of 100 vertices in 1 frame, asked for
  // 50 in 2 frames, keeps its first 50, so the counts are cut to match the new layout.
  if (vertexCount > perFrame)
    vertexCount = perFrame;
  if (frameCount > frames)
    frameCount = frames;
}

void sSceneModel::ReserveFaces(i32 count)
{
  if (faceCapacity >= count)
    return;
  // Slots past the copied faces keep the constructor's defaults: three corners, no textures. With
  // no faces yet the loop does not run, so the null array is not read.
  sSceneFace* grown = new sSceneFace[count];
  i32 keep = sMin(faceCount, count);
  for (i32 i = 0; i < keep; i++)
    grown[i] = faces[i];
  delete[] faces;
  faces = grown;
  faceCapacity = count;
}

// ============================================================================
// Smooth normals
// ============================================================================

static sPositionEntry* gPositionHeads[POSITION_HASH_BUCKETS];
static sPositionEntry* gPositionEntries;
static i32 gPositionRoom;
static i32 gPositionUsed;

// Any earlier table is released first, so calling this twice leaks nothing. At least one entry is
// allocated, but the room stays at count.
void sInitPositionHash(i32 count)
{
  sFreePositionHash();
  gPositionEntries = new sPositionEntry[count > 0 ? count : 1];
  gPositionRoom = count;
  gPositionUsed = 0;
}

// The bucket heads must be cleared along with the entries, since they point into the freed array.
// Calling this with no table is harmless.
void sFreePositionHash()
{
  delete[] gPositionEntries;
  gPositionEntries = nullptr;
  gPositionRoom = 0;
  gPositionUsed = 0;
  for (i32 i = 0; i < POSITION_HASH_BUCKETS; i++)
    gPositionHeads[i] = nullptr;
}

i32 sHashPosition(sFixed x, sFixed y, sFixed z)
{
  // Whole-unit coordinates in 16.16 have zero low bits and would all land in bucket 0 without the
  // folding below. For x = 0x10000, y = z = 0 the sum is 0x1E0000; the shifts turn it into
  // 0x1E1E1E, and the low 10 bits give bucket 542.
  u64 h = u64((i64(x) * 2 + i64(y)) * 3 + i64(z)) * 5;
  h ^= h >> 32;
  h ^= h >> 16;
  return i32((h ^ (h >> 8)) & (POSITION_HASH_BUCKETS - 1));
}

sPositionEntry* sFindPosition(sFixed x, sFixed y, sFixed z)
{
  for (sPositionEntry* e = gPositionHeads[sHashPosition(x, y, z)]; e; e = e->next)
    if (e->x == x && e->y == y && e->z == z)
      return e;
  return nullptr;
}

// The returned pointer stays valid until the table is freed, because the entry array is allocated
// once and not moved. Entries are handed out from the front, so the first gPositionUsed are the
// ones in use.
sPositionEntry* sAddPosition(sFixed x, sFixed y, sFixed z)
{
  sPositionEntry* e = sFindPosition(x, y, z);
  if (e)
    return e;
  // A frame has at most vertexCount distinct positions.
  if (gPositionUsed >= gPositionRoom)
    sAssert(LINE_POSITION_ROOM, kFile);
  e = &gPositionEntries[gPositionUsed++];
  e->x = x;
  e->y = y;
  e->z = z;
  e->nx = e->ny = e->nz = 0;
  i32 bucket = sHashPosition(x, y, z);
  e->next = gPositionHeads[bucket];
  gPositionHeads[bucket] = e;
  return e;
}

static sVector sVertexPosition(const sSceneVertex& v)
{
  sVector p;
  p.x = v.x;
  p.y = v.y;
  p.z = v.z;
  return p;
}

static sVector sDirection(const sSceneVertex& from, const sSceneVertex& to)
{
  sVector d;
  d.x = from.x - to.x;
  d.y = from.y - to.y;
  d.z = from.z - to.z;
  d.Normalize();
  return d;
}

// Only the first three corners define the normal, also for a four-cornered face. Both edges run
// from later to earlier corner, so their signs cancel and the winding alone decides which way the
// normal points.
static void sFaceNormal(sSceneFace& face, const sSceneVertex* frame)
{
  sVector e1 = sDirection(frame[face.index[0]], frame[face.index[1]]);
  sVector e2 = sDirection(frame[face.index[1]], frame[face.index[2]]);
  sVector n;
  n.SetCross(e1, e2);
  n.Normalize();
  face.nx = n.x;
  face.ny = n.y;
  face.nz = n.z;
}

// Works frame by frame in four passes: clear, sum the face normals per position, normalise the
// sums, copy them back. Corner indices must lie below vertexCount. Face normals are overwritten
// for each frame, so an animated model ends with those of its last frame.
void sSceneModel::CalcNormals()
{
  for (i32 f = 0; f < frameCount; f++) {
    sSceneVertex* frame = vertices + i64(f) * vertexCapacity;
    // A new table per frame keeps positions of different frames from being summed together.
    sInitPositionHash(vertexCount);
    for (i32 i = 0; i < vertexCount; i++)
      frame[i].nx = frame[i].ny = frame[i].nz = 0;

    for (i32 i = 0; i < faceCount; i++) {
      sSceneFace& face = faces[i];
      sFaceNormal(face, frame);
      for (i32 c = 0; c < face.count; c++) {
        sVector p = sVertexPosition(frame[face.index[c]]);
        sPositionEntry* e = sAddPosition(p.x, p.y, p.z);
        // Each face adds a unit normal whatever its area, so a small face weighs as much as a
        // large one. Vertices split at a texture seam still share one sum, as only the position is
        // compared.
        e->nx += face.nx;
        e->ny += face.ny;
        e->nz += face.nz;
      }
    }

    for (i32 i = 0; i < gPositionUsed; i++) {
      sPositionEntry& e = gPositionEntries[i];
      sVector n;
      n.x = e.nx;
      n.y = e.ny;
      n.z = e.nz;
      n.Normalize();
      e.nx = n.x;
      e.ny = n.y;
      e.nz = n.z;
    }

    for (i32 i = 0; i < vertexCount; i++) {
      sPositionEntry* e = sFindPosition(frame[i].x, frame[i].y, frame[i].z);
      // A position no face uses has no entry, and its vertex keeps the zero normal set above.
      if (e) {
        frame[i].nx = e->nx;
        frame[i].ny = e->ny;
        frame[i].nz = e->nz;
      }
    }
    sFreePositionHash();
  }
}

// ============================================================================
// Lists
// ============================================================================

// Grows a pointer list by half before an append when it is full.
template <class T>
static void sGrowList(T**& list, u32 count, u32& capacity)
{
  if (count < capacity)
    return;
  // From a full list of 16 this gives 17 + 8 = 25, and from 25 it gives 26 + 13 = 39. An empty
  // list starts at 16. The caller raises count itself.
  u32 grown = (count + 1) + (count + 1) / 2;
  if (grown < 16)
    grown = 16;
  T** fresh = new T*[grown];
  for (u32 i = 0; i < grown; i++)
    fresh[i] = i < count ? list[i] : nullptr;
  delete[] list;
  list = fresh;
  capacity = grown;
}

// Removal by moving the last entry into the slot; false when not listed.
template <class T>
static bool sRemoveUnordered(T** list, u32& count, T* entry)
{
  for (u32 i = 0; i < count; i++) {
    if (list[i] != entry)
      continue;
    // Removing B from A, B, C, D leaves A, D, C. When the entry is itself the last one, the move
    // changes nothing and the slot is then nulled.
    list[i] = list[count - 1];
    list[--count] = nullptr;
    delete entry;
    return true;
  }
  return false;
}

sScene::sScene()
  : modelCount(0), textureCount(0), markerCount(0), eventCount(0),
    modelCapacity(0), textureCapacity(0), markerCapacity(0), eventCapacity(0),
    models(nullptr), textures(nullptr), markers(nullptr), events(nullptr),
    focus(0), time(0), visibility(0)
{
  // Reset leaves these four fields alone, so they need their first values here.
  for (sTrack& track : tracks) {
    track.value = 0;
    track.color = 0;
    track.func = 0;
    track.path = nullptr;
    track.Reset();
  }
}

sScene::~sScene()
{
  // Each removal lowers the count and puts another record in slot 0, so the loop ends with every
  // record freed and only the pointer arrays left to delete.
  while (modelCount)
    RemModel(models[0]);
  while (textureCount)
    RemTexture(textures[0]);
  while (markerCount)
    RemMarker(markers[0]);
  while (eventCount)
    RemEvent(events[0]);
  for (sTrack& track : tracks) {
    delete track.path;
    track.path = nullptr;
  }
  delete[] models;
  delete[] textures;
  delete[] markers;
  delete[] events;
}

void sScene::AddModel(sSceneModel* model)
{
  // The id is checked before the list is touched, since FindModel returns the first match and
  // would hide a second model with the same id.
  if (FindModel(model->id))
    sFatal("sScene::AddModel() model not unique");
  sGrowList(models, modelCount, modelCapacity);
  models[modelCount++] = model;
}

void sScene::AddTexture(sSceneTexture* texture)
{
  if (FindTexture(texture->id))
    sFatal("sScene::AddTexture() texture not unique");
  sGrowList(textures, textureCount, textureCapacity);
  textures[textureCount++] = texture;
}

void sScene::AddMarker(sMarker* marker)
{
  sGrowList(markers, markerCount, markerCapacity);
  markers[markerCount++] = marker;
}

void sScene::AddEvent(sEvent* event)
{
  // The list grows first because the shift below writes to slot eventCount.
  sGrowList(events, eventCount, eventCapacity);
  u32 at = 0;
  // The strict comparison stops at the first equal time: adding 200 to 100, 200, 200 puts the new
  // event in slot 1, ahead of both.
  while (at < eventCount && events[at]->time < event->time)
    at++;
  for (u32 i = eventCount; i > at; i--)
    events[i] = events[i - 1];
  events[at] = event;
  eventCount++;
}

void sScene::RemModel(sSceneModel* model)
{
  if (!sRemoveUnordered(models, modelCount, model))
    sFatal("sScene::RemModel() Model not found");
}

void sScene::RemTexture(sSceneTexture* texture)
{
  if (!sRemoveUnordered(textures, textureCount, texture))
    sFatal("sScene::RemTexture() Texture not found");
}

void sScene::RemMarker(sMarker* marker)
{
  if (!sRemoveUnordered(markers, markerCount, marker))
    sFatal("sScene::RemMarker() Marker not found");
}

void sScene::RemEvent(sEvent* event)
{
  u32 at = 0;
  while (at < eventCount && events[at] != event)
    at++;
  if (at == eventCount)
    sFatal("sScene::RemEvent() Event not found");
  // The later events move down one by one, unlike in the other lists, because moving the last one
  // into the gap would break the time order.
  for (u32 i = at; i + 1 < eventCount; i++)
    events[i] = events[i + 1];
  events[--eventCount] = nullptr;
  delete event;
}

sSceneModel* sScene::FindModel(i32 id) const
{
  for (u32 i = 0; i < modelCount; i++)
    if (models[i]->id == id)
      return models[i];
  return nullptr;
}

sSceneTexture* sScene::FindTexture(i32 id) const
{
  for (u32 i = 0; i < textureCount; i++)
    if (textures[i]->id == id)
      return textures[i];
  return nullptr;
}

// The keys come in order of time and, among equal times, of list place: each
// is the first after the one taken before in that order. No flag is kept in
// the keys, so a key is saved as it was read however often it was collected.
i32 sScene::GetMarkers(i32 spline, i32 max, sMarker** out)
{
  // With keys at times 50, 20, 20 in slots 0, 1, 2, the passes take slots 1, 2 and 0. Each pass
  // scans the whole list. The pointers in out still belong to the scene.
  i32 found = 0;
  u32 last = 0;
  while (found < max) {
    // markerCount serves as "none found yet", as it is no valid slot.
    u32 best = markerCount;
    for (u32 i = 0; i < markerCount; i++) {
      const sMarker* m = markers[i];
      if (m->spline != spline)
        continue;
      // Before the first key is taken, last names no key, hence the test on found.
      if (found > 0 && (m->time < markers[last]->time || (m->time == markers[last]->time && i <= last)))
        continue;
      if (best == markerCount || m->time < markers[best]->time)
        best = i;
    }
    if (best == markerCount)
      break;
    out[found++] = markers[best];
    last = best;
  }
  return found;
}

// All markers go whatever the track, so pointers obtained from GetMarkers are dead afterwards.
void sScene::FilterEvents(i32 track)
{
  while (markerCount)
    RemMarker(markers[0]);
  u32 kept = 0;
  for (u32 i = 0; i < eventCount; i++) {
    if (events[i]->track == track) {
      // Kept events slide forward in place. kept never passes i, so no unread slot is overwritten
      // and the time order survives.
      events[kept++] = events[i];
    } else {
      delete events[i];
    }
  }
  for (u32 i = kept; i < eventCount; i++)
    events[i] = nullptr;
  eventCount = kept;
}
