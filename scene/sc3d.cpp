// scene/sc3d.cpp - the SC3D scene file: loading versions 1-3, saving
// version 3.
#include "scene/scene.h"

#include "base/loadsave.h"
#include "base/log.h"
#include "engine/engine.h"

// The line numbers the scene's assertion texts have always carried; the
// tool's users and the tests know the failures by them.
enum {
  LINE_LOAD_READ = 918,
  LINE_LOAD_FRAMES = 1020,
  LINE_LOAD_END = 1146,
  LINE_RESERVE_VERTICES = 216,   // the model's own, when it cannot hold the frames asked for
  LINE_SAVE_END = 1282,
};

static const char* const kFile = "model3d";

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

// A cursor over the file's bytes that refuses, before each section, any
// count the bytes left cannot hold. The first failure's text stays in
// reason; every reader returns false from then on.
struct sSC3DReader {
  const u8* data;
  u64 size;
  u64 pos;
  char* reason;
  i32 reasonSize;

  bool Fail(const char* text)
  {
    sStrCopy(reason, text, reasonSize);
    return false;
  }
  bool FailAssert(i32 line)
  {
    sFormatAssert(reason, reasonSize, line, kFile);
    return false;
  }
  // count records of recordSize bytes must lie in the file.
  bool Need(u64 count, u64 recordSize)
  {
    return count <= (size - pos) / recordSize || Fail(kCorrupted);
  }
  u32 Word()
  {
    u32 w = sGetWord(data + pos);
    pos += 4;
    return w;
  }
  i32 Int() { return i32(Word()); }
  // A count that also has to fit the records' signed fields.
  bool Count(u32& n)
  {
    n = Word();
    return n <= 0x7fffffff || Fail(kCorrupted);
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

// What a file adds is read into a scene of its own; the present scene is
// only asked what it already holds.
struct sSC3DLoad {
  const sScene& present;
  sScene& added;
  sSC3DReader& in;
};

static bool sReadHeader(sSC3DReader& in, u32 counts[8])
{
  for (i32 i = 0; i < 8; i++)
    counts[i] = 0;
  if (in.size < 8 || sGetWord(in.data) != SC3D_MAGIC)
    return in.Fail(kWrongFormat);
  u32 version = sGetWord(in.data + 4);
  if (version < 1 || version > 3)
    return in.Fail(kWrongFormat);
  if (!in.Need(1, version == 1 ? SC3D_HEADER1_SIZE : SC3D_HEADER_SIZE))
    return false;
  in.pos = 8;
  counts[1] = version;
  counts[2] = in.Word();   // textures
  counts[3] = in.Word();   // models
  if (version == 1)
    return true;
  for (i32 i = 4; i < 8; i++)   // markers, skipped 16-byte and 4-byte records, events
    counts[i] = in.Word();
  for (i32 i = 0; i < 8; i++)
    if (in.Word() != 0)
      return in.Fail(kWrongFormat);
  return true;
}

static bool sSameTexture(const sSceneTexture& a, const sSceneTexture& b)
{
  return a.reserved == b.reserved && a.addressing == b.addressing && a.priority == b.priority &&
         a.kind == b.kind && a.colorKey == b.colorKey && sStrCmp(a.name, b.name) == 0;
}

static bool sReadTextures(sSC3DLoad& load, u32 count)
{
  sSC3DReader& in = load.in;
  if (!in.Need(count, SC3D_TEXTURE_SIZE))
    return false;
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
    const sSceneTexture* held = load.present.FindTexture(t->id);
    if (!held)
      held = load.added.FindTexture(t->id);
    if (!held) {
      load.added.AddTexture(t);
      continue;
    }
    bool same = sSameTexture(*held, *t);
    delete t;
    if (!same)
      return in.Fail("sScene::Load() texture not unique");
  }
  return true;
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

// The header's counts, checked against the bytes left: frames (0 read as
// 1), vertices per frame and faces.
static bool sReadModelCounts(sSC3DReader& in, u32 version, u32& frames, u32& vertexCount, u32& faceCount)
{
  if (!in.Count(frames) || !in.Count(vertexCount) || !in.Count(faceCount))
    return false;
  if (frames == 0)
    frames = 1;
  u64 vertexSize = version >= 3 ? SC3D_VERTEX_SIZE : 32;
  u64 faceSize = version >= 3 ? SC3D_FACE_SIZE : 32;
  u64 vertexRecords = u64(frames) * vertexCount;
  if (vertexRecords > (in.size - in.pos) / vertexSize ||
      faceCount > (in.size - in.pos - vertexRecords * vertexSize) / faceSize)
    return in.Fail(kCorrupted);
  // Room for several frames of no vertices is a broken invariant of the
  // model's arrays.
  if (vertexCount == 0 && frames > 1)
    return in.FailAssert(LINE_RESERVE_VERTICES);
  return true;
}

// Null when the model's record fails; faceFlags gathers its faces' flags.
static sSceneModel* sReadModel(sSC3DReader& in, u32 version, u32& faceFlags)
{
  if (!in.Need(1, SC3D_MODEL_HEADER_SIZE))
    return nullptr;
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
  u32 frames, vertexCount, faceCount;
  if (!sReadModelCounts(in, version, frames, vertexCount, faceCount)) {
    delete m;
    return nullptr;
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
      return nullptr;
    }
    faceFlags |= m->faces[i].flags;
  }
  return m;
}

static bool sReadModels(sSC3DLoad& load, u32 count, u32 version)
{
  for (u32 i = 0; i < count; i++) {
    // The flags of each model's own faces decide whether it is smoothed, so
    // a model's stored normals do not depend on the models before it.
    u32 faceFlags = 0;
    sSceneModel* m = sReadModel(load.in, version, faceFlags);
    if (!m)
      return false;
    if (load.present.FindModel(m->id) || load.added.FindModel(m->id)) {
      delete m;
      return load.in.Fail("sScene::Load() model not unique");
    }
    if (faceFlags & FACE_ENVMAP)
      m->CalcNormals();
    load.added.AddModel(m);
  }
  return true;
}

static bool sReadMarkers(sSC3DLoad& load, u32 count)
{
  sSC3DReader& in = load.in;
  if (!in.Need(count, SC3D_MARKER_SIZE))
    return false;
  for (u32 i = 0; i < count; i++) {
    sMarker* m = new sMarker;
    sCopyMem(m, in.data + in.pos, SC3D_MARKER_SIZE);
    in.pos += SC3D_MARKER_SIZE;
    load.added.AddMarker(m);
  }
  return true;
}

// A field outside the table that playback indexes with it (the track, a
// path's target, a line or focus object) would end the program or be
// skipped only when the event fires: the file is refused now, naming the
// event and the field. An animation event takes any nr: one outside the 16
// parameters sets none, which is what it means. Null when the event can be
// played.
static const char* sEventFault(const sEvent& e, i32& value, i32& last)
{
  value = e.track;
  last = SCENE_TRACKS - 1;
  if (e.track < 0 || e.track >= SCENE_TRACKS)
    return "track";
  value = e.frame;
  last = MAX_OBJECTS - 1;
  switch (e.kind) {
  case EVENT_START_SPLINE:
    last = EVENT_TARGETS - 1;
    return e.frame < 0 || e.frame >= EVENT_TARGETS ? "start-spline target" : nullptr;
  case EVENT_SET_FOCUS:
    return e.frame < 0 || e.frame >= MAX_OBJECTS ? "focus object" : nullptr;
  case EVENT_SPECIAL_FX:
    if (e.nr != FX_LINES)
      return nullptr;
    return e.frame < 0 || e.frame >= MAX_OBJECTS ? "line object" : nullptr;
  default:
    return nullptr;
  }
}

static bool sReadEvents(sSC3DLoad& load, u32 count)
{
  sSC3DReader& in = load.in;
  if (!in.Need(count, SC3D_EVENT_SIZE))
    return false;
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
    i32 value, last;
    if (const char* field = sEventFault(*e, value, last)) {
      delete e;
      sFormat(in.reason, in.reasonSize, "sScene::Load() event %u: %s %d is outside 0-%d", i, field, value, last);
      return false;
    }
    load.added.AddEvent(e);
  }
  return true;
}

static bool sReadFile(sSC3DLoad& load)
{
  sSC3DReader& in = load.in;
  u32 header[8];
  if (!sReadHeader(in, header))
    return false;
  u32 version = header[1];
  if (!sReadTextures(load, header[2]) || !sReadModels(load, header[3], version) ||
      !sReadMarkers(load, header[4]))
    return false;
  if (!in.Need(header[5], 16))
    return false;
  in.pos += u64(header[5]) * 16;
  if (!in.Need(header[6], 4))
    return false;
  in.pos += u64(header[6]) * 4;
  if (!sReadEvents(load, header[7]) || !in.Need(1, 4))
    return false;
  if (in.Word() != SC3D_TRAILER)
    return in.Fail(kCorrupted);
  if ((in.size & ~u64(3)) != in.pos)
    return in.FailAssert(LINE_LOAD_END);
  return true;
}

// Every record of from moves into to, as if to had read them itself.
static void sTakeRecords(sScene& to, sScene& from)
{
  for (u32 i = 0; i < from.textureCount; i++)
    to.AddTexture(from.textures[i]);
  for (u32 i = 0; i < from.modelCount; i++)
    to.AddModel(from.models[i]);
  for (u32 i = 0; i < from.markerCount; i++)
    to.AddMarker(from.markers[i]);
  // Equal times hold the later added first: taken from the end, each goes
  // ahead of the one added before it, as when read in file order.
  for (u32 i = from.eventCount; i > 0; i--)
    to.AddEvent(from.events[i - 1]);
  from.textureCount = from.modelCount = from.markerCount = from.eventCount = 0;
}

bool sScene::Read(const u8* data, i32 size, char* reason, i32 reasonSize)
{
  sSC3DReader in = {data, u64(size > 0 ? size : 0), 0, reason, reasonSize};
  sScene added;
  sSC3DLoad load = {*this, added, in};
  if (!sReadFile(load))
    return false;
  sTakeRecords(*this, added);
  return true;
}

// The show's own scene: a file that cannot be read or is malformed ends the
// program, its name before the reader's own text.
void sScene::Load(const char* name)
{
  char reason[256];
  i32 size = 0;
  u8* data = sLoadFile(name, &size);
  if (!data) {
    sFormatAssert(reason, sizeof reason, LINE_LOAD_READ, kFile);
    sFatal("%s: %s", name, reason);
  }
  bool read = Read(data, size, reason, sizeof reason);
  delete[] data;
  if (!read)
    sFatal("%s: %s", name, reason);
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

static void sWriteEvent(sSC3DWriter& out, const sEvent& e)
{
  out.Word(e.kind);
  out.Word(e.track);
  out.Word(e.nr);
  out.Word(e.frame);
  out.Word(e.time);
  out.Word(e.color);
  out.Word(e.func);
  out.Word(e.duration);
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
  // Load puts each record before the events of its time that it finds, so
  // a run of equal times goes out last first: read back, it stands in the
  // list as it stands now, whatever the number of rounds.
  for (u32 run = 0; run < eventCount;) {
    u32 end = run + 1;
    while (end < eventCount && events[end]->time == events[run]->time)
      end++;
    for (u32 i = end; i > run; i--)
      sWriteEvent(out, *events[i - 1]);
    run = end;
  }
  out.Word(SC3D_TRAILER);
  if (out.pos != size)
    sAssert(LINE_SAVE_END, kFile);
  bool saved = sSaveFile(name, out.data, i32(size));
  delete[] out.data;
  return saved;
}
