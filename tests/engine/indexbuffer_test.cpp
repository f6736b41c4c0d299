// Index buffers: keys, growth and room, and the face and line emitters.
#include <gtest/gtest.h>

#include "tests/datafolder.h"
#include "tests/engine/engine_test.h"

using ::testing::ExitedWithCode;

namespace {

// Tests how index buffers are found by key, grown once and filled with the indices of faces and
// lines. Buffer() turns flags and textures into a key and returns an index into
// gEngine.indexBuffers, where the tests then work on the record itself. The two tests that
// transform a model share one order: build a chain with sModelWriter, register it, let
// AllocIndexBuffer assign the buffers, begin a view, transform, then emit. Results are read back
// with sTestIndices as vertex numbers in the shared pool.
class IndexBuffers : public sEngineTest {
 protected:
  i32 Buffer(u32 flags, sTexture* t = nullptr, sTexture* t2 = nullptr)
  {
    sIndexBufferKey k;
    k.Set(flags, t, t2);
    return gEngine.FindIndexBuffer(&k);
  }
};

TEST_F(IndexBuffers, KeysAndLookup)
{
  // Bits 1 and 3 move a key from 65 to 193, bit 8 does not. 0x14002 has a bit above the low 16:
  // k.flags keeps only 0x4002, and the lost bit does not turn up in extraFlags.
  const struct {
    u32 flags;
    u8 sortKey;
  } keys[] = {{0x5014, 193}, {0x4000, 65}, {0x4008, 193}, {0x14002, 193}, {0x4100, 65}};
  for (const auto& c : keys) {
    sIndexBufferKey k;
    k.Set(c.flags, nullptr, nullptr);
    EXPECT_EQ(k.sortKey, c.sortKey) << c.flags;
    EXPECT_EQ(k.flags, u16(c.flags));
    EXPECT_EQ(k.extraFlags, 0);
  }
  sTestWritePlainTexture(1, 8, 8);
  sTestWritePlainTexture(2, 8, 8);
  sTexture* a = gEngine.AddTexture(1, 0);
  sTexture* b = gEngine.AddTexture(2, 0);
  i32 first = Buffer(RF_TRIANGLES, a, a);
  EXPECT_EQ(Buffer(RF_TRIANGLES, a, a), first);
  // Only the second texture differs here, and that is enough for a buffer of its own.
  EXPECT_NE(Buffer(RF_TRIANGLES, a, b), first);
  EXPECT_EQ(gEngine.indexBufferCount, 2);
  const sIndexBuffer& buffer = gEngine.indexBuffers[first];
  EXPECT_EQ(buffer.capacity, INDEX_BUFFER_SIZE);
  EXPECT_EQ(buffer.top, nullptr);
}

TEST_F(IndexBuffers, CountLimits)
{
  for (int i = 0; i < MAX_INDEX_BUFFERS; i++) {
    // The second field makes each key different, so pass i creates buffer i and the table is
    // exactly full after the loop.
    sIndexBufferKey k = {RF_TRIANGLES, u16(i), SORT_MODEL, nullptr, nullptr};
    EXPECT_EQ(gEngine.FindIndexBuffer(&k), i);
  }
  sIndexBufferKey existing = {RF_TRIANGLES, 0, SORT_MODEL, nullptr, nullptr};
  EXPECT_EQ(gEngine.FindIndexBuffer(&existing), 0);   // an existing key still resolves
  // EXPECT_EXIT runs its statement in a child process, so the fatal error leaves this process's
  // gEngine as it was for the lines that follow.
  EXPECT_EXIT(Buffer(0x4001), ExitedWithCode(1), "Assertion in line 1168, file engine");
  EXPECT_EXIT(gEngine.AllocIndexBuffer(), ExitedWithCode(1), "Assertion in line 1219, file engine");
}

TEST_F(IndexBuffers, ExtendKeepsTheUsedPartOnce)
{
  sIndexBuffer& b = gEngine.indexBuffers[Buffer(RF_TRIANGLES)];
  b.top = b.indices;
  for (int i = 0; i < 100; i++)
    *b.top++ = u16(i * 3);
  gEngine.ExtendIndexBuffer(&b);
  EXPECT_EQ(b.capacity, INDEX_BUFFER_EXTENDED);
  // Measured as a distance from indices, so the check holds whether or not extending moves the
  // storage.
  ASSERT_EQ(b.top - b.indices, 100);
  for (int i = 0; i < 100; i++)
    ASSERT_EQ(b.indices[i], u16(i * 3));
  EXPECT_EXIT(gEngine.ExtendIndexBuffer(&b), ExitedWithCode(1), "Index buffer > 64k words");
}

TEST_F(IndexBuffers, RoomIsStrictlyMoreThanTheBytes)
{
  // One triangle needs 6 bytes: 3 free indices are not enough, 4 are.
  for (int free : {3, 4}) {
    // free << 8 gives each pass a key of its own. With a shared key the second pass would get the
    // buffer the first had already extended.
    sIndexBuffer& b = gEngine.indexBuffers[Buffer(RF_TRIANGLES | u32(free << 8))];
    b.top = b.indices + INDEX_BUFFER_SIZE - free;
    gEngine.BeginFill(&b);
    gEngine.MakeRoom(&b, 6, 1);
    EXPECT_EQ(b.capacity, free == 3 ? INDEX_BUFFER_EXTENDED : INDEX_BUFFER_SIZE) << free;
    // The write position keeps its offset through an extension: with 3 free it is still
    // INDEX_BUFFER_SIZE - 3, now inside the larger buffer.
    EXPECT_EQ(gEngine.clipOut - b.indices, INDEX_BUFFER_SIZE - free);
  }
}

std::vector<u32> Quad()
{
  sModelWriter w;
  w.BeginBlock();
  w.Sphere(0, 0, 0, 100);
  w.Vertex(-10, -10, 0);
  w.Vertex(10, -10, 0);
  w.Vertex(10, 10, 0);
  w.Vertex(-10, 10, 0);
  w.Group(RF_TRIANGLES, NO_SLOT, NO_SLOT, {0, 1, 2});
  // The groups share the diagonal 0-2 but differ in flags, so the two triangles land in different
  // buffers.
  w.Group(RF_TRIANGLES | RF_BLEND_ADD, NO_SLOT, NO_SLOT, {0, 2, 3});
  w.TextureRef(0, NO_TEXTURE);
  w.ObjectRef(0);
  // A line packs two vertex numbers into one word, low half first: 2 | 3 << 16 joins 2 and 3.
  w.Lines({0 | 1 << 16, 2 | 3 << 16});
  w.EndBlock();
  return w.Finish();
}

TEST_F(IndexBuffers, EmissionRaisesByBatchBase)
{
  std::vector<u32> chain = Quad();
  sModelData* block = reinterpret_cast<sModelData*>(chain.data());
  gEngine.AddModels(block, i32(chain.size() * 4), "quad");
  gEngine.AllocIndexBuffer();
  // Two and not three, because the first group's key equals that of the plain buffer
  // AllocIndexBuffer makes by itself.
  ASSERT_EQ(gEngine.indexBufferCount, 2);
  i32 lines = Buffer(RF_LINELIST | RF_LINEAR);
  sTestBeginView(0, 0, 640, 480);
  sObject o;
  sTestDirectObject(&o, 0x4000, 0, 0, 100 << 16);
  o.lineBuffer = lines;
  // Acts as if 40 pool vertices were taken. Model vertex n is then emitted as 40 + n, so the group
  // 0, 2, 3 becomes 40, 42, 43.
  gEngine.vertexCount = 40;
  ASSERT_EQ(gEngine.TransformModel(block, &o, 0), 2);
  gEngine.EmitFaces(block, &o);
  gEngine.EmitLines(block, &o);
  EXPECT_EQ(sTestIndices(gEngine.indexBuffers[0]), (std::vector<u16>{40, 41, 42}));
  EXPECT_EQ(sTestIndices(gEngine.indexBuffers[1]), (std::vector<u16>{40, 42, 43}));
  EXPECT_EQ(sTestIndices(gEngine.indexBuffers[lines]), (std::vector<u16>{40, 41, 42, 43}));

  // Wholly inside, the clipped emitters give the same triangles; lines come b first.
  sTestBeginView(0, 0, 640, 480);
  gEngine.vertexCount = 40;
  ASSERT_EQ(gEngine.TransformModel(block, &o, 0), 2);
  gEngine.EmitFacesClipped(block, &o);
  gEngine.EmitLinesClipped(block, &o);
  EXPECT_EQ(sTestIndices(gEngine.indexBuffers[1]), (std::vector<u16>{40, 42, 43}));
  EXPECT_EQ(sTestIndices(gEngine.indexBuffers[lines]), (std::vector<u16>{41, 40, 43, 42}));

  // A shadow sends every face to buffer 0.
  sTestBeginView(0, 0, 640, 480);
  o.SetPlacement(PLACE_SHADOW);
  // The base is set by hand, without another transform. The second group's 0, 2, 3 becomes 10, 12,
  // 13 and follows the first group's indices.
  gEngine.batchBase = 10;
  gEngine.EmitFaces(block, &o);
  EXPECT_EQ(sTestIndices(gEngine.indexBuffers[0]), (std::vector<u16>{10, 11, 12, 10, 12, 13}));
  EXPECT_TRUE(sTestIndices(gEngine.indexBuffers[1]).empty());
}

TEST_F(IndexBuffers, CrossingTrianglesGoToTheClipper)
{
  sModelWriter w;
  w.BeginBlock();
  w.Vertex(-500, 0, 0);   // left of the view
  w.Vertex(500, 0, 0);    // right of it
  w.Vertex(0, -10, 0);    // inside
  w.Vertex(0, -900, 0);   // these three below it
  w.Vertex(10, -900, 0);
  w.Vertex(0, -950, 0);
  w.Group(RF_TRIANGLES, NO_SLOT, NO_SLOT, {0, 1, 2, 3, 4, 5});
  w.TextureRef(0, NO_TEXTURE);
  w.ObjectRef(0);
  w.EndBlock();
  std::vector<u32> chain = w.Finish();
  sModelData* block = reinterpret_cast<sModelData*>(chain.data());
  gEngine.AddModels(block, i32(chain.size() * 4), "cross");
  gEngine.AllocIndexBuffer();
  sTestBeginView(0, 0, 640, 480);
  sObject o;
  sTestDirectObject(&o, 0x4000, 0, 0, 100 << 16);
  // The result is 1 for a model that crosses the view's edges, against 2 for the quad that lies
  // wholly inside.
  ASSERT_EQ(gEngine.TransformModel(block, &o, 0), 1);
  EXPECT_EQ(gEngine.vertexCount, 6);
  gEngine.EmitFacesClipped(block, &o);
  std::vector<u16> out = sTestIndices(gEngine.indexBuffers[0]);
  // Cut at both side edges: a quadrilateral of four new vertices... or more,
  // but every index names a new vertex and none of the dropped triangle.
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.size() % 3, 0u);
  EXPECT_GT(gEngine.vertexCount, 6);
  for (u16 i : out) {
    // Vertex 2 is the only original one inside the view. Cut points, numbered from 6 on, replace 0
    // and 1, while 3 to 5 belong to the dropped triangle.
    EXPECT_TRUE(i == 2 || i >= 6) << i;
    EXPECT_EQ(gEngine.pool[i].outcode, 0u) << i;
  }
}

TEST_F(IndexBuffers, LineListThatCannotFitIsAnAssertion)
{
  sModelWriter w;
  w.BeginBlock();
  w.Vertex(0, 0, 0);
  w.Group(RF_TRIANGLES, NO_SLOT, NO_SLOT, {});
  w.TextureRef(0, NO_TEXTURE);
  w.ObjectRef(0);
  // Each word gives two indices, so the list needs exactly INDEX_BUFFER_EXTENDED of them, and room
  // must be strictly more than the need. A zero word joins vertex 0 to itself, which is valid in
  // this one-vertex model.
  w.Lines(std::vector<u32>(INDEX_BUFFER_EXTENDED / 2, 0));
  w.EndBlock();
  std::vector<u32> chain = w.Finish();
  sModelData* block = reinterpret_cast<sModelData*>(chain.data());
  gEngine.AddModels(block, i32(chain.size() * 4), "lines");
  sObject o;
  sTestDirectObject(&o, 0x4000, 0, 0, 100 << 16);
  o.lineBuffer = Buffer(RF_LINELIST);
  sTestBeginView(0, 0, 640, 480);
  EXPECT_EXIT(gEngine.EmitLines(block, &o), ExitedWithCode(1), "Assertion in line [0-9]+, file enghard");
  EXPECT_EXIT(gEngine.EmitLinesClipped(block, &o), ExitedWithCode(1), "Assertion in line [0-9]+, file enghard");
  // One line fewer fits once the buffer is extended.
  chain[w.Layout()[0].lines] = INDEX_BUFFER_EXTENDED / 2 - 1;
  // The count was patched in the chain itself, which the emitter reads directly. It now gives
  // (INDEX_BUFFER_EXTENDED / 2 - 1) * 2 indices, two short of full.
  gEngine.EmitLines(block, &o);
  EXPECT_EQ(gEngine.indexBuffers[o.lineBuffer].capacity, INDEX_BUFFER_EXTENDED);
  EXPECT_EQ(sTestIndices(gEngine.indexBuffers[o.lineBuffer]).size(), size_t(INDEX_BUFFER_EXTENDED - 2));
}

}  // namespace
