// scene/model3d.cpp - scene records and lists, smooth normals, the SC3D
// file, the timeline of events and tracks, and Hermite paths.
#include "scene/scene.h"

#include "base/loadsave.h"
#include "base/log.h"

// The line numbers the scene's assertion texts have always carried; the
// tool's users and the tests know the failures by them.
enum {
  LINE_RESERVE_FRAMES = 215,
  LINE_RESERVE_VERTICES = 216,
  LINE_LOAD_READ = 918,
  LINE_LOAD_FRAMES = 1020,
  LINE_LOAD_END = 1146,
  LINE_SAVE_END = 1282,
  LINE_APPLY_TRACK = 1309,
  LINE_KEY_ORDER_0 = 1576,
  LINE_KEY_ORDER_1 = 1577,
  LINE_KEY_ORDER_2 = 1578,
  LINE_EVALUATE_SEGMENT = 1613,
  LINE_EVALUATE_KEYS = 1614,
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
// Records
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
  sSetMem(name, 0, sizeof name);
  sStrCopy(name, "unknown", sizeof name);
}

void sMarker::Clear()
{
  sSetMem(this, 0, sizeof *this);
}

sEvent::sEvent()
  : kind(0), track(0), nr(0), frame(0), time(0), color(0xffffffff), func(FUNC_RAMPUP), duration(1000)
{
}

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
  if (vertexCapacity >= perFrame && frameCapacity >= frames)
    return;
  if (frames < 1)
    sAssert(LINE_RESERVE_FRAMES, kFile);
  if (perFrame < 1)
    sAssert(LINE_RESERVE_VERTICES, kFile);

  sSceneVertex* grown = new sSceneVertex[i64(perFrame) * frames];
  if (vertices) {
    i32 keepVertices = sMin(vertexCount, perFrame);
    i32 keepFrames = sMin(frameCount, frames);
    for (i32 f = 0; f < keepFrames; f++)
      for (i32 i = 0; i < keepVertices; i++)
        grown[i64(f) * perFrame + i] = vertices[i64(f) * vertexCapacity + i];
    delete[] vertices;
  }
  vertices = grown;
  vertexCapacity = perFrame;
  frameCapacity = frames;
  if (vertexCount > perFrame)
    vertexCount = perFrame;
  if (frameCount > frames)
    frameCount = frames;
}

void sSceneModel::ReserveFaces(i32 count)
{
  if (faceCapacity >= count)
    return;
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

void sInitPositionHash(i32 count)
{
  sFreePositionHash();
  gPositionEntries = new sPositionEntry[count > 0 ? count : 1];
  gPositionRoom = count;
  gPositionUsed = 0;
}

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

sPositionEntry* sAddPosition(sFixed x, sFixed y, sFixed z)
{
  sPositionEntry* e = sFindPosition(x, y, z);
  if (e)
    return e;
  // A frame has at most vertexCount distinct positions.
  if (gPositionUsed >= gPositionRoom)
    sAssert(__LINE__, kFile);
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

void sSceneModel::CalcNormals()
{
  for (i32 f = 0; f < frameCount; f++) {
    sSceneVertex* frame = vertices + i64(f) * vertexCapacity;
    sInitPositionHash(vertexCount);
    for (i32 i = 0; i < vertexCount; i++)
      frame[i].nx = frame[i].ny = frame[i].nz = 0;

    for (i32 i = 0; i < faceCount; i++) {
      sSceneFace& face = faces[i];
      sFaceNormal(face, frame);
      for (i32 c = 0; c < face.count; c++) {
        sVector p = sVertexPosition(frame[face.index[c]]);
        sPositionEntry* e = sAddPosition(p.x, p.y, p.z);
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
  sGrowList(events, eventCount, eventCapacity);
  u32 at = 0;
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

i32 sScene::GetMarkers(i32 spline, i32 max, sMarker** out)
{
  for (u32 i = 0; i < markerCount; i++)
    markers[i]->taken = 0;
  i32 found = 0;
  while (found < max) {
    sMarker* best = nullptr;
    for (u32 i = 0; i < markerCount; i++) {
      sMarker* m = markers[i];
      if (m->spline == spline && !m->taken && (!best || m->time < best->time))
        best = m;
    }
    if (!best)
      break;
    best->taken = 1;
    out[found++] = best;
  }
  return found;
}

void sScene::FilterEvents(i32 track)
{
  while (markerCount)
    RemMarker(markers[0]);
  u32 kept = 0;
  for (u32 i = 0; i < eventCount; i++) {
    if (events[i]->track == track) {
      events[kept++] = events[i];
    } else {
      delete events[i];
    }
  }
  for (u32 i = kept; i < eventCount; i++)
    events[i] = nullptr;
  eventCount = kept;
}

// ============================================================================
// SC3D file
// ============================================================================

enum {
  SC3D_HEADER1_SIZE = 16,
  SC3D_HEADER_SIZE = 64,
  SC3D_TEXTURE_SIZE = 64,
  SC3D_MODEL_HEADER_SIZE = 96,
  SC3D_VERTEX_SIZE = 44,        // version 3; 32 before (no normal)
  SC3D_FACE_SIZE = 44,          // version 3; 32 before (no normal)
  SC3D_MARKER_SIZE = 64,
  SC3D_EVENT_SIZE = 32,
};

static const char* const kWrongFormat = "sScene::Load() wrong format or version";
static const char* const kCorrupted = "sScene::Load() scene file currupted";

static u32 sGetWord(const u8* p)
{
  return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

static void sPutWord(u8* p, u32 w)
{
  p[0] = u8(w);
  p[1] = u8(w >> 8);
  p[2] = u8(w >> 16);
  p[3] = u8(w >> 24);
}

// A cursor over the file buffer that refuses, before each section, any
// count the bytes left cannot hold. It owns the buffer.
struct sSC3DReader {
  u8* data;
  u64 size;
  u64 pos;

  [[noreturn]] void Fail(const char* text)
  {
    delete[] data;
    data = nullptr;
    sFatal("%s", text);
  }
  // count records of recordSize bytes must lie in the file.
  void Need(u64 count, u64 recordSize)
  {
    if (count > (size - pos) / recordSize)
      Fail(kCorrupted);
  }
  u32 Word()
  {
    u32 w = sGetWord(data + pos);
    pos += 4;
    return w;
  }
  i32 Int() { return i32(Word()); }
  // A count that also has to fit the records' signed fields.
  u32 Count()
  {
    u32 n = Word();
    if (n > 0x7fffffff)
      Fail(kCorrupted);
    return n;
  }
  // A fixed 32-byte name, terminated whatever the file holds.
  void Name(char* name)
  {
    for (i32 i = 0; i < 31; i++)
      name[i] = char(data[pos + i]);
    name[31] = 0;
    pos += 32;
  }
};

static void sReadHeader(sSC3DReader& in, u32 counts[8])
{
  for (i32 i = 0; i < 8; i++)
    counts[i] = 0;
  if (in.size < 8 || sGetWord(in.data) != SC3D_MAGIC)
    in.Fail(kWrongFormat);
  u32 version = sGetWord(in.data + 4);
  if (version < 1 || version > 3)
    in.Fail(kWrongFormat);
  in.Need(1, version == 1 ? SC3D_HEADER1_SIZE : SC3D_HEADER_SIZE);
  in.pos = 8;
  counts[1] = version;
  counts[2] = in.Word();   // textures
  counts[3] = in.Word();   // models
  if (version == 1)
    return;
  for (i32 i = 4; i < 8; i++)   // markers, skipped 16-byte and 4-byte records, events
    counts[i] = in.Word();
  for (i32 i = 0; i < 8; i++)
    if (in.Word() != 0)
      in.Fail(kWrongFormat);
}

static void sReadTextures(sScene& scene, sSC3DReader& in, u32 count)
{
  in.Need(count, SC3D_TEXTURE_SIZE);
  for (u32 i = 0; i < count; i++) {
    sSceneTexture* t = new sSceneTexture;
    in.Name(t->name);
    t->id = in.Int();
    t->reserved = in.Int();
    t->addressing = u8(in.Word());
    t->priority = u8(in.Word());
    t->kind = u8(in.Word());
    t->colorKey = u8(in.Word());
    in.pos += 8;
    sSceneTexture* present = scene.FindTexture(t->id);
    if (!present) {
      scene.AddTexture(t);
      continue;
    }
    bool same = present->reserved == t->reserved && present->addressing == t->addressing &&
                present->priority == t->priority && present->kind == t->kind &&
                present->colorKey == t->colorKey && sStrCmp(present->name, t->name) == 0;
    delete t;
    if (!same)
      in.Fail("sScene::Load() texture not unique");
  }
}

static void sReadVertex(sSC3DReader& in, sSceneVertex& v, u32 version)
{
  v.x = in.Int();
  v.y = in.Int();
  v.z = in.Int();
  u32 colour = in.Word();
  v.r = u8(colour);
  v.g = u8(colour >> 8);
  v.b = u8(colour >> 16);
  v.a = u8(colour >> 24);
  v.u = in.Int();
  v.reserved = in.Int();
  v.v = in.Int();
  v.reserved2 = in.Int();
  if (version < 3)
    return;
  v.nx = in.Int();
  v.ny = in.Int();
  v.nz = in.Int();
}

// False when the face's corners do not fit the model.
static bool sReadFace(sSC3DReader& in, sSceneFace& f, u32 version, i32 vertexCount)
{
  f.flags = in.Word();
  f.count = in.Int();
  for (i32 c = 0; c < 4; c++)
    f.index[c] = in.Int();
  f.texture = in.Int();
  f.texture2 = in.Int();
  if (version >= 3) {
    f.nx = in.Int();
    f.ny = in.Int();
    f.nz = in.Int();
  }
  if (f.count < 3 || f.count > 4)
    return false;
  for (i32 c = 0; c < f.count; c++)
    if (f.index[c] < 0 || f.index[c] >= vertexCount)
      return false;
  return true;
}

static sSceneModel* sReadModel(sSC3DReader& in, u32 version, u32& faceFlags)
{
  in.Need(1, SC3D_MODEL_HEADER_SIZE);
  sSceneModel* m = new sSceneModel;
  in.Name(m->name);
  m->id = in.Int();
  m->flags = in.Int();
  m->zBias = in.Int();
  m->reserved = in.Int();
  m->firstObject = in.Int();
  m->objectCount = in.Int();
  m->reserved2 = in.Int();
  in.pos += 24;
  u32 frames = in.Count();
  u32 vertexCount = in.Count();
  u32 faceCount = in.Count();
  if (frames == 0)
    frames = 1;

  u64 vertexSize = version >= 3 ? SC3D_VERTEX_SIZE : 32;
  u64 faceSize = version >= 3 ? SC3D_FACE_SIZE : 32;
  u64 vertexRecords = u64(frames) * vertexCount;
  if (vertexRecords > (in.size - in.pos) / vertexSize ||
      faceCount > (in.size - in.pos - vertexRecords * vertexSize) / faceSize) {
    delete m;
    in.Fail(kCorrupted);
  }

  m->SetVertexCount(i32(vertexCount), i32(frames));
  m->SetFaceCount(i32(faceCount));
  if (m->frameCount == 0)
    sAssert(LINE_LOAD_FRAMES, kFile);
  for (u32 f = 0; f < frames; f++)
    for (u32 i = 0; i < vertexCount; i++)
      sReadVertex(in, m->vertices[u64(f) * m->vertexCapacity + i], version);
  for (u32 i = 0; i < faceCount; i++) {
    if (!sReadFace(in, m->faces[i], version, m->vertexCount)) {
      delete m;
      in.Fail(kCorrupted);
    }
    faceFlags |= m->faces[i].flags;
  }
  return m;
}

static void sReadModels(sScene& scene, sSC3DReader& in, u32 count, u32 version)
{
  for (u32 i = 0; i < count; i++) {
    // The flags of each model's own faces decide whether it is smoothed, so
    // a model's stored normals do not depend on the models before it.
    u32 faceFlags = 0;
    sSceneModel* m = sReadModel(in, version, faceFlags);
    if (scene.FindModel(m->id)) {
      delete m;
      in.Fail("sScene::Load() model not unique");
    }
    if (faceFlags & FACE_ENVMAP)
      m->CalcNormals();
    scene.AddModel(m);
  }
}

static void sReadMarkers(sScene& scene, sSC3DReader& in, u32 count)
{
  in.Need(count, SC3D_MARKER_SIZE);
  for (u32 i = 0; i < count; i++) {
    sMarker* m = new sMarker;
    sCopyMem(m, in.data + in.pos, SC3D_MARKER_SIZE);
    in.pos += SC3D_MARKER_SIZE;
    scene.AddMarker(m);
  }
}

static void sReadEvents(sScene& scene, sSC3DReader& in, u32 count)
{
  in.Need(count, SC3D_EVENT_SIZE);
  for (u32 i = 0; i < count; i++) {
    sEvent* e = new sEvent;
    e->kind = in.Int();
    e->track = in.Int();
    e->nr = in.Int();
    e->frame = in.Int();
    e->time = in.Int();
    e->color = in.Word();
    e->func = in.Int();
    e->duration = in.Int();
    scene.AddEvent(e);
  }
}

void sScene::Load(const char* name)
{
  i32 size = 0;
  u8* data = sLoadFile(name, &size);
  if (!data)
    sAssert(LINE_LOAD_READ, kFile);
  sSC3DReader in = {data, u64(size > 0 ? size : 0), 0};

  u32 header[8];
  sReadHeader(in, header);
  u32 version = header[1];
  sReadTextures(*this, in, header[2]);
  sReadModels(*this, in, header[3], version);
  sReadMarkers(*this, in, header[4]);
  in.Need(header[5], 16);
  in.pos += u64(header[5]) * 16;
  in.Need(header[6], 4);
  in.pos += u64(header[6]) * 4;
  sReadEvents(*this, in, header[7]);

  in.Need(1, 4);
  if (in.Word() != SC3D_TRAILER)
    in.Fail(kCorrupted);
  if ((in.size & ~u64(3)) != in.pos) {
    delete[] in.data;
    sAssert(LINE_LOAD_END, kFile);
  }
  delete[] in.data;
}

// A cursor over the save buffer; Save sized it exactly.
struct sSC3DWriter {
  u8* data;
  u64 pos;

  void Word(u32 w)
  {
    sPutWord(data + pos, w);
    pos += 4;
  }
  void Name(const char* name)
  {
    sCopyMem(data + pos, name, 32);
    pos += 32;
  }
  void Zeros(i32 words)
  {
    for (i32 i = 0; i < words; i++)
      Word(0);
  }
};

static void sWriteModel(sSC3DWriter& out, const sSceneModel& m)
{
  out.Name(m.name);
  out.Word(m.id);
  out.Word(m.flags);
  out.Word(m.zBias);
  out.Word(m.reserved);
  out.Word(m.firstObject);
  out.Word(m.objectCount);
  out.Word(m.reserved2);
  out.Zeros(6);
  out.Word(m.frameCount);
  out.Word(m.vertexCount);
  out.Word(m.faceCount);
  for (i32 f = 0; f < m.frameCount; f++) {
    for (i32 i = 0; i < m.vertexCount; i++) {
      const sSceneVertex& v = m.vertices[i64(f) * m.vertexCapacity + i];
      out.Word(v.x);
      out.Word(v.y);
      out.Word(v.z);
      out.Word(u32(v.r) | u32(v.g) << 8 | u32(v.b) << 16 | u32(v.a) << 24);
      out.Word(v.u);
      out.Word(v.reserved);
      out.Word(v.v);
      out.Word(v.reserved2);
      out.Word(v.nx);
      out.Word(v.ny);
      out.Word(v.nz);
    }
  }
  for (i32 i = 0; i < m.faceCount; i++) {
    const sSceneFace& f = m.faces[i];
    out.Word(f.flags);
    out.Word(f.count);
    for (i32 c = 0; c < 4; c++)
      out.Word(f.index[c]);
    out.Word(f.texture);
    out.Word(f.texture2);
    out.Word(f.nx);
    out.Word(f.ny);
    out.Word(f.nz);
  }
}

bool sScene::Save(const char* name) const
{
  u64 size = 68 + u64(SC3D_TEXTURE_SIZE) * (textureCount + u64(markerCount)) +
             u64(SC3D_MODEL_HEADER_SIZE) * modelCount + u64(SC3D_EVENT_SIZE) * eventCount;
  for (u32 i = 0; i < modelCount; i++)
    size += SC3D_VERTEX_SIZE * (u64(models[i]->faceCount) +
                                u64(models[i]->frameCount) * u64(models[i]->vertexCount));
  if (size > 0x7fffffff)
    sAssert(LINE_SAVE_END, kFile);

  sSC3DWriter out = {new u8[size], 0};
  out.Word(SC3D_MAGIC);
  out.Word(SC3D_VERSION);
  out.Word(textureCount);
  out.Word(modelCount);
  out.Word(markerCount);
  out.Zeros(2);
  out.Word(eventCount);
  out.Zeros(8);
  for (u32 i = 0; i < textureCount; i++) {
    const sSceneTexture& t = *textures[i];
    out.Name(t.name);
    out.Word(t.id);
    out.Word(t.reserved);
    out.Word(t.addressing);
    out.Word(t.priority);
    out.Word(t.kind);
    out.Word(t.colorKey);
    out.Zeros(2);
  }
  for (u32 i = 0; i < modelCount; i++)
    sWriteModel(out, *models[i]);
  for (u32 i = 0; i < markerCount; i++) {
    sCopyMem(out.data + out.pos, markers[i], SC3D_MARKER_SIZE);
    out.pos += SC3D_MARKER_SIZE;
  }
  for (u32 i = 0; i < eventCount; i++) {
    const sEvent& e = *events[i];
    out.Word(e.kind);
    out.Word(e.track);
    out.Word(e.nr);
    out.Word(e.frame);
    out.Word(e.time);
    out.Word(e.color);
    out.Word(e.func);
    out.Word(e.duration);
  }
  out.Word(SC3D_TRAILER);
  if (out.pos != size)
    sAssert(LINE_SAVE_END, kFile);
  bool saved = sSaveFile(name, out.data, i32(size));
  delete[] out.data;
  return saved;
}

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

// ============================================================================
// Hermite paths
// ============================================================================

enum { TURN = 0x10000, HALF_TURN = 0x8000 };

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

static void sSegmentCoefficients(sSplineKey* keys, i32 d)
{
  i64 t0 = keys[d - 1].time, t1 = keys[d].time, t2 = keys[d + 1].time, t3 = keys[d + 2].time;
  i32* coef = keys[d].coef;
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
  if (time < keys[segment].time)
    segment = 1;
  while (keys[segment + 1].time <= time) {
    segment++;
    if (segment >= count - 2) {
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

sPath::~sPath()
{
  delete spline;
  delete[] keys;
}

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

i32 sPath::GetDuration() const
{
  return keyCount ? keys[keyCount - 1].time : 0;
}
