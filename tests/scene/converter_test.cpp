// The scene-to-model-data converter: its chains pass the engine's validation
// and decode back to the scene; materials, references, instances, morph
// frames, lines, the capacity and the refused models.
#include "convert_check.h"
#include "scene_helpers.h"

#include <memory>
#include <string>

namespace {

using ::testing::ExitedWithCode;

std::string ConvAssert(int line)
{
  return Quote("Assertion in line " + std::to_string(line) + ", file conv3d");
}

void SetVertex(sSceneModel* m, i32 i, i32 x, i32 y, i32 z, i32 frame = 0)
{
  sSceneVertex& v = m->vertices[i64(frame) * m->vertexCapacity + i];
  v.x = x << 16;
  v.y = y << 16;
  v.z = z << 16;
}

// A cube of 8 default vertices at +-100 units and 6 untextured quads.
sSceneModel* NewCube(i32 id)
{
  sSceneModel* m = NewModel(id, 8);
  for (i32 i = 0; i < 8; i++)
    SetVertex(m, i, i & 1 ? 100 : -100, i & 2 ? 100 : -100, i & 4 ? 100 : -100);
  static const i32 kQuads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  m->SetFaceCount(6);
  for (i32 f = 0; f < 6; f++)
    SetFace(m->faces[f], 4, kQuads[f][0], kQuads[f][1], kQuads[f][2], kQuads[f][3]);
  return m;
}

// count quads in a row sharing their side vertices: 2 x (count + 1) vertices.
sSceneModel* NewStrip(i32 id, i32 count)
{
  sSceneModel* m = NewModel(id, 2 * (count + 1));
  for (i32 i = 0; i <= count; i++) {
    SetVertex(m, 2 * i, 10 * i, 0, 0);
    SetVertex(m, 2 * i + 1, 10 * i, 10, 0);
    for (i32 k = 0; k < 2; k++) {
      sSceneVertex& v = m->vertices[2 * i + k];
      v.u = i * 0x4000;
      v.v = k * 0x10000;
      v.r = u8(20 * i);
      v.g = u8(100 + k);
      v.b = 7;
    }
  }
  m->SetFaceCount(count);
  for (i32 i = 0; i < count; i++)
    SetFace(m->faces[i], 4, 2 * i, 2 * i + 2, 2 * i + 3, 2 * i + 1);
  return m;
}

class ConverterTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { sInitMath(); }
  void SetUp() override
  {
    sResetLog();
    gModelCount = 0;
  }
};

TEST_F(ConverterTest, CubeOfOneUntexturedMaterial)
{
  sScene scene;
  sSceneModel* cube = NewCube(1);
  cube->firstObject = 5;
  cube->objectCount = 3;
  scene.AddModel(cube);
  std::vector<u32> chain = ConvertScene(scene);
  std::vector<sModelData*> blocks = RegisterChain(chain);
  ASSERT_EQ(blocks.size(), 1u);
  sModelData* b = blocks[0];
  EXPECT_EQ(b->size, u32(chain.size() * 4) | BLOCK_LAST);
  EXPECT_EQ(b->vertexStream, 32u);
  EXPECT_EQ(b->morphFrames, 0u);

  sModelCounts counts;
  ASSERT_EQ(sCheckModelData(b, chain.size() * 4, &counts), nullptr);
  EXPECT_EQ(counts.vertices, 8);
  EXPECT_EQ(counts.groups, 1);
  EXPECT_EQ(counts.triangles, 12);
  EXPECT_EQ(counts.textureRefs, 2);
  EXPECT_EQ(counts.instances, 3);
  EXPECT_EQ(counts.lines, 18);  // 12 sides and 6 diagonals

  std::vector<u32> flags = StreamFlags(b);
  ASSERT_EQ(flags.size(), 9u);
  EXPECT_EQ(flags[0], u32(VF_POSITION | VF_SPHERE));
  EXPECT_EQ(flags[1], 0x50007u);  // all fields but the uv of an untextured material
  for (size_t i = 1; i < flags.size(); i++)
    EXPECT_EQ(flags[i] & VF_UV, 0u) << i;
  EXPECT_EQ(flags[8] & 0x80080000u, 0x80080000u);
  const u32* sphere = reinterpret_cast<const u32*>(b->Section(b->vertexStream)) + 1;
  EXPECT_EQ(sphere[0], 0u);                       // centre (0, 0) ...
  EXPECT_EQ(sphere[1], 0u);                       // ... and z 0
  EXPECT_EQ(sphere[2], u32(std::sqrt(3.0 * 100 * 100)));

  const sFaceGroup* g = reinterpret_cast<const sFaceGroup*>(b->Section(b->faceGroups));
  EXPECT_EQ(g->flags, 0x4011 | GROUP_LAST);       // face flags 0: the default material
  EXPECT_EQ(g->textureSlot, 0);
  EXPECT_EQ(g->texture2Slot, 1);
  const u32* refs = reinterpret_cast<const u32*>(b->Section(b->textureRefs));
  EXPECT_EQ(refs[0], 1u);
  EXPECT_EQ(refs[1], NO_TEXTURE);
  EXPECT_EQ(refs[3], 1u | REF_LAST);
  const u32* inst = reinterpret_cast<const u32*>(b->Section(b->instances));
  EXPECT_EQ(inst[0], 0x30005u);
  EXPECT_EQ(inst[1], 1u);
  EXPECT_EQ(inst[4], 0x30007u | INSTANCE_LAST);

  ExpectRoundTrip(*cube, b);
  ExpectUniqueEdges(*cube, b);
}

TEST_F(ConverterTest, SharedVertexStripKeepsOneVertexPerCornerAndOmitsUnchangedFields)
{
  sScene scene;
  sSceneModel* strip = NewStrip(1, 4);
  for (i32 i = 0; i < 4; i++)
    strip->faces[i].texture = 7;
  scene.AddModel(strip);
  std::vector<u32> chain = ConvertScene(scene);
  sModelData* b = RegisterChain(chain)[0];
  sModelCounts counts;
  ASSERT_EQ(sCheckModelData(b, chain.size() * 4, &counts), nullptr);
  EXPECT_EQ(counts.vertices, 10);
  EXPECT_EQ(counts.triangles, 8);
  EXPECT_EQ(counts.lines, 4 * 5 - 3);
  // Every vertex differs in position, colour and uv from the one before;
  // the normals (all 0) and the blue byte never change.
  std::vector<u32> flags = StreamFlags(b);
  EXPECT_EQ(flags[1] & 0xF, 0xFu);
  for (size_t i = 2; i < flags.size(); i++)
    EXPECT_EQ(flags[i] & 0xF, u32(VF_POSITION | VF_COLOUR | VF_UV)) << i;
  ExpectRoundTrip(*strip, b);
  ExpectUniqueEdges(*strip, b);
}

TEST_F(ConverterTest, SharedVertexOfTwoTexturesBecomesTwoNeighbours)
{
  sScene scene;
  sSceneModel* strip = NewStrip(1, 2);
  strip->faces[0].texture = 7;
  strip->faces[1].texture = 8;
  scene.AddModel(strip);
  std::vector<u32> chain = ConvertScene(scene);
  sModelData* b = RegisterChain(chain)[0];
  std::vector<sDecoded> decoded = DecodeBlock(b);
  // Vertices 2 and 3 (the shared side) come once per texture.
  ASSERT_EQ(decoded.size(), 8u);
  std::vector<u32> flags = StreamFlags(b);
  int repeats = 0;
  for (size_t i = 1; i < decoded.size(); i++)
    if (decoded[i].x == decoded[i - 1].x && decoded[i].y == decoded[i - 1].y && decoded[i].z == decoded[i - 1].z) {
      repeats++;
      EXPECT_EQ(flags[i + 1] & VF_POSITION, 0u) << "entry " << i;
      EXPECT_NE(decoded[i].uv[0] >> 24, decoded[i - 1].uv[0] >> 24);
    }
  EXPECT_EQ(repeats, 2);
  ExpectRoundTrip(*strip, b);
  ExpectUniqueEdges(*strip, b);
}

TEST_F(ConverterTest, TwoMaterialsGetTheirGroupsSlotsAndTextureAttributes)
{
  sScene scene;
  sSceneTexture* t = new sSceneTexture;
  t->id = 40;
  t->colorKey = 3;
  t->kind = 0x15;
  t->addressing = 0x28;
  t->priority = 0x1F;
  scene.AddTexture(t);
  sSceneModel* m = NewStrip(1, 3);
  m->faces[0].texture = 40;
  m->faces[0].flags = 0x4053;
  m->faces[1].texture = 41;          // not in the scene
  m->faces[1].texture2 = 40;
  m->faces[2].texture = 40;
  m->faces[2].flags = 0x4053;
  scene.AddModel(m);
  std::vector<u32> chain = ConvertScene(scene);
  sModelData* b = RegisterChain(chain)[0];

  sFaceGroup* g = reinterpret_cast<sFaceGroup*>(b->Section(b->faceGroups));
  EXPECT_EQ(g->flags, 0x4053);
  EXPECT_EQ(g->textureSlot, 0);
  EXPECT_EQ(g->texture2Slot, 1);
  EXPECT_EQ(g->triangleCount, 4);
  sFaceGroup* g2 = g->Next();
  EXPECT_EQ(g2->flags, 0x4011 | GROUP_LAST);
  EXPECT_EQ(g2->textureSlot, 2);
  EXPECT_EQ(g2->texture2Slot, 3);
  EXPECT_EQ(g2->triangleCount, 2);

  const u32* refs = reinterpret_cast<const u32*>(b->Section(b->textureRefs));
  const u32 attributes = 1u << 16 | 5u << 8 | 8u << 4 | 0xFu;
  const u32 expected[4][2] = {{attributes, 40}, {1, NO_TEXTURE}, {1, 41}, {attributes | REF_LAST, 40}};
  for (int r = 0; r < 4; r++) {
    EXPECT_EQ(refs[3 * r], expected[r][0]) << r;
    EXPECT_EQ(refs[3 * r + 1], expected[r][1]) << r;
    EXPECT_EQ(refs[3 * r + 2], 0u) << r;
  }
  ExpectRoundTrip(*m, b);
  ExpectUniqueEdges(*m, b);
}

// A grid whose faces take three textures in turn: material seams in every
// direction, where one position has several vertices. The neighbour step
// keeps them side by side, so an edge's ends keep their order and the edge
// is found again.
TEST_F(ConverterTest, EdgesAtMaterialSeamsComeOnce)
{
  sScene scene;
  const i32 side = 6;
  sSceneModel* m = NewModel(1, side * side);
  for (i32 r = 0; r < side; r++)
    for (i32 c = 0; c < side; c++)
      SetVertex(m, r * side + c, 10 * c, 3 * ((r * c) % 5), 10 * r);
  m->SetFaceCount((side - 1) * (side - 1));
  for (i32 r = 0; r + 1 < side; r++)
    for (i32 c = 0; c + 1 < side; c++) {
      sSceneFace& f = m->faces[r * (side - 1) + c];
      i32 p = r * side + c;
      SetFace(f, 4, p, p + side, p + side + 1, p + 1);
      f.texture = (r * 7 + c * 3) % 3;
    }
  scene.AddModel(m);
  std::vector<u32> chain = ConvertScene(scene);
  sModelData* b = RegisterChain(chain)[0];
  ExpectRoundTrip(*m, b);
  ExpectUniqueEdges(*m, b);
}

TEST_F(ConverterTest, SingleFrameModelHasNoMorphFrames)
{
  sScene scene;
  sSceneModel* cube = NewCube(1);
  scene.AddModel(cube);
  std::vector<u32> chain = ConvertScene(scene);
  sModelData* b = RegisterChain(chain)[0];
  EXPECT_EQ(b->morphFrames, 0u);
  for (u32 f : StreamFlags(b))
    EXPECT_EQ(f & VF_MORPH, 0u);
}

// Three frames: the top of the cube moves up, the bottom stays.
sSceneModel* NewMorphingCube(i32 id, i32 frames)
{
  sSceneModel* m = NewCube(id);
  m->SetVertexCount(8, frames);
  for (i32 f = 1; f < frames; f++)
    for (i32 i = 0; i < 8; i++) {
      m->vertices[f * m->vertexCapacity + i] = m->vertices[i];
      if (i & 2)
        m->vertices[f * m->vertexCapacity + i].y += (f * 30) << 16;
    }
  return m;
}

TEST_F(ConverterTest, MorphingModelDecodesEveryFrame)
{
  sScene scene;
  sSceneModel* m = NewMorphingCube(1, 3);
  scene.AddModel(m);
  std::vector<u32> chain = ConvertScene(scene);
  sModelData* b = RegisterChain(chain)[0];
  ASSERT_NE(b->morphFrames, 0u);
  const sMorphFrames* mf = reinterpret_cast<const sMorphFrames*>(b->Section(b->morphFrames));
  EXPECT_EQ(mf->flagsOr, 1u);
  EXPECT_EQ(mf->frameCount, 3u);
  EXPECT_EQ(mf->frameBytes, 8u * 4);
  EXPECT_EQ(mf->KeyTimes()[0], 0u);
  EXPECT_EQ(mf->KeyTimes()[1], 1000u);
  EXPECT_EQ(mf->KeyTimes()[2], 2000u);
  int morphing = 0;
  for (u32 f : StreamFlags(b))
    if (f & VF_MORPH) {
      morphing++;
      EXPECT_EQ(f & VF_POSITION, 0u);
    }
  EXPECT_EQ(morphing, 4);
  // The sphere: the box of all frames (y up to 160), the radius of frame 0.
  const u32* sphere = reinterpret_cast<const u32*>(b->Section(b->vertexStream)) + 1;
  EXPECT_EQ(sphere[0], u32(30) << 16);
  EXPECT_EQ(sphere[2], u32(std::sqrt(100.0 * 100 + 130.0 * 130 + 100.0 * 100)));
  ExpectRoundTrip(*m, b);
}

// A still vertex right after a moving one at the same frame-0 position
// carries its own position: the reader holds the blended one.
TEST_F(ConverterTest, StillVertexAfterMorphingOneAtTheSamePlaceKeepsItsPosition)
{
  sScene scene;
  sSceneModel* m = NewModel(1, 6, 2);
  for (i32 f = 0; f < 2; f++) {
    SetVertex(m, 0, 0, 0, 0, f);
    SetVertex(m, 1, 10, 0, 0, f);
    SetVertex(m, 2, 0, 10, 0, f);
    SetVertex(m, 3, 0, 0, f * 50, f);   // moves; at vertex 0's place in frame 0
    SetVertex(m, 4, 10, 0, 0, f);
    SetVertex(m, 5, 0, 10, 0, f);
  }
  m->vertices[4].r = m->vertices[m->vertexCapacity + 4].r = 1;   // apart from vertex 1
  m->vertices[5].r = m->vertices[m->vertexCapacity + 5].r = 1;
  m->SetFaceCount(2);
  SetFace(m->faces[0], 3, 3, 4, 5);
  SetFace(m->faces[1], 3, 0, 1, 2);
  scene.AddModel(m);
  std::vector<u32> chain = ConvertScene(scene);
  sModelData* b = RegisterChain(chain)[0];
  ExpectRoundTrip(*m, b);
}

TEST_F(ConverterTest, TwoModelChain)
{
  sScene scene;
  sSceneModel* a = NewCube(1);
  sSceneModel* c = NewStrip(2, 3);
  c->firstObject = 9;
  c->zBias = 0x13;
  c->flags = 0x20;
  scene.AddModel(a);
  scene.AddModel(c);
  std::vector<u32> chain = ConvertScene(scene);
  std::vector<sModelData*> blocks = RegisterChain(chain);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_FALSE(blocks[0]->IsLast());
  EXPECT_TRUE(blocks[1]->IsLast());
  u32 first = blocks[0]->size & BLOCK_SIZE_MASK;
  EXPECT_EQ(reinterpret_cast<u8*>(blocks[1]) - reinterpret_cast<u8*>(blocks[0]), first);
  EXPECT_EQ(first + (blocks[1]->size & BLOCK_SIZE_MASK), chain.size() * 4);
  EXPECT_EQ(blocks[0]->extraFlags, 0u);
  EXPECT_EQ(blocks[1]->extraFlags, 0x23u);
  ExpectRoundTrip(*a, blocks[0]);
  ExpectRoundTrip(*c, blocks[1]);
  // Converting again with the same converter gives the same chain.
  sWDEConverter converter;
  converter.Create(&scene, 0x10000);
  std::vector<u32> once(converter.output, converter.output + converter.used);
  converter.Create(&scene, 16);
  EXPECT_EQ(std::vector<u32>(converter.output, converter.output + converter.used), once);
  EXPECT_EQ(once, chain);
}

TEST_F(ConverterTest, EdgeCasesOfTheFormat)
{
  sScene scene;
  // objectCount 0: still one instance. All vertices at one point: radius 0.
  sSceneModel* point = NewModel(1, 3);
  for (i32 i = 0; i < 3; i++)
    SetVertex(point, i, 4, 6, 8);
  point->vertices[1].a = 9;        // alpha alone differs: no colour word
  point->vertices[2].u = 0x8000;   // untextured: the uv is not written either
  point->SetFaceCount(1);
  SetFace(point->faces[0], 3, 0, 1, 2);
  point->firstObject = 12;
  scene.AddModel(point);
  std::vector<u32> chain = ConvertScene(scene);
  sModelData* b = RegisterChain(chain)[0];
  const u32* stream = reinterpret_cast<const u32*>(b->Section(b->vertexStream));
  EXPECT_EQ(stream[1], 6u << 16 | 4u);
  EXPECT_EQ(stream[2], 8u);
  EXPECT_EQ(stream[3], 0u);
  std::vector<u32> flags = StreamFlags(b);
  ASSERT_EQ(flags.size(), 4u);    // the sphere, then one vertex per distinct record
  EXPECT_EQ(flags[2] & 0xF, 0u);
  EXPECT_EQ(flags[3] & 0xF, 0u);
  const u32* inst = reinterpret_cast<const u32*>(b->Section(b->instances));
  EXPECT_EQ(inst[0], 0x3000Cu | INSTANCE_LAST);
  EXPECT_EQ(inst[1], 1u);
}

TEST_F(ConverterTest, NormalsAndEnvironmentMapping)
{
  sScene scene;
  sSceneModel* m = NewModel(1, 3);
  SetVertex(m, 1, 10, 0, 0);
  SetVertex(m, 2, 0, 10, 0);
  m->vertices[0].nx = 0x10000;     // 1.0 -> 64
  m->vertices[0].ny = -0x30000;    // -3.0 -> limited to -128
  m->vertices[0].nz = 0x7FFFFFFF;  // -> 127
  m->SetFaceCount(1);
  SetFace(m->faces[0], 3, 0, 1, 2);
  m->faces[0].flags = 0x2A4011 | FACE_ENVMAP;
  scene.AddModel(m);
  std::vector<u32> chain = ConvertScene(scene);
  sModelData* b = RegisterChain(chain)[0];
  const u32* stream = reinterpret_cast<const u32*>(b->Section(b->vertexStream));
  EXPECT_EQ(stream[4] & (VF_NORMAL | VF_ENVMAP), u32(VF_NORMAL | VF_ENVMAP));
  EXPECT_EQ(stream[5 + 2], 0x2B7F8040u);   // face flag byte 0x2B, then z, y, x
  std::vector<u32> flags = StreamFlags(b);
  for (size_t i = 1; i < flags.size(); i++)
    EXPECT_NE(flags[i] & VF_ENVMAP, 0u) << i;
}

// --- Capacity ----------------------------------------------------------------------

// Many frames of a cube whose every vertex moves: the morph frames fill the
// output.
sScene* NewManyFrameScene(i32 frames)
{
  sScene* scene = new sScene;
  sSceneModel* m = NewMorphingCube(1, frames);
  for (i32 f = 1; f < frames; f++)
    for (i32 i = 0; i < 8; i++)
      m->vertices[f * m->vertexCapacity + i].x += f << 16;
  scene->AddModel(m);
  scene->AddModel(NewCube(2));
  return scene;
}

TEST_F(ConverterTest, ExactCapacityFitsAndRegisters)
{
  std::unique_ptr<sScene> scene(NewManyFrameScene(500));
  std::vector<u32> chain = ConvertScene(*scene, 0x400000);
  ASSERT_GT(chain.size() * 4, 500u * 64);
  std::vector<u32> exact = ConvertScene(*scene, i32(chain.size() * 4));
  EXPECT_EQ(exact, chain);
  // A size that is not a whole number of words is rounded down first.
  EXPECT_EQ(ConvertScene(*scene, i32(chain.size() * 4 + 3)), chain);
  EXPECT_EQ(RegisterChain(exact).size(), 2u);
  ExpectRoundTrip(*scene->models[0], gModels[0]);
}

TEST_F(ConverterTest, OutOfMemoryNamesTheWholeChainsSize)
{
  std::unique_ptr<sScene> scene(NewManyFrameScene(500));
  size_t needed = ConvertScene(*scene).size() * 4;
  std::string text = "sWDEConverter::Create() Out of Memory. " + std::to_string(needed) + " bytes needed";
  // Short by one word, far short (the first model does not fit), and room
  // for not even a header. The sanitizer tree stops on any write past the
  // array, so these also show that nothing is written beyond it.
  for (i32 capacity : {i32(needed - 4), 4096, 16, 0})
    EXPECT_EXIT(ConvertScene(*scene, capacity), ExitedWithCode(1), Quote(text)) << capacity;
}

// --- Refused models ----------------------------------------------------------------

TEST_F(ConverterTest, FacesThatDoNotFitTheModelAreRefusedNamingIt)
{
  struct Case {
    i32 count;
    i32 corner;     // set as the last corner
    const char* text;
  };
  const Case cases[] = {
    {2, 1, "sWDEConverter::Create() model \"rock\" (id 3): face 1 has 2 corners"},
    {5, 1, "sWDEConverter::Create() model \"rock\" (id 3): face 1 has 5 corners"},
    {-1, 1, "sWDEConverter::Create() model \"rock\" (id 3): face 1 has -1 corners"},
    {3, 8, "sWDEConverter::Create() model \"rock\" (id 3): face 1 names vertex 8 of 8"},
    {4, -2, "sWDEConverter::Create() model \"rock\" (id 3): face 1 names vertex -2 of 8"},
  };
  for (const Case& c : cases) {
    sScene scene;
    sSceneModel* m = NewCube(3);
    sStrCopy(m->name, "rock", sizeof m->name);
    m->faces[1].count = c.count;
    if (c.count >= 3 && c.count <= 4)
      m->faces[1].index[c.count - 1] = c.corner;
    scene.AddModel(m);
    EXPECT_EXIT(ConvertScene(scene), ExitedWithCode(1), Quote(c.text)) << c.text;
  }
}

TEST_F(ConverterTest, BrokenLimitsAreTheConvertersAssertions)
{
  // Frame count 0.
  {
    sScene scene;
    sSceneModel* m = NewCube(1);
    m->frameCount = 0;
    scene.AddModel(m);
    EXPECT_EXIT(ConvertScene(scene), ExitedWithCode(1), ConvAssert(264));
  }
  // 65,536 vertices and 65,536 faces.
  {
    sScene scene;
    sSceneModel* m = NewModel(1, 65536);
    scene.AddModel(m);
    EXPECT_EXIT(ConvertScene(scene), ExitedWithCode(1), ConvAssert(259));
    m->SetFaceCount(65536);
    EXPECT_EXIT(ConvertScene(scene), ExitedWithCode(1), ConvAssert(258));
  }
  // No faces, so no materials.
  {
    sScene scene;
    scene.AddModel(NewModel(1, 3));
    EXPECT_EXIT(ConvertScene(scene), ExitedWithCode(1), ConvAssert(610));
  }
  // One vertex in four materials: four output vertices, room for three.
  {
    sScene scene;
    sSceneModel* m = NewModel(1, 1);
    m->SetFaceCount(4);
    for (i32 i = 0; i < 4; i++) {
      SetFace(m->faces[i], 3, 0, 0, 0);
      m->faces[i].texture = i;
    }
    scene.AddModel(m);
    EXPECT_EXIT(ConvertScene(scene), ExitedWithCode(1), ConvAssert(140));
  }
  // 1,025 materials.
  {
    sScene scene;
    sSceneModel* m = NewModel(1, 3);
    m->SetFaceCount(1025);
    for (i32 i = 0; i < 1025; i++) {
      SetFace(m->faces[i], 3, 0, 1, 2);
      m->faces[i].texture = i;
    }
    scene.AddModel(m);
    EXPECT_EXIT(ConvertScene(scene), ExitedWithCode(1), ConvAssert(221));
  }
}

// 400 points and faces (i, j, j + 1): two new edges per face, more than the
// 65,535 the edge pool holds.
TEST_F(ConverterTest, MoreEdgesThanThePoolHoldsIsAnAssertion)
{
  sScene scene;
  sSceneModel* m = NewModel(1, 400);
  for (i32 i = 0; i < 400; i++)
    SetVertex(m, i, i, (i * 7) % 61, (i * 13) % 89);
  m->SetFaceCount(40000);
  i32 n = 0;
  for (i32 i = 0; i < 400 && n < 40000; i++)
    for (i32 j = i + 1; j + 1 < 400 && n < 40000; j += 2)
      SetFace(m->faces[n++], 3, i, j, j + 1);
  m->faceCount = n;
  scene.AddModel(m);
  EXPECT_EXIT(ConvertScene(scene), ExitedWithCode(1), ConvAssert(192));
}

}  // namespace
