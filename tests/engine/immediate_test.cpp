// The immediate drawing operations: batches at the pool's limit, primitives
// into the selected buffer (inside, clipped, dropped), the buffer's limits,
// sprites (culling, size, winding) and sphere visibility with lights.
#include <gtest/gtest.h>

#include "tests/datafolder.h"
#include "tests/engine/engine_test.h"

using ::testing::ExitedWithCode;

namespace {

class Immediate : public sEngineTest {
 protected:
  void SetUp() override
  {
    sEngineTest::SetUp();
    sIndexBufferKey key;
    key.Set(RF_TRIANGLES | RF_GOURAUD, nullptr, nullptr);
    triangles_ = gEngine.FindIndexBuffer(&key);
    key.Set(RF_LINELIST, nullptr, nullptr);
    lines_ = gEngine.FindIndexBuffer(&key);
    sTestBeginView(0, 0, 640, 480);
    // Model units are camera units (1.0 = 0x10000); the camera looks along +z.
    sTestDirectObject(&object_, 0x10000, 0, 0, 0);
  }

  // Vertices at camera-space positions in whole units.
  bool Add(const std::vector<std::vector<i32>>& points, u32 colour = 0xFF102030)
  {
    std::vector<sImmediateVertex> v;
    for (const auto& p : points) {
      sImmediateVertex s = {};
      s.x = p[0];
      s.y = p[1];
      s.z = p[2];
      s.colour = colour;
      s.u = 0.25f;
      s.v = 0.75f;
      v.push_back(s);
    }
    return gEngine.AddVertices(i32(v.size()), v.data(), &object_);
  }
  std::vector<u16> Used(i32 buffer) const { return sTestIndices(gEngine.indexBuffers[buffer]); }

  i32 triangles_ = 0, lines_ = 0;
  sObject object_;
};

TEST_F(Immediate, BatchesTransformIntoThePoolUpToItsLimit)
{
  ASSERT_TRUE(Add({{0, 0, 16}, {16, 0, 16}}));
  const sVertex& v = gEngine.pool[1];
  EXPECT_FLOAT_EQ(v.x, 320.0f - 640.0f);   // 16 units right of the axis at depth 16: the left edge
  EXPECT_FLOAT_EQ(v.y, 240.0f);
  EXPECT_FLOAT_EQ(v.rhw, 524288.0f / f32(16 << 16));
  EXPECT_EQ(v.outcode, u32(OUT_LEFT));
  EXPECT_EQ(v.colour, 0xFF102030u);
  EXPECT_EQ(v.u, 0.25f);
  EXPECT_EQ(gEngine.batch, &gEngine.pool[0]);

  // vertexCount + count = 32767 is taken; 32768 is refused and changes nothing but batchBase.
  gEngine.vertexCount = POOL_SIZE - 3;
  ASSERT_TRUE(Add({{0, 0, 16}, {0, 0, 16}}));
  EXPECT_EQ(gEngine.vertexCount, POOL_SIZE - 1);
  EXPECT_EQ(gEngine.batchBase, POOL_SIZE - 3);
  sVertex* batch = gEngine.batch;
  EXPECT_FALSE(Add({{0, 0, 16}}));
  EXPECT_EQ(gEngine.vertexCount, POOL_SIZE - 1);
  EXPECT_EQ(gEngine.batchBase, POOL_SIZE - 1);
  EXPECT_EQ(gEngine.batch, batch);
  // Primitives of the refused batch name no vertex in use: dropped.
  gEngine.SelectIndexBuffer(triangles_);
  gEngine.AddTriangle(0, 1, 2);
  gEngine.SelectIndexBuffer(lines_);
  gEngine.AddLine(0, 1);
  EXPECT_TRUE(Used(triangles_).empty());
  EXPECT_TRUE(Used(lines_).empty());
}

TEST_F(Immediate, PrimitivesGoIntoTheSelectedBuffer)
{
  Add({{0, 0, 16}});   // an earlier batch: the next one starts at 1
  ASSERT_TRUE(Add({{-1, -1, 16}, {1, -1, 16}, {1, 1, 16}, {-1, 1, 16}}));
  gEngine.SelectIndexBuffer(triangles_);
  gEngine.AddQuad(0, 1, 2, 3);
  EXPECT_EQ(Used(triangles_), (std::vector<u16>{1, 2, 3, 1, 3, 4}));
  gEngine.SelectIndexBuffer(lines_);
  gEngine.AddLine(3, 0);
  EXPECT_EQ(Used(lines_), (std::vector<u16>{4, 1}));
  // An index past the batch's end that names no pool vertex in use is dropped.
  gEngine.AddLine(0, 4);
  gEngine.AddLine(-2, 0);
  EXPECT_EQ(Used(lines_), (std::vector<u16>{4, 1}));
  // A negative index that names a vertex of an earlier batch is kept.
  gEngine.AddLine(-1, 0);
  EXPECT_EQ(Used(lines_), (std::vector<u16>{4, 1, 0, 1}));
}

TEST_F(Immediate, CrossingPrimitivesAreClippedAndOutsideOnesDropped)
{
  // Vertex 0 inside, 1 beyond the right edge, 2 and 3 beyond the left edge.
  ASSERT_TRUE(Add({{0, 0, 16}, {-40, 0, 16}, {40, 0, 16}, {40, 4, 16}}));
  gEngine.SelectIndexBuffer(lines_);
  gEngine.AddLine(2, 3);
  EXPECT_TRUE(Used(lines_).empty());
  gEngine.AddLine(0, 1);
  std::vector<u16> line = Used(lines_);
  ASSERT_EQ(line.size(), 2u);
  EXPECT_EQ(line[0], 0);
  ASSERT_EQ(line[1], 4);   // the new vertex on the right edge
  EXPECT_FLOAT_EQ(gEngine.pool[4].x, 640.0f);

  gEngine.SelectIndexBuffer(triangles_);
  gEngine.AddTriangle(1, 2, 3);   // crosses both side edges: clipped into the view
  std::vector<u16> fan = Used(triangles_);
  ASSERT_FALSE(fan.empty());
  for (u16 i : fan) {
    EXPECT_GE(i, 5);
    EXPECT_EQ(gEngine.pool[i].outcode, 0u);
  }
}

TEST_F(Immediate, FullBuffersGrowOnceThenDrop)
{
  ASSERT_TRUE(Add({{-1, -1, 16}, {1, -1, 16}, {1, 1, 16}}));
  gEngine.SelectIndexBuffer(triangles_);
  sIndexBuffer& b = gEngine.indexBuffers[triangles_];
  b.top = b.indices + INDEX_BUFFER_SIZE - 2;
  gEngine.AddTriangle(0, 1, 2);
  EXPECT_EQ(b.capacity, INDEX_BUFFER_EXTENDED);
  EXPECT_EQ(b.Used(), INDEX_BUFFER_SIZE + 1);

  // Grown already: a triangle that does not fit is dropped, never written past the end.
  b.top = b.indices + INDEX_BUFFER_EXTENDED - 2;
  b.indices[INDEX_BUFFER_EXTENDED - 1] = 0xBEEF;
  gEngine.AddTriangle(0, 1, 2);
  EXPECT_EQ(b.Used(), INDEX_BUFFER_EXTENDED - 2);
  EXPECT_EQ(b.indices[INDEX_BUFFER_EXTENDED - 1], 0xBEEF);
  b.top = b.indices + INDEX_BUFFER_EXTENDED - 3;
  gEngine.AddTriangle(0, 1, 2);
  EXPECT_EQ(b.Used(), INDEX_BUFFER_EXTENDED);

  // A crossing triangle needs the clipper's margin of more than 32 free words.
  ASSERT_TRUE(Add({{0, 0, 16}, {-40, 0, 16}, {0, 4, 16}}));
  b.top = b.indices + INDEX_BUFFER_EXTENDED - 32;
  gEngine.AddTriangle(0, 1, 2);
  EXPECT_EQ(b.Used(), INDEX_BUFFER_EXTENDED - 32);
  b.top = b.indices + INDEX_BUFFER_EXTENDED - 33;
  gEngine.AddTriangle(0, 1, 2);
  EXPECT_GE(b.Used(), INDEX_BUFFER_EXTENDED - 33 + 3);
}

TEST_F(Immediate, SelectingABufferOutOfRangeIsAnAssertion)
{
  EXPECT_EXIT(gEngine.SelectIndexBuffer(gEngine.indexBufferCount), ExitedWithCode(1),
              "Assertion in line 1542, file engine");
  EXPECT_EXIT(gEngine.SelectIndexBuffer(-1), ExitedWithCode(1), "Assertion in line 1542, file engine");
}

TEST_F(Immediate, TexturedBuffersSetTheClipperCoordinateMode)
{
  sTestWritePlainTexture(1, 8, 8);
  sTestWritePlainTexture(2, 8, 8);
  sTexture* plain = gEngine.AddTexture(1, 0);
  sTexture* wrapped = gEngine.AddTexture(2, TEX_WRAP);
  sIndexBufferKey key;
  key.Set(RF_TRIANGLES, plain, wrapped);
  gEngine.SelectIndexBuffer(gEngine.FindIndexBuffer(&key));
  EXPECT_EQ(gEngine.uvMode, 1 | 8);
  key.Set(RF_TRIANGLES, wrapped, nullptr);
  gEngine.SelectIndexBuffer(gEngine.FindIndexBuffer(&key));
  EXPECT_EQ(gEngine.uvMode, 2);
  gEngine.SelectIndexBuffer(triangles_);
  EXPECT_EQ(gEngine.uvMode, 0);
}

// Sprite centres are 16.16 model units.
TEST_F(Immediate, SpritesAreCameraFacingSquares)
{
  gEngine.SelectIndexBuffer(triangles_);
  const i32 centre[3] = {0, 0, 16 << 16};
  gEngine.AddSprite(centre, &object_, nullptr, 8 * 4096, 0xFF00FF00);
  ASSERT_EQ(gEngine.vertexCount, 4);
  // Half side 4096 x 32 camera units at depth 16: 80 pixels.
  const f32 expect[4][4] = {{240, 160, 0, 0}, {240, 320, 0, 1}, {400, 320, 1, 1}, {400, 160, 1, 0}};
  for (int k = 0; k < 4; k++) {
    SCOPED_TRACE(k);
    const sVertex& v = gEngine.pool[k];
    EXPECT_FLOAT_EQ(v.x, expect[k][0]);
    EXPECT_FLOAT_EQ(v.y, expect[k][1]);
    EXPECT_EQ(v.u, expect[k][2]);
    EXPECT_EQ(v.v, expect[k][3]);
    EXPECT_EQ(v.z, v.rhw);
    EXPECT_EQ(v.colour, 0xFF00FF00u);
    EXPECT_EQ(v.outcode, 0u);
  }
  EXPECT_EQ(Used(triangles_), (std::vector<u16>{3, 2, 1, 3, 1, 0}));

  // Sizes -7 to 7 give a point; a negative size mirrors the square.
  gEngine.AddSprite(centre, &object_, nullptr, 7, 0xFF00FF00);
  EXPECT_EQ(gEngine.pool[4].x, gEngine.pool[6].x);
  gEngine.AddSprite(centre, &object_, nullptr, -8 * 4096, 0xFF00FF00);
  EXPECT_FLOAT_EQ(gEngine.pool[8].x, 400.0f);
  EXPECT_FLOAT_EQ(gEngine.pool[8].y, 320.0f);
}

TEST_F(Immediate, SpritesOutOfDepthOrPoolDrawNothing)
{
  gEngine.SelectIndexBuffer(triangles_);
  const i32 nearCentre[3] = {0, 0, 7 << 16};
  gEngine.AddSprite(nearCentre, &object_, nullptr, 64, 0xFFFFFFFF);
  EXPECT_EQ(gEngine.vertexCount, 4);   // the four vertices stay in use
  EXPECT_EQ(gEngine.pool[0].outcode, u32(OUT_NEAR));
  EXPECT_EQ(gEngine.pool[0].rhw, 0.0f);
  const i32 farCentre[3] = {0, 0, 0x40000001};
  gEngine.AddSprite(farCentre, &object_, nullptr, 64, 0xFFFFFFFF);
  EXPECT_EQ(gEngine.pool[4].outcode, u32(OUT_FAR));
  EXPECT_TRUE(Used(triangles_).empty());

  const i32 centre[3] = {0, 0, 16 << 16};
  gEngine.vertexCount = POOL_SIZE - 4;
  gEngine.AddSprite(centre, &object_, nullptr, 64, 0xFFFFFFFF);
  EXPECT_EQ(gEngine.vertexCount, POOL_SIZE - 4);
  EXPECT_TRUE(Used(triangles_).empty());
  gEngine.vertexCount = POOL_SIZE - 5;
  gEngine.AddSprite(centre, &object_, nullptr, 64, 0xFFFFFFFF);
  EXPECT_EQ(gEngine.vertexCount, POOL_SIZE - 1);
  EXPECT_EQ(Used(triangles_).size(), 6u);
}

TEST_F(Immediate, SphereVisibilityCollectsLightsForLitVertices)
{
  // Radius 16 is 4.0 in camera space (radius << 14). Straddling the near
  // plane (cz + r >= 8 > cz - r) is visible; wholly nearer is not.
  const i32 straddling[3] = {0, 0, 6};
  EXPECT_TRUE(gEngine.SphereVisible(straddling, 16, &object_));
  const i32 behind[3] = {0, 0, 3};
  EXPECT_FALSE(gEngine.SphereVisible(behind, 16, &object_));
  const i32 beside[3] = {200, 0, 16};
  EXPECT_FALSE(gEngine.SphereVisible(beside, 4, &object_));

  // A red light at the sphere's centre, reaching 2^20 camera units.
  sObject& light = gObjects[FIRST_LIGHT_OBJECT];
  light.Reset();
  light.flags = OBJ_VISIBLE;
  light.lightType = 0;
  light.lightRange = 20;
  light.lightColor[0] = 255;
  light.lightColor[1] = 0;
  light.lightColor[2] = 0;
  light.position[2] = 16;
  light.camTranslation[2] = 16 << 16;
  object_.position[2] = 16;
  const i32 centre[3] = {0, 0, 16};
  ASSERT_TRUE(gEngine.SphereVisible(centre, 4, &object_));
  ASSERT_EQ(gEngine.lightCount, 1);
  sImmediateVertex v = {};
  v.z = 0;
  v.colour = 0xFF000010;
  ASSERT_TRUE(gEngine.AddLitVertices(1, &v, &object_));
  EXPECT_EQ(gEngine.pool[0].colour, 0xFFFF0010u);
  ASSERT_TRUE(gEngine.AddVertices(1, &v, &object_));
  EXPECT_EQ(gEngine.pool[1].colour, 0xFF000010u);
}

}  // namespace
