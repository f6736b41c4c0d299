// SC3D files: round trips, the older versions, and every refusal.
#include "scene_helpers.h"
#include "tests/fataltext.h"
#include "tools/sc3dwrite.h"

#include <cstring>
#include <functional>

namespace {

using ::testing::ExitedWithCode;

// These texts are compared whole with the reason Read writes, so they have to match the loader's
// strings letter for letter.
const std::string kCorrupted = "sScene::Load() scene file currupted";
const std::string kWrongFormat = "sScene::Load() wrong format or version";

// Builds the text of a failed assertion by its line number, newline included. The newline matters
// because ExpectRefused compares the whole reason string, not a prefix.
std::string Assertion(int line)
{
  return "Assertion in line " + std::to_string(line) + ", file model3d\n";
}

// Id, name and kind are the caller's; the rest is fixed. Two calls with the same arguments
// therefore give equal records, which a load drops, while the same id under another name, such as
// 101 as "sky" and "sky2", gives the clash the duplicate test needs. The name is copied without a
// length check, so keep it shorter than the name field.
sSceneTexture* NewTexture(i32 id, const char* name, u8 kind)
{
  sSceneTexture* t = new sSceneTexture;
  t->id = id;
  std::strcpy(t->name, name);
  t->reserved = 77;
  t->addressing = 1;
  t->priority = 2;
  t->kind = kind;
  t->colorKey = 1;
  return t;
}

// A plain two-frame model with its own stored normals; every field differs.
sSceneModel* NewPlainModel(i32 id)
{
  // Four vertices and two frames: the refusal cases count on this, since they take 4 as the first
  // index past the vertices and address the second face as a quad.
  sSceneModel* m = NewModel(id, 4, 2);
  std::strcpy(m->name, "plain");
  m->flags = 0x21;
  m->zBias = 3;
  m->reserved = 5;
  m->firstObject = 40;
  m->objectCount = 2;
  m->reserved2 = -6;
  for (i32 f = 0; f < 2; f++)
    for (i32 i = 0; i < 4; i++) {
      // Frames lie vertexCapacity apart, not vertexCount, so the frame's start is f times the
      // capacity.
      sSceneVertex& v = m->vertices[f * m->vertexCapacity + i];
      // The low bit of i gives x and the high bit y, so the four vertices are the corners of a
      // square: i = 3 lies at 0x10000, 0x10000. Frame 1 is shifted by one unit in x and by -0x8000
      // in z, so that mixed-up frames show in a comparison.
      v.x = (i & 1) * 0x10000 + f;
      v.y = (i >> 1) * 0x10000;
      v.z = -f * 0x8000;
      v.r = u8(10 + i);
      v.g = u8(20 + f);
      v.b = 30;
      v.a = 255;
      v.u = i * 0x4000;
      v.v = f * 0x4000;
      v.reserved = 1000 + i;
      v.reserved2 = 2000 + i;
      // These are deliberately not normals that the geometry would give. If a load smoothed this
      // model, 7, 8, 9 would be replaced and the comparison with the source would fail.
      v.nx = 7 + i;
      v.ny = 8;
      v.nz = 9;
    }
  m->SetFaceCount(2);
  SetFace(m->faces[0], 3, 0, 1, 2);
  SetFace(m->faces[1], 4, 1, 3, 2, 0);
  m->faces[0].texture = 100;
  m->faces[1].texture2 = 101;
  // None of these bits asks for smoothing: loaded from version 2, which stores no normals, this
  // model has to keep zero normals.
  m->faces[1].flags = 0x4011;
  m->faces[0].nx = 11;
  return m;
}

// A model that asks for smooth normals through an environment-mapped face.
sSceneModel* NewEnvModel(i32 id)
{
  // A right triangle in the xy plane with legs of 0x10000, so its normal points along z. That is
  // why the smoothing test expects the size of nz to be about 0x10000.
  sSceneModel* m = NewModel(id, 3, 1);
  std::strcpy(m->name, "env");
  m->vertices[1].x = 0x10000;
  m->vertices[2].y = 0x10000;
  m->SetFaceCount(1);
  SetFace(m->faces[0], 3, 0, 1, 2);
  m->faces[0].flags = FACE_ENVMAP;
  // Comes after the positions, the face and its flag are set. A load computes this model's normals
  // itself, so the source must hold computed ones too, or comparing them with the loaded model
  // would fail.
  m->CalcNormals();
  return m;
}

// The plain model goes in first and so becomes "model 0" in the section names, which the refusal
// table relies on. Events are added at 500, 200 and 250 and are listed by time, so the file holds
// the fade, the stop and then the spline start.
void FillScene(sScene& scene)
{
  scene.AddTexture(NewTexture(100, "rock", 5));
  scene.AddTexture(NewTexture(101, "sky", 1));
  scene.AddModel(NewPlainModel(1));
  scene.AddModel(NewEnvModel(2));
  for (i32 i = 0; i < 3; i++) {
    // The markers alternate between splines 0 and 1 with falling times: i = 2 gives spline 0, time
    // 800, x 0x20000 and angle 0x2000. The reserved words are filled below so that losing them in
    // the file would show.
    sMarker* m = NewMarker(i % 2, 1000 - i * 100, i * 0x10000, i * 0x1000);
    m->reserved[0] = 0x1234;
    m->visibility = 0xF0 + i;
    m->reserved2 = -1;
    scene.AddMarker(m);
  }
  scene.AddEvent(NewEvent(EVENT_START_SPLINE, 0, 1, 500));
  scene.AddEvent(NewEvent(EVENT_SPECIAL_FX, 3, FX_FADE, 200, 3000, FUNC_SINUS, 64));
  scene.AddEvent(NewEvent(EVENT_STOP, 3, 0, 250));
}

// Pass false for normals when the file's version does not store them. The count checks are
// assertions because the loops below index both models by the counts of a; a failed one leaves
// this helper, but the calling test goes on.
void ExpectSameModel(const sSceneModel& a, const sSceneModel& b, bool normals)
{
  EXPECT_STREQ(a.name, b.name);
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.flags, b.flags);
  EXPECT_EQ(a.zBias, b.zBias);
  EXPECT_EQ(a.reserved, b.reserved);
  EXPECT_EQ(a.firstObject, b.firstObject);
  EXPECT_EQ(a.objectCount, b.objectCount);
  EXPECT_EQ(a.reserved2, b.reserved2);
  ASSERT_EQ(a.frameCount, b.frameCount);
  ASSERT_EQ(a.vertexCount, b.vertexCount);
  ASSERT_EQ(a.faceCount, b.faceCount);
  for (i32 f = 0; f < a.frameCount; f++)
    for (i32 i = 0; i < a.vertexCount; i++) {
      // Each model is indexed with its own stride, since the capacity of a loaded model need not
      // equal that of the source.
      const sSceneVertex& u = a.vertices[f * a.vertexCapacity + i];
      const sSceneVertex& v = b.vertices[f * b.vertexCapacity + i];
      SCOPED_TRACE("frame " + std::to_string(f) + " vertex " + std::to_string(i));
      EXPECT_EQ(u.x, v.x);
      EXPECT_EQ(u.y, v.y);
      EXPECT_EQ(u.z, v.z);
      EXPECT_EQ(u.r, v.r);
      EXPECT_EQ(u.g, v.g);
      EXPECT_EQ(u.b, v.b);
      EXPECT_EQ(u.a, v.a);
      EXPECT_EQ(u.u, v.u);
      EXPECT_EQ(u.v, v.v);
      EXPECT_EQ(u.reserved, v.reserved);
      EXPECT_EQ(u.reserved2, v.reserved2);
      if (normals) {
        EXPECT_EQ(u.nx, v.nx);
        EXPECT_EQ(u.ny, v.ny);
        EXPECT_EQ(u.nz, v.nz);
      }
    }
  for (i32 i = 0; i < a.faceCount; i++) {
    const sSceneFace& f = a.faces[i];
    const sSceneFace& g = b.faces[i];
    SCOPED_TRACE("face " + std::to_string(i));
    EXPECT_EQ(f.flags, g.flags);
    EXPECT_EQ(f.count, g.count);
    // All four indices are compared, including the fourth one that a triangle does not use, so
    // that word has to survive the file as well.
    EXPECT_EQ(0, std::memcmp(f.index, g.index, sizeof f.index));
    EXPECT_EQ(f.texture, g.texture);
    EXPECT_EQ(f.texture2, g.texture2);
    if (normals) {
      EXPECT_EQ(f.nx, g.nx);
      EXPECT_EQ(f.ny, g.ny);
      EXPECT_EQ(f.nz, g.nz);
    }
  }
}

// Records are compared as raw bytes and by list position. Reserved words must therefore come
// through unchanged, and two events of equal time that swapped places would count as a difference.
void ExpectSameTimeline(const sScene& a, const sScene& b)
{
  ASSERT_EQ(a.markerCount, b.markerCount);
  for (u32 i = 0; i < a.markerCount; i++)
    EXPECT_EQ(0, std::memcmp(a.markers[i], b.markers[i], sizeof(sMarker))) << "marker " << i;
  ASSERT_EQ(a.eventCount, b.eventCount);
  for (u32 i = 0; i < a.eventCount; i++)
    EXPECT_EQ(0, std::memcmp(a.events[i], b.events[i], sizeof(sEvent))) << "event " << i;
}

// Textures are paired by list position, so their order is checked along with their fields.
void ExpectSameTextures(const sScene& a, const sScene& b)
{
  ASSERT_EQ(a.textureCount, b.textureCount);
  for (u32 i = 0; i < a.textureCount; i++) {
    const sSceneTexture& s = *a.textures[i];
    const sSceneTexture& t = *b.textures[i];
    EXPECT_STREQ(s.name, t.name);
    EXPECT_EQ(s.id, t.id);
    EXPECT_EQ(s.reserved, t.reserved);
    EXPECT_EQ(s.addressing, t.addressing);
    EXPECT_EQ(s.priority, t.priority);
    EXPECT_EQ(s.kind, t.kind);
    EXPECT_EQ(s.colorKey, t.colorKey);
  }
}

// Reads a little-endian word: the bytes 2C 01 00 00 give 300. Each byte is widened to u32 before
// the shift, because a byte of 0x80 or more shifted by 24 as an int would run into the sign bit.
// The caller must make sure that at + 3 is inside the buffer.
u32 GetWord(const std::vector<u8>& b, size_t at)
{
  return u32(b[at]) | u32(b[at + 1]) << 8 | u32(b[at + 2]) << 16 | u32(b[at + 3]) << 24;
}

// Overwrites four bytes in place, lowest first, so 0x10000 becomes 00 00 01 00. The size stays the
// same, which keeps the writer's section offsets valid for further changes to the same buffer.
void PutWord(std::vector<u8>& b, size_t at, u32 w)
{
  for (int i = 0; i < 4; i++)
    b[at + i] = u8(w >> (8 * i));
}

// Returns a reference into the caller's list, so the list has to outlive it. An unknown name fails
// the test but still returns the first section so that the test can go on; the list must therefore
// not be empty.
const sSC3DSection& Section(const std::vector<sSC3DSection>& sections, const std::string& name)
{
  for (const sSC3DSection& s : sections)
    if (s.name == name)
      return s;
  ADD_FAILURE() << "no section " << name;
  return sections.front();
}

class SC3DTest : public SceneFileTest {};

// --- Round trips --------------------------------------------------------------

TEST_F(SC3DTest, SaveAndLoadGiveTheSameScene)
{
  sScene scene;
  FillScene(scene);
  ASSERT_TRUE(scene.Save(Path("a.3d").c_str()));
  // The system's writer and the tool's agree byte for byte.
  EXPECT_EQ(ReadBytes("a.3d"), sWriteSC3D(scene, sSC3DLayout()));

  // Loads into a fresh scene: the file's models have the same ids as those in the source and would
  // be refused there as not unique.
  sScene loaded;
  loaded.Load(Path("a.3d").c_str());
  ExpectSameTextures(scene, loaded);
  ASSERT_EQ(loaded.modelCount, 2u);
  ExpectSameModel(*scene.models[0], *loaded.models[0], true);
  ExpectSameModel(*scene.models[1], *loaded.models[1], true);
  ExpectSameTimeline(scene, loaded);

  // Saving what was loaded gives the same file again.
  ASSERT_TRUE(loaded.Save(Path("b.3d").c_str()));
  EXPECT_EQ(ReadBytes("a.3d"), ReadBytes("b.3d"));
}

TEST_F(SC3DTest, EmptySceneRoundTrips)
{
  sScene scene;
  ASSERT_TRUE(scene.Save(Path("empty.3d").c_str()));
  // An empty scene is a 64-byte header and a 4-byte trailer.
  EXPECT_EQ(ReadBytes("empty.3d").size(), 68u);
  sScene loaded;
  loaded.Load(Path("empty.3d").c_str());
  EXPECT_EQ(loaded.modelCount + loaded.textureCount + loaded.markerCount + loaded.eventCount, 0u);
}

// Only the first vertexCount vertices of each frame are written, at the
// frame stride.
TEST_F(SC3DTest, SaveTakesFramesAtTheirStride)
{
  sScene scene;
  // The capacity is 5 while two vertices are in use, so frame 1 starts at vertices[5]. A writer
  // that took the frames as packed would pick up vertices[2] and [3] instead of the values 3 and
  // 4.
  sSceneModel* m = NewModel(1, 5, 2);
  m->SetVertexCount(2);
  m->vertices[0].x = 1;
  m->vertices[1].x = 2;
  m->vertices[5].x = 3;
  m->vertices[6].x = 4;
  scene.AddModel(m);
  ASSERT_TRUE(scene.Save(Path("s.3d").c_str()));
  // Header and trailer take 68 bytes, the model header 96, and two frames of two vertices at 44
  // bytes each another 176: 340 bytes in all.
  EXPECT_EQ(ReadBytes("s.3d").size(), 68u + 96 + 4 * 44);
  sScene loaded;
  loaded.Load(Path("s.3d").c_str());
  const sSceneModel& l = *loaded.models[0];
  ASSERT_EQ(l.vertexCount, 2);
  ASSERT_EQ(l.frameCount, 2);
  EXPECT_EQ(l.vertices[0].x, 1);
  EXPECT_EQ(l.vertices[1].x, 2);
  EXPECT_EQ(l.vertices[l.vertexCapacity].x, 3);
  EXPECT_EQ(l.vertices[l.vertexCapacity + 1].x, 4);
}

// --- Older versions -------------------------------------------------------------

TEST_F(SC3DTest, VersionsOneAndTwoLoadWithoutNormals)
{
  sScene source;
  FillScene(source);
  source.RemModel(source.models[1]);   // only the plain model: nothing asks for smoothing
  for (i32 version : {1, 2}) {
    SCOPED_TRACE("version " + std::to_string(version));
    sSC3DLayout layout;
    layout.version = version;
    std::string path = Path("v.3d");
    ASSERT_TRUE(sWriteSC3DFile(path.c_str(), source, layout));
    sScene loaded;
    loaded.Load(path.c_str());
    ExpectSameTextures(source, loaded);
    ASSERT_EQ(loaded.modelCount, 1u);
    const sSceneModel& m = *loaded.models[0];
    ExpectSameModel(*source.models[0], m, false);
    // Runs over the capacity rather than the count, so spare vertex slots must be zero as well.
    // The three parts are joined with OR, which gives zero only if all of them are zero.
    for (i32 i = 0; i < m.frameCount * m.vertexCapacity; i++)
      EXPECT_EQ(m.vertices[i].nx | m.vertices[i].ny | m.vertices[i].nz, 0);
    for (i32 i = 0; i < m.faceCount; i++)
      EXPECT_EQ(m.faces[i].nx | m.faces[i].ny | m.faces[i].nz, 0);
    // Version 1 files carry no timeline, so the source's markers and events are expected to be
    // missing after the load.
    if (version == 1) {
      EXPECT_EQ(loaded.markerCount + loaded.eventCount, 0u);
    } else {
      ExpectSameTimeline(source, loaded);
    }
  }
}

// Each model's own faces decide whether it is smoothed: an environment-mapped
// model before a plain one leaves the plain one's normals as stored.
TEST_F(SC3DTest, SmoothingFollowsEachModelsOwnFaces)
{
  // The environment-mapped model must come first: a smoothing decision carried over from one model
  // to the next would then reach the plain one and overwrite its normals.
  sScene source;
  source.AddModel(NewEnvModel(2));
  source.AddModel(NewPlainModel(1));
  for (i32 version : {2, 3}) {
    SCOPED_TRACE("version " + std::to_string(version));
    sSC3DLayout layout;
    layout.version = version;
    ASSERT_TRUE(sWriteSC3DFile(Path("n.3d").c_str(), source, layout));
    sScene loaded;
    loaded.Load(Path("n.3d").c_str());
    const sSceneModel& env = *loaded.models[0];
    const sSceneModel& plain = *loaded.models[1];
    // Smoothed on load, whatever the file held.
    ExpectSameModel(*source.models[0], env, true);
    // The sign depends on the winding of the triangle, so only the size is checked, with 2 units
    // allowed for fixed-point rounding.
    EXPECT_NEAR(std::abs(env.vertices[0].nz), 0x10000, 2);
    if (version == 3) {
      ExpectSameModel(*source.models[1], plain, true);
    } else {
      // Version 2 stores no normals and this model asks for none, so the 7 and 9 of the source
      // must come back as zero.
      EXPECT_EQ(plain.vertices[0].nx | plain.vertices[0].nz, 0);
    }
  }
}

TEST_F(SC3DTest, SkippedRecordsArePassedOver)
{
  sScene source;
  FillScene(source);
  sSC3DLayout layout;
  // Three records of 16 bytes and five of 4 put 68 extra bytes into the file. If the reader
  // misjudged either size, the data behind them would be read from the wrong place.
  layout.skipped16 = 3;
  layout.skipped4 = 5;
  ASSERT_TRUE(sWriteSC3DFile(Path("k.3d").c_str(), source, layout));
  sScene loaded;
  loaded.Load(Path("k.3d").c_str());
  ExpectSameTimeline(source, loaded);
}

TEST_F(SC3DTest, FrameCountZeroIsOneFrame)
{
  sScene source;
  source.AddModel(NewModel(1, 2, 1));
  std::vector<sSC3DSection> sections;
  std::vector<u8> bytes = sWriteSC3D(source, sSC3DLayout(), &sections);
  // Offset 84 in the model header is the frame count. The file still holds the vertices of one
  // frame, so its length fits only if zero is taken as one.
  PutWord(bytes, Section(sections, "model 0 header").begin + 84, 0);
  sScene loaded;
  loaded.Load(WriteBytes("f.3d", bytes).c_str());
  EXPECT_EQ(loaded.models[0]->frameCount, 1);
  EXPECT_EQ(loaded.models[0]->vertexCount, 2);
}

// Events stored out of order come out sorted; one of equal time to a
// present event goes before it.
TEST_F(SC3DTest, LoadedEventsJoinInTimeOrder)
{
  sScene source;
  source.AddEvent(NewEvent(EVENT_STOP, 1, 0, 100));
  source.AddEvent(NewEvent(EVENT_STOP, 2, 0, 300));
  std::vector<sSC3DSection> sections;
  std::vector<u8> bytes = sWriteSC3D(source, sSC3DLayout(), &sections);
  size_t events = Section(sections, "events").begin;
  std::vector<u8> swapped = bytes;
  // Event records are 32 bytes long, so these two copies exchange the first and the second. They
  // read from the untouched bytes and write to the copy, as copying within one buffer would
  // overwrite a record before it was moved.
  std::copy(bytes.begin() + events, bytes.begin() + events + 32, swapped.begin() + events + 32);
  std::copy(bytes.begin() + events + 32, bytes.begin() + events + 64, swapped.begin() + events);
  // The time lies at offset 16 of the record. This makes sure the file really starts with the
  // later event; without it the test could pass without any sorting.
  ASSERT_EQ(GetWord(swapped, events + 16), 300u);

  sScene scene;
  sEvent* present = NewEvent(EVENT_STOP, 9, 0, 300);
  scene.AddEvent(present);
  scene.Load(WriteBytes("e.3d", swapped).c_str());
  ASSERT_EQ(scene.eventCount, 3u);
  EXPECT_EQ(scene.events[0]->track, 1);
  EXPECT_EQ(scene.events[1]->track, 2);
  EXPECT_EQ(scene.events[2], present);
}

TEST_F(SC3DTest, EqualTextureIsDroppedOnLoad)
{
  sScene source;
  source.AddTexture(NewTexture(100, "rock", 5));
  ASSERT_TRUE(source.Save(Path("t.3d").c_str()));
  sScene scene;
  sSceneTexture* present = NewTexture(100, "rock", 5);
  scene.AddTexture(present);
  scene.Load(Path("t.3d").c_str());
  ASSERT_EQ(scene.textureCount, 1u);
  // The pointer is compared, not the contents: the texture that was already there must stay, and
  // the file's equal copy must go.
  EXPECT_EQ(scene.textures[0], present);
}

// A name that fills its 32 bytes is cut to 31 characters and terminated.
TEST_F(SC3DTest, FullLengthNamesAreTerminated)
{
  sScene source;
  source.AddTexture(NewTexture(1, "t", 0));
  source.AddModel(NewModel(1, 0));
  std::vector<sSC3DSection> sections;
  std::vector<u8> bytes = sWriteSC3D(source, sSC3DLayout(), &sections);
  // The name is the first field of both records, so filling 32 bytes from the section's start
  // leaves no terminator in the file.
  std::memset(&bytes[Section(sections, "textures").begin], 'T', 32);
  std::memset(&bytes[Section(sections, "model 0 header").begin], 'M', 32);
  sScene loaded;
  loaded.Load(WriteBytes("names.3d", bytes).c_str());
  EXPECT_EQ(std::string(loaded.textures[0]->name), std::string(31, 'T'));
  EXPECT_EQ(std::string(loaded.models[0]->name), std::string(31, 'M'));
}

TEST_F(SC3DTest, OneToThreeBytesAfterTheTrailerAreAllowed)
{
  sScene source;
  FillScene(source);
  std::vector<u8> bytes = sWriteSC3D(source, sSC3DLayout());
  for (int extra = 1; extra <= 3; extra++) {
    // The buffer lives outside the loop and grows by one byte per round, giving 1, 2 and then 3
    // extra bytes. A fourth would make a whole word, which the reader refuses with an assertion.
    bytes.push_back(0xEE);
    sScene loaded;
    loaded.Load(WriteBytes("x.3d", bytes).c_str());
    EXPECT_EQ(loaded.eventCount, 3u);
  }
}

// --- Refusals -----------------------------------------------------------------

struct Refusal {
  const char* what;
  // Gets its own copy of a good file and may overwrite or resize it. The section list describes
  // the unchanged file, so look up offsets before anything that moves data.
  std::function<void(std::vector<u8>&, const std::vector<sSC3DSection>&)> change;
  std::string message;
};

// Every list of a scene, by record address, in list order.
struct sSceneLists {
  // Only addresses are kept. Added, removed or reordered records show as a difference, but a
  // record edited in place does not.
  std::vector<const void*> models, textures, markers, events;

  explicit sSceneLists(const sScene& s)
    : models(s.models, s.models + s.modelCount), textures(s.textures, s.textures + s.textureCount),
      markers(s.markers, s.markers + s.markerCount), events(s.events, s.events + s.eventCount)
  {
  }
  bool operator==(const sSceneLists&) const = default;
};

// A malformed file ends Load with its message; Read refuses it with the same
// text and leaves a scene that already holds records exactly as it was.
void ExpectRefused(const std::string& path, const std::string& message)
{
  // The show's own load names the file before the reader's text.
  EXPECT_EXIT({ sScene s; s.Load(path.c_str()); }, ExitedWithCode(1), Quote(path + ": " + message));
  // The ids 7 and 9 do not occur in the files that FillScene makes, so a refusal cannot come from
  // a clash with these records. Each list holds one record, so a change to any of the four would
  // be noticed.
  sScene scene;
  scene.AddTexture(NewTexture(7, "held", 2));
  scene.AddModel(NewModel(9, 3));
  scene.AddMarker(NewMarker(0, 1000));
  scene.AddEvent(NewEvent(EVENT_START_SPLINE, 0, 1, 500));
  const sSceneLists before(scene);
  std::ifstream file(path, std::ios::binary);
  std::vector<u8> bytes((std::istreambuf_iterator<char>(file)), {});
  char reason[256] = "";
  EXPECT_FALSE(scene.Read(bytes.data(), i32(bytes.size()), reason, sizeof reason));
  EXPECT_EQ(reason, message);
  EXPECT_TRUE(sSceneLists(scene) == before);
}

TEST_F(SC3DTest, MalformedFilesAreRefused)
{
  // Yields a function that finds an offset later, because the section list does not exist yet when
  // the table is built. The captures are copies, since the returned function outlives this call.
  auto at = [](const char* section, size_t offset) {
    return [=](const std::vector<sSC3DSection>& s) { return Section(s, section).begin + offset; };
  };
  auto word = [](std::function<size_t(const std::vector<sSC3DSection>&)> where, u32 value) {
    return [=](std::vector<u8>& b, const std::vector<sSC3DSection>& s) { PutWord(b, where(s), value); };
  };
  // Each case spoils one good file. Several counts are picked so that a 32-bit size would wrap:
  // 0x08000000 events of 32 bytes come to 2^32, which is 0 and would seem to fit. A face takes 44
  // bytes with its count at 4 and its indices from 8, so offset 16 is the third corner and 44 + 20
  // the fourth corner of the second face.
  const std::vector<Refusal> cases = {
    {"magic", word(at("header", 0), 0x44334354), kWrongFormat},
    {"version 0", word(at("header", 4), 0), kWrongFormat},
    {"version 4", word(at("header", 4), 4), kWrongFormat},
    {"reserved word at 40", word(at("header", 40), 1), kWrongFormat},
    {"reserved word at 60", word(at("header", 60), 0x80000000), kWrongFormat},
    {"shorter than a version", [](std::vector<u8>& b, auto&) { b.resize(7); }, kWrongFormat},
    {"huge texture count", word(at("header", 8), 0xffffffff), kCorrupted},
    {"huge model count", word(at("header", 12), 0x7fffffff), kCorrupted},
    {"huge marker count", word(at("header", 16), 0x04000000), kCorrupted},
    {"huge 16-byte skip", word(at("header", 20), 0xffffffff), kCorrupted},
    {"huge 4-byte skip", word(at("header", 24), 0x40000000), kCorrupted},
    {"huge event count", word(at("header", 28), 0x08000000), kCorrupted},
    {"huge frame count", word(at("model 0 header", 84), 0x7fffffff), kCorrupted},
    {"negative frame count", word(at("model 0 header", 84), 0x80000000), kCorrupted},
    {"huge vertex count", word(at("model 0 header", 88), 0x10000000), kCorrupted},
    {"vertices x frames overflow 32 bits", [=](std::vector<u8>& b, const std::vector<sSC3DSection>& s) {
       // 0x10000 times 0x10000 is 2^32, which becomes 0 in 32 bits. A reader that multiplied in 32
       // bits would take the model as empty and accept it.
       PutWord(b, Section(s, "model 0 header").begin + 84, 0x10000);
       PutWord(b, Section(s, "model 0 header").begin + 88, 0x10000);
     }, kCorrupted},
    {"huge face count", word(at("model 0 header", 92), 0x7fffffff), kCorrupted},
    {"face of 2 corners", word(at("model 0 faces", 4), 2), kCorrupted},
    {"face of 5 corners", word(at("model 0 faces", 4), 5), kCorrupted},
    {"negative index", word(at("model 0 faces", 8), 0xffffffff), kCorrupted},
    {"index past the vertices", word(at("model 0 faces", 16), 4), kCorrupted},
    {"quad's fourth index past the vertices", word(at("model 0 faces", 44 + 20), 4), kCorrupted},
    {"trailer", word(at("trailer", 0), 0x64336374), kCorrupted},
    {"a word after the trailer", [](std::vector<u8>& b, auto&) { b.insert(b.end(), 4, 0); },
     Assertion(1146)},
    {"two frames of no vertices", [=](std::vector<u8>& b, const std::vector<sSC3DSection>& s) {
       // The face count is cleared too, because the faces' indices would otherwise lie past zero
       // vertices and the file would be refused for that before reaching this assertion.
       PutWord(b, Section(s, "model 0 header").begin + 84, 2);
       PutWord(b, Section(s, "model 0 header").begin + 88, 0);
       PutWord(b, Section(s, "model 0 header").begin + 92, 0);
     }, Assertion(216)},
  };
  sScene source;
  FillScene(source);
  std::vector<sSC3DSection> sections;
  const std::vector<u8> good = sWriteSC3D(source, sSC3DLayout(), &sections);
  for (const Refusal& r : cases) {
    SCOPED_TRACE(r.what);
    // A new copy for each case, as some changes resize the buffer and none is undone.
    std::vector<u8> bytes = good;
    r.change(bytes, sections);
    ExpectRefused(WriteBytes("bad.3d", bytes), r.message);
  }
}

// A field that playback indexes a table with must lie in that table, or the
// file is refused at load, naming the event and the field; a field whose
// every value has a meaning is taken, whatever the tool's fields or the
// data-set builder write into it. Each event below is the file's second
// record, after one that is always taken.
TEST_F(SC3DTest, EventFieldsOutsideTheTablesPlaybackIndexesAreRefused)
{
  struct Case {
    const char* what;
    // The frame field has a different meaning for each kind of event: a target for a start spline,
    // an object for a focus or line event, an amount for a fade.
    i32 kind, track, nr, frame;
    std::string reason;   // empty: taken
    const char* why;
  };
  // Events are numbered from 0 in the message, so the second record is event 1. The tested event
  // is given time 100, behind the valid one at 0, to hold that place.
  const std::string event = "sScene::Load() event 1: ";
  const char* const tracks = "the track indexes the scene's 16 tracks, and the tool's track field takes 0-15";
  const char* const targets = "a start spline's target indexes the best-start table of 256 (the tool writes 0-255)";
  const char* const objects = "focus and line objects index the engine's 1,024 objects (the tool writes 0-255)";
  const char* const anyNr = "an animation event of another nr than 0-15 sets no parameter (the tool writes 0-255)";
  const char* const unused = "playback indexes nothing with it";
  const Case cases[] = {
    {"track 16", EVENT_START_SPLINE, 16, 1, 0, event + "track 16 is outside 0-15", tracks},
    {"track -1", EVENT_STOP, -1, 0, 0, event + "track -1 is outside 0-15", tracks},
    {"track 16 of an unused kind", EVENT_UNUSED, 16, 0, 0, event + "track 16 is outside 0-15", tracks},
    {"track 15", EVENT_STOP, 15, 0, 0, "", tracks},
    {"start-spline target 256", EVENT_START_SPLINE, 2, 1, 256, event + "start-spline target 256 is outside 0-255",
     targets},
    {"start-spline target -1", EVENT_START_SPLINE, 2, 1, -1, event + "start-spline target -1 is outside 0-255",
     targets},
    {"start-spline target 255", EVENT_START_SPLINE, 2, 1, 255, "", targets},
    {"focus object 1024", EVENT_SET_FOCUS, 3, 0, 1024, event + "focus object 1024 is outside 0-1023", objects},
    {"focus object -1", EVENT_SET_FOCUS, 3, 0, -1, event + "focus object -1 is outside 0-1023", objects},
    {"focus object 1023", EVENT_SET_FOCUS, 3, 0, 1023, "", objects},
    {"line object 1024", EVENT_SPECIAL_FX, 4, FX_LINES, 1024, event + "line object 1024 is outside 0-1023", objects},
    {"line object -5", EVENT_SPECIAL_FX, 4, FX_LINES, -5, event + "line object -5 is outside 0-1023", objects},
    {"line object 1023", EVENT_SPECIAL_FX, 4, FX_LINES, 1023, "", objects},
    {"animation parameter 15 attenuated by 999", EVENT_ANIMATION, 5, 15, 999, "", anyNr},
    {"animation nr 16", EVENT_ANIMATION, 5, 16, 0, "", anyNr},
    {"animation nr 255", EVENT_ANIMATION, 5, 255, 0, "", anyNr},
    {"animation nr -1", EVENT_ANIMATION, 5, -1, 0, "", anyNr},
    {"fade attenuated by 5000", EVENT_SPECIAL_FX, 4, FX_FADE, 5000, "", unused},
    {"post effect 300", EVENT_SPECIAL_FX, 4, 300, -7, "", "an unknown post effect is no effect"},
    {"fade spline of target 300 (only the camera fades)", EVENT_FADE_SPLINE, 6, 1, 300, "", unused},
    {"change nr to 9999", EVENT_CHANGE_NR, 0, 9999, 0, "", "the track's kind decides; the director guards it"},
    {"kind 99", 99, 7, 0, -1, "", "a kind outside the table does nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.why);
    sScene source;
    // Two markers give spline 1 something to play, so the accepted start-spline events run on a
    // real path.
    source.AddMarker(NewMarker(1, 0));
    source.AddMarker(NewMarker(1, 500, 0x10000));
    source.AddEvent(NewEvent(EVENT_START_SPLINE, 0, 1, 0));
    source.AddEvent(NewEvent(c.kind, c.track, c.nr, 100, 1000, FUNC_TRIANGLE, c.frame));
    std::string path = WriteBytes("event.3d", sWriteSC3D(source, sSC3DLayout()));
    if (!c.reason.empty()) {
      ExpectRefused(path, c.reason);
      continue;
    }
    // Taken: the scene plays over its whole length, forward and again from 0.
    sScene loaded;
    loaded.Load(path.c_str());
    ASSERT_EQ(loaded.eventCount, 2u);
    // The second pass starts by jumping from 1200 back to 0, so the events are also played after a
    // rewind.
    for (i32 pass = 0; pass < 2; pass++)
      for (i32 t = 0; t <= 1200; t += 10)
        loaded.SetTime(t, true);
  }
}

// A file the system saved comes back byte for byte from a Save of what was
// loaded, however often it is loaded, played and saved again: equal times
// keep their order in the list, and the keys' words stay as read (a key's
// word at offset 56 is not a flag of the key collection).
TEST_F(SC3DTest, SaveOfALoadedSceneWritesItsFileOverRounds)
{
  sScene source;
  FillScene(source);
  for (i32 track : {5, 6, 7})
    source.AddEvent(NewEvent(EVENT_START_SPLINE, track, 1, 0, 800));   // three at 0 with the file's own
  source.AddEvent(NewEvent(EVENT_SPECIAL_FX, 8, FX_FADE, 250, 500));   // two at 250 with the stop
  source.markers[1]->taken = 1;   // a word a reader of the file might have set
  // Remembers the order of the events by their tracks. Tracks 5, 6 and 7 share time 0, so a load
  // that reversed equal times would give 7, 6, 5.
  const std::vector<u32> order = [&] {
    std::vector<u32> tracks;
    for (u32 i = 0; i < source.eventCount; i++)
      tracks.push_back(u32(source.events[i]->track));
    return tracks;
  }();
  ASSERT_TRUE(source.Save(Path("round0.3d").c_str()));
  const std::vector<u8> bytes = ReadBytes("round0.3d");
  for (i32 round = 1; round <= 3; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    sScene loaded;
    // Loads what the previous round saved, while the result is compared with the first file. A
    // small change per round would therefore add up instead of being hidden.
    loaded.Load(Path("round" + std::to_string(round - 1) + ".3d").c_str());
    ExpectSameTimeline(source, loaded);
    std::vector<u32> tracks;
    for (u32 i = 0; i < loaded.eventCount; i++)
      tracks.push_back(u32(loaded.events[i]->track));
    EXPECT_EQ(tracks, order);
    // Played as the tool plays it: every spline's keys collected, then the
    // whole timeline with its events firing.
    sMarker* keys[SPLINE_MAX_KEYS];
    // The collected keys are not used; the calls are made for what they might leave behind in the
    // markers, which the save below would then write out.
    for (i32 s = 0; s < 256; s++)
      loaded.GetMarkers(s, SPLINE_MAX_KEYS, keys);
    for (i32 t = 0; t <= 4000; t += 50)
      loaded.SetTime(t, true);
    ASSERT_TRUE(loaded.Save(Path("round" + std::to_string(round) + ".3d").c_str()));
    EXPECT_EQ(ReadBytes("round" + std::to_string(round) + ".3d"), bytes);
  }
}

TEST_F(SC3DTest, VersionTwoChecksItsReservedWords)
{
  sScene source;
  FillScene(source);
  sSC3DLayout layout;
  layout.version = 2;
  // The reserved words start at header offset 32, so entry 2 lies at 32 + 2 * 4 = 40.
  layout.reserved[2] = 1;   // header offset 40
  ASSERT_TRUE(sWriteSC3DFile(Path("r.3d").c_str(), source, layout));
  ExpectRefused(Path("r.3d"), kWrongFormat);
}

// A file cut at any section boundary, or inside any record, is refused
// before anything past its end is read.
TEST_F(SC3DTest, TruncatedFilesAreRefused)
{
  sScene source;
  FillScene(source);
  for (i32 version : {1, 2, 3}) {
    sSC3DLayout layout;
    layout.version = version;
    layout.skipped16 = version > 1 ? 2 : 0;
    layout.skipped4 = version > 1 ? 3 : 0;
    std::vector<sSC3DSection> sections;
    const std::vector<u8> good = sWriteSC3D(source, layout, &sections);
    std::vector<size_t> cuts;
    for (const sSC3DSection& s : sections) {
      cuts.push_back(s.begin);
      // Cutting four bytes before the end lands inside the last record. A section of four bytes or
      // fewer is left out, since that cut would fall on its start, which is already listed, or
      // before it.
      if (s.end > s.begin + 4)
        cuts.push_back(s.end - 4);
    }
    for (size_t cut : cuts) {
      SCOPED_TRACE("version " + std::to_string(version) + ", cut at " + std::to_string(cut));
      if (cut == 0)
        continue;   // an empty file: no version to tell
      std::vector<u8> bytes(good.begin(), good.begin() + cut);
      // The first 8 bytes hold the magic and the version. A shorter file is refused for its
      // format, a longer one for its missing data.
      ExpectRefused(WriteBytes("cut.3d", bytes), cut < 8 ? kWrongFormat : kCorrupted);
    }
  }
}

TEST_F(SC3DTest, DuplicatesAcrossLoadsAreRefused)
{
  sScene source;
  FillScene(source);
  ASSERT_TRUE(source.Save(Path("d.3d").c_str()));
  std::string path = Path("d.3d");
  // Textures equal to present ones are dropped; the first model then clashes.
  EXPECT_EXIT({ sScene s; s.Load(path.c_str()); s.Load(path.c_str()); }, ExitedWithCode(1),
              Quote("sScene::Load() model not unique"));
  EXPECT_EXIT({
                sScene s;
                s.AddTexture(NewTexture(101, "sky2", 1));
                s.Load(path.c_str());
              },
              ExitedWithCode(1), Quote("sScene::Load() texture not unique"));
  // Read refuses the same files whole: what the scene holds stays as it was.
  const std::vector<u8> bytes = ReadBytes("d.3d");
  char reason[256] = "";
  // After one load, reading the same file again finds equal textures, which are passed over, and
  // then stops at the first model, whose id is taken.
  sScene held;
  held.Load(path.c_str());
  const sSceneLists before(held);
  EXPECT_FALSE(held.Read(bytes.data(), i32(bytes.size()), reason, sizeof reason));
  EXPECT_STREQ(reason, "sScene::Load() model not unique");
  EXPECT_TRUE(sSceneLists(held) == before);
  // The clash may come after records that would have been new.
  sScene other;
  // Id 2 belongs to the file's second model, so both textures and model 1 have been found
  // acceptable before the clash. The counts below show that none of them was added.
  other.AddModel(NewPlainModel(2));
  EXPECT_FALSE(other.Read(bytes.data(), i32(bytes.size()), reason, sizeof reason));
  EXPECT_STREQ(reason, "sScene::Load() model not unique");
  EXPECT_EQ(other.modelCount, 1u);
  EXPECT_EQ(other.textureCount + other.markerCount + other.eventCount, 0u);
  sScene textured;
  textured.AddTexture(NewTexture(101, "sky2", 1));
  EXPECT_FALSE(textured.Read(bytes.data(), i32(bytes.size()), reason, sizeof reason));
  EXPECT_STREQ(reason, "sScene::Load() texture not unique");
  EXPECT_EQ(textured.textureCount, 1u);
}

// A good file read into a scene that holds records ends as Load leaves it:
// the same records in the same list order, equal times included.
TEST_F(SC3DTest, ReadAddsWhatLoadAdds)
{
  sScene source;
  FillScene(source);
  source.AddEvent(NewEvent(EVENT_STOP, 5, 0, 500));   // three of one time
  source.AddEvent(NewEvent(EVENT_STOP, 6, 0, 500));
  ASSERT_TRUE(source.Save(Path("g.3d").c_str()));
  const std::vector<u8> bytes = ReadBytes("g.3d");
  // Run once per scene, so that both start with equal contents but hold records of their own.
  auto prefilled = [](sScene& s) {
    s.AddTexture(NewTexture(100, "rock", 5));   // equal to the file's: dropped
    s.AddModel(NewModel(9, 3));
    s.AddMarker(NewMarker(1, 50));
    s.AddEvent(NewEvent(EVENT_STOP, 7, 0, 500));
    s.AddEvent(NewEvent(EVENT_STOP, 8, 0, 200));
  };
  sScene loaded, read;
  prefilled(loaded);
  prefilled(read);
  loaded.Load(Path("g.3d").c_str());
  char reason[256] = "";
  ASSERT_TRUE(read.Read(bytes.data(), i32(bytes.size()), reason, sizeof reason)) << reason;
  ExpectSameTextures(loaded, read);
  // The model that was there plus two from the file.
  ASSERT_EQ(read.modelCount, 3u);
  for (u32 i = 0; i < 3; i++)
    ExpectSameModel(*loaded.models[i], *read.models[i], true);
  ExpectSameTimeline(loaded, read);
  // Five events from the file and two that were there: the file's fade at 200, then track 8, the
  // stop at 250, and the four of time 500.
  ASSERT_EQ(read.eventCount, 7u);
  EXPECT_EQ(read.events[1]->track, 8);   // 200, after the file's event of that time
  EXPECT_EQ(read.events[read.eventCount - 1]->track, 7);   // the present one of time 500 last
}

// The show's own load ends the program naming the file it opened, the
// reader's own text after the name: missing, unreadable or malformed.
TEST_F(SC3DTest, FatalsNameTheFile)
{
  sScene source;
  FillScene(source);
  std::vector<u8> good = sWriteSC3D(source, sSC3DLayout());
  // 200 bytes reach past the 64-byte header but end within the records, so the format is accepted
  // and the missing data is what ends the load.
  std::vector<u8> cut(good.begin(), good.begin() + 200), version = good, trailing = good;
  PutWord(version, 4, 7);
  trailing.insert(trailing.end(), 4, 0);
  // A directory is a path that exists but cannot be read as a file. It is expected to end in the
  // same assertion as a missing one.
  std::filesystem::create_directories(dir_ / "folder.3d");
  struct Case {
    std::string path;
    std::string text;
  } cases[] = {
    {Path("missing.3d"), Assertion(918)},
    {Path("folder.3d"), Assertion(918)},
    {WriteBytes("cut.3d", cut), kCorrupted},
    {WriteBytes("version.3d", version), kWrongFormat},
    {WriteBytes("trailing.3d", trailing), Assertion(1146)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The load ends the process, so it runs in a child process of its own and the loop can go on
    // with the next case.
    EXPECT_EXIT({ sScene s; s.Load(c.path.c_str()); }, ExitedWithCode(1),
                FatalText(c.path + ": " + c.text));
  }
}

}  // namespace
