// The clipper: near-plane and edge passes, interpolation, wrapped
// coordinates, back faces, lines, and a full pool.
#include <gtest/gtest.h>

#include "tests/engine/engine_test.h"

using ::testing::ExitedWithCode;

namespace {

// Each test puts its vertices straight into the engine's pool, calls one clip method and reads
// back the u16 indices it wrote. gEngine.clipOut is the write cursor, running from out_ towards
// clipLimit; vertices made by a cut are appended to the pool behind the test's own.
class Clipper : public sEngineTest {
 protected:
  u16 out_[64];

  void SetUp() override
  {
    sEngineTest::SetUp();
    sTestBeginView(0, 0, 640, 480);
    sTestDirectObject(&object_, 0x10000, 0, 0, 0);
    gEngine.clipOut = out_;
    gEngine.clipLimit = out_ + 64;
    gEngine.uvMode = 1;
  }

  // A pool vertex from a camera-space position in whole units.
  sVertex* Camera(i32 x, i32 y, i32 z, u32 colour = 0xFF000000, f32 u = 0)
  {
    // Slots are taken in call order, so the first vertex a test makes is index 0. The expected
    // index lists rest on that.
    sVertex* v = &gEngine.pool[gEngine.vertexCount++];
    i32 p[3] = {x, y, z}, cam[3];
    gEngine.TransformVertex(p, v, cam, &object_);
    v->colour = colour;
    v->u = u;
    return v;
  }

  // A pool vertex given directly in screen pixels, without the transform. Its z is set equal to
  // rhw and its outcode is worked out from the position, so x = -100 gives OUT_LEFT.
  sVertex* Screen(f32 x, f32 y, f32 rhw, u32 colour = 0xFF000000, f32 u = 0)
  {
    sVertex* v = &gEngine.pool[gEngine.vertexCount++];
    *v = sVertex{x, y, rhw, rhw, colour, 0, u, 0, 0, 0};
    v->SetOutcode();
    return v;
  }

  // The cursor marks the end of the list, so a dropped primitive gives an empty one.
  std::vector<u16> Emitted() const { return std::vector<u16>(static_cast<const u16*>(out_), static_cast<const u16*>(gEngine.clipOut)); }

  sObject object_;
};

// The near plane lies at z = 8, where rhw is 1. From a (z 4) to b (z 12) the cut is at t = (8 - 4)
// / (12 - 4) = 0.5, which gives (2, 0, 8); towards c it gives (-2, 0, 8).
TEST_F(Clipper, NearPassMakesAQuadrilateral)
{
  sVertex* a = Camera(0, 4, 4, 0xFF000000, 0.0f);   // behind the near plane
  sVertex* b = Camera(4, -4, 12, 0xFFFF0000, 1.0f);
  sVertex* c = Camera(-4, -4, 12, 0xFF000000, 0.0f);
  ASSERT_EQ(a->outcode, u32(OUT_NEAR));
  gEngine.ClipTriangle(a, c, b, a->outcode | b->outcode | c->outcode, 0, nullptr);
  ASSERT_EQ(gEngine.vertexCount, 5);
  // Vertex 3 lies on a-b and 4 on a-c. The remaining shape 3, 4, 2, 1 goes out as two triangles
  // fanned from 3, in the input's winding.
  EXPECT_EQ(Emitted(), (std::vector<u16>{3, 4, 2, 3, 2, 1}));
  const sVertex& ab = gEngine.pool[3];
  const sVertex& ac = gEngine.pool[4];
  EXPECT_EQ(ab.rhw, 1.0f);
  EXPECT_EQ(ab.z, 1.0f);
  EXPECT_FLOAT_EQ(ab.x, 160.0f);   // (2, 0, 8) on the screen
  EXPECT_FLOAT_EQ(ab.y, 240.0f);
  EXPECT_FLOAT_EQ(ac.x, 480.0f);
  EXPECT_EQ(ab.colour, 0xFF7F0000u);   // half of 255, truncated
  EXPECT_FLOAT_EQ(ab.u, 0.5f);
  EXPECT_EQ(ab.outcode, 0u);
}

TEST_F(Clipper, NearClippedBackFacesAreDropped)
{
  sVertex* a = Camera(0, 4, 4);
  sVertex* b = Camera(4, -4, 12);
  sVertex* c = Camera(-4, -4, 12);
  u32 outcodes = a->outcode | b->outcode | c->outcode;
  // The order a, b, c is the reverse of the a, c, b drawn in the test above, so this is a back
  // face. It writes nothing, so the six indices below come from the two-sided call alone.
  gEngine.ClipTriangle(a, b, c, outcodes, 0, nullptr);
  EXPECT_TRUE(Emitted().empty());
  gEngine.ClipTriangle(a, b, c, outcodes, EXTRA_TWO_SIDED, nullptr);
  EXPECT_EQ(Emitted().size(), 6u);
}

// The edge p0-p1 crosses x = 0 at t = 0.5. Position and rhw are plain averages there, but u is
// weighted by rhw: (0 x 1 x 0.5 + 1 x 0.5 x 0.5) / 0.75 = 1/3.
TEST_F(Clipper, EdgePassIsPerspectiveCorrect)
{
  sVertex* p0 = Screen(-100, 100, 1.0f, 0xFF000000, 0.0f);
  sVertex* p1 = Screen(100, 100, 0.5f, 0xFF0000FF, 1.0f);
  sVertex* p2 = Screen(100, 300, 0.5f, 0xFF0000FF, 1.0f);
  ASSERT_EQ(p0->outcode, u32(OUT_LEFT));
  gEngine.ClipTriangle(p0, p1, p2, OUT_LEFT, 0, nullptr);
  EXPECT_EQ(gEngine.vertexCount, 5);   // one pass: two new vertices
  EXPECT_EQ(Emitted(), (std::vector<u16>{3, 4, 1, 3, 1, 2}));
  const sVertex& n = gEngine.pool[4];   // on the edge p0-p1
  EXPECT_EQ(n.x, 0.0f);
  EXPECT_FLOAT_EQ(n.y, 100.0f);
  EXPECT_FLOAT_EQ(n.rhw, 0.75f);
  EXPECT_FLOAT_EQ(n.u, 1.0f / 3.0f);
  EXPECT_EQ(n.colour, 0xFF000055u);   // 255 x 0.5 x 0.5 / 0.75 = 85
}

TEST_F(Clipper, NewVertexAboveTheTopRunsTheTopPass)
{
  sVertex* a = Camera(0, 40, 4);
  sVertex* b = Camera(2, 0, 12);
  sVertex* c = Camera(-2, 0, 12);
  u32 outcodes = a->outcode | b->outcode | c->outcode;
  ASSERT_EQ(outcodes, u32(OUT_NEAR));
  // The outcodes passed in name the near plane only. The cut on a-b makes (1, 20, 8), so the edge
  // passes must also follow the outcodes of new vertices.
  gEngine.ClipTriangle(a, b, c, outcodes, EXTRA_TWO_SIDED, nullptr);
  std::vector<u16> out = Emitted();
  ASSERT_FALSE(out.empty());
  for (u16 i : out) {
    EXPECT_GE(gEngine.pool[i].y, 0.0f) << i;
    EXPECT_EQ(gEngine.pool[i].outcode, 0u) << i;
  }
}

TEST_F(Clipper, FarVerticesDropTheTriangle)
{
  sVertex* a = Screen(10, 10, 1.0f);
  sVertex* b = Screen(20, 10, 1.0f);
  sVertex* c = Screen(-20, 30, 1.0f);
  c->outcode |= OUT_FAR;
  // One far vertex drops the whole triangle before the left edge is cut, so the pool still holds
  // just the three inputs.
  gEngine.ClipTriangle(a, b, c, OUT_FAR | OUT_LEFT, 0, nullptr);
  EXPECT_TRUE(Emitted().empty());
  EXPECT_EQ(gEngine.vertexCount, 3);
}

TEST_F(Clipper, WrappedCoordinatesTakeTheShortWay)
{
  sVertex a = {}, b = {}, n = {};
  a.v = b.v = 0.5f;
  // From 0.9 to 0.1 the start is taken as -0.1 (0.875 and 0.125 are exact in binary).
  const struct {
    i32 uvMode;
    // From 0.9 to 0.1 at t = 0.25: -0.1 + 0.2 x 0.25 = -0.05, brought back to 0.95. Mode 1 does
    // not wrap, so its half-way value is the plain 0.5.
    f32 from, to, t, u;
  } cases[] = {{2, 0.875f, 0.125f, 0.5f, 0.0f}, {2, 0.875f, 0.125f, 0.25f, 0.9375f}, {2, 0.9f, 0.1f, 0.25f, 0.95f},
               {1, 0.9f, 0.1f, 0.5f, 0.5f},     {2, 0.1f, 0.9f, 0.75f, 0.95f}};
  for (const auto& c : cases) {
    a.u = c.from;
    b.u = c.to;
    gEngine.uvMode = c.uvMode;
    gEngine.ClipLerpLinear(&n, &a, &b, c.t);
    EXPECT_NEAR(n.u, c.u, 1e-6) << c.uvMode << " " << c.t;
    // With equal rhw at both ends the perspective weights cancel, so both methods must agree.
    a.rhw = b.rhw = 1.0f;
    gEngine.ClipLerpPerspective(&n, &a, &b, c.t);
    EXPECT_NEAR(n.u, c.u, 1e-6) << c.uvMode << " " << c.t;
    EXPECT_EQ(n.v, 0.5f);
  }
  // The second stage follows bits 4 and 8.
  a.u2 = 0.9f;
  b.u2 = 0.1f;
  gEngine.uvMode = 8;
  n.u2 = 7.0f;
  gEngine.ClipLerpLinear(&n, &a, &b, 0.25f);
  EXPECT_NEAR(n.u2, 0.95f, 1e-6);
  gEngine.uvMode = 0;
  n.u2 = 7.0f;
  gEngine.ClipLerpLinear(&n, &a, &b, 0.25f);
  EXPECT_EQ(n.u2, 7.0f);   // no stage bits: not set
}

TEST_F(Clipper, LinesAreCutAtBothEdges)
{
  sVertex* a = Screen(-100, 240, 1.0f, 0xFF000000);
  sVertex* b = Screen(740, 240, 1.0f, 0xFFFF0000);
  gEngine.ClipLine(a, b, a->outcode | b->outcode, 0, nullptr);
  // Both ends were outside, so neither input index is left in the output.
  ASSERT_EQ(Emitted(), (std::vector<u16>{2, 3}));
  EXPECT_EQ(gEngine.pool[2].x, 0.0f);
  EXPECT_EQ(gEngine.pool[3].x, 640.0f);
  EXPECT_EQ(gEngine.pool[2].outcode, 0u);

  // An end behind the near plane moves onto it.
  gEngine.clipOut = out_;
  sVertex* behind = Camera(0, 0, 2);
  sVertex* front = Camera(0, 0, 16);
  // The line runs from z = 2 to z = 16 and crosses the plane at 8. Only the hidden end is
  // replaced; the front one keeps its own index.
  gEngine.ClipLine(behind, front, OUT_NEAR, 0, nullptr);
  std::vector<u16> out = Emitted();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(gEngine.pool[out[0]].rhw, 1.0f);
  EXPECT_EQ(out[1], u16(front - gEngine.pool));
}

TEST_F(Clipper, AFullPoolDropsThePrimitive)
{
  sVertex* p0 = Screen(-100, 100, 1.0f);
  sVertex* p1 = Screen(100, 100, 1.0f);
  sVertex* p2 = Screen(100, 300, 1.0f);
  gEngine.vertexCount = POOL_SIZE - 1;   // room for one new vertex, two are needed
  gEngine.ClipTriangle(p0, p1, p2, OUT_LEFT, 0, nullptr);
  EXPECT_TRUE(Emitted().empty());
  // A cut that cannot finish leaves the pool count as it found it.
  EXPECT_EQ(gEngine.vertexCount, POOL_SIZE - 1);
  sVertex* l0 = Screen(-100, 240, 1.0f);
  sVertex* l1 = Screen(740, 240, 1.0f);
  gEngine.vertexCount = POOL_SIZE - 1;
  gEngine.ClipLine(l0, l1, OUT_LEFT | OUT_RIGHT, 0, nullptr);
  EXPECT_TRUE(Emitted().empty());
  EXPECT_EQ(gEngine.vertexCount, POOL_SIZE - 1);
}

TEST_F(Clipper, NoRoomInTheArrayIsAnAssertion)
{
  sVertex* p0 = Screen(-100, 100, 1.0f);
  sVertex* p1 = Screen(100, 100, 1.0f);
  sVertex* p2 = Screen(100, 300, 1.0f);
  gEngine.clipLimit = out_ + 3;
  EXPECT_EXIT(gEngine.ClipTriangle(p0, p1, p2, OUT_LEFT, 0, nullptr), ExitedWithCode(1),
              "Assertion in line 428, file engclip");
  // Room for exactly two indices is still refused for a line. Each EXPECT_EXIT runs its call in a
  // child process, so the first assertion does not end the test.
  gEngine.clipLimit = out_ + 2;
  EXPECT_EXIT(gEngine.ClipLine(p0, p1, OUT_LEFT, 0, nullptr), ExitedWithCode(1), "Assertion in line 588, file engclip");
}

}  // namespace
