// Object matrices, the vertex transform and projection, and model streams:
// morphing, culling, lights, visibility colours and the pool guard.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/engine/engine_test.h"

using ::testing::ExitedWithCode;

namespace {

// The tests place objects directly in camera space or through a view, then read the resulting
// vertices. The 640 x 480 view puts the optical axis at (320, 240).
class Transform : public sEngineTest {
 protected:
  void SetUp() override
  {
    sEngineTest::SetUp();
    sTestBeginView(0, 0, 640, 480);
  }

  // Transforms one model-space point by the object's current matrix. The camera-space position
  // goes to cam if the caller passes an array, otherwise to a local that is thrown away.
  sVertex Project(sObject* o, i32 x, i32 y, i32 z, i32* cam = nullptr)
  {
    i32 p[3] = {x, y, z}, c[3] = {0, 0, 0};
    sVertex v = {};
    gEngine.TransformVertex(p, &v, cam ? cam : c, o);
    return v;
  }
};

TEST_F(Transform, DepthPlanesAndProjection)
{
  sObject o;
  // At this scale one model unit is 1.0 in 16.16 camera space, so the z of -1 below lands a full
  // unit in front of the near plane. A vertex exactly on the near or far plane still counts as
  // inside.
  sTestDirectObject(&o, 0x10000, 0, 0, NEAR_Z);
  sVertex v = Project(&o, 0, 0, 0);
  EXPECT_EQ(v.outcode, 0u);
  EXPECT_EQ(v.rhw, 1.0f);
  EXPECT_EQ(v.z, 1.0f);
  EXPECT_EQ(v.x, 320.0f);
  EXPECT_EQ(Project(&o, 0, 0, -1).outcode, u32(OUT_NEAR));

  sTestDirectObject(&o, 0x10000, 0, 0, FAR_Z);
  v = Project(&o, 0, 0, 0);
  EXPECT_EQ(v.outcode, 0u);
  EXPECT_EQ(v.rhw, 1.0f / 2048.0f);
  v = Project(&o, 0, 0, 1);
  EXPECT_EQ(v.outcode, u32(OUT_FAR));
  // A vertex outside the depth range is not projected: a zero rhw goes with the raw camera z.
  EXPECT_EQ(v.rhw, 0.0f);
  EXPECT_EQ(v.z, f32(FAR_Z + 0x10000));   // camera space kept for the clipper

  // At depth 8.0 a camera-space x of 8.0 is a full viewport width off the
  // axis; the camera's x axis points to the screen's left, y up.
  sTestDirectObject(&o, 0x10000, 0, 0, NEAR_Z);
  // 2.0 / 8.0 of 640 pixels is 160 to the left, 1.0 / 8.0 of 640 is 80 up; both axes scale by the
  // width.
  v = Project(&o, 2, 1, 0);   // (2.0, 1.0) in camera space
  EXPECT_FLOAT_EQ(v.x, 320.0f - 160.0f);
  EXPECT_FLOAT_EQ(v.y, 240.0f - 80.0f);
}

TEST_F(Transform, EdgeBitsAreExclusiveOfTheEdges)
{
  sObject o;
  sTestDirectObject(&o, 0x10000, 0, 0, NEAR_Z);
  // Camera x = -4.0 lands exactly on x = 640, x = 4.0 exactly on 0.
  EXPECT_EQ(Project(&o, -4, 0, 0).outcode, 0u);
  EXPECT_EQ(Project(&o, 4, 0, 0).outcode, 0u);
  i32 p[3] = {0, 0, 0};
  sVertex v;
  i32 cam[3];
  // A vertex has whole model units, so the object is moved instead: 64 / 65536 of a unit is about
  // 0.08 pixels past the edge at this depth.
  o.camTranslation[0] = -4 * 65536 - 64;
  gEngine.TransformVertex(p, &v, cam, &o);
  EXPECT_EQ(v.outcode, u32(OUT_RIGHT));
  o.camTranslation[0] = 4 * 65536 + 64;
  // Half the view's height is 240 pixels, or 3.0 at depth 8.0, so 4.0 is above the top. The x
  // translation is left as it was, which is why OUT_LEFT stays set here and in the next check.
  o.camTranslation[1] = 4 * 65536;
  gEngine.TransformVertex(p, &v, cam, &o);
  EXPECT_EQ(v.outcode, u32(OUT_LEFT | OUT_TOP));
  o.camTranslation[1] = -4 * 65536;
  gEngine.TransformVertex(p, &v, cam, &o);
  EXPECT_EQ(v.outcode, u32(OUT_LEFT | OUT_BOTTOM));
}

TEST_F(Transform, CameraAndLockedDepthValues)
{
  sObject o;
  // Depth 16.0. These two placements get a constant depth value, 0 for camera and 1 for locked,
  // whatever the distance, while rhw still follows it: 8.0 / 16.0 = 0.5.
  sTestDirectObject(&o, 0x10000, 0, 0, 0x100000, PLACE_CAMERA);
  EXPECT_EQ(Project(&o, 0, 0, 0).z, 0.0f);
  EXPECT_EQ(Project(&o, 0, 0, -100).z, 0.0f);   // behind the near plane too
  sTestDirectObject(&o, 0x10000, 0, 0, 0x100000, PLACE_LOCKED);
  sVertex v = Project(&o, 0, 0, 0);
  EXPECT_EQ(v.z, 1.0f);
  EXPECT_EQ(v.rhw, 0.5f);
  EXPECT_EQ(Project(&o, 0, 0, -100).z, 1.0f);
}

TEST_F(Transform, ScreenPlacementUses640By480Units)
{
  gRenderWidth = 1280;
  gRenderHeight = 960;
  sTestBeginView(0, 0, 1280, 960);
  sObject o;
  sTestDirectObject(&o, 0x10000, 0, 0, 0, PLACE_SCREEN);
  // Coordinates scale by 1280 / 640 = 2 and the z of 5 has no effect on rhw. The edge tests use
  // the scaled position: 700 becomes 1400, beyond 1280.
  sVertex v = Project(&o, 320, 100, 5);
  EXPECT_EQ(v.x, 640.0f);
  EXPECT_EQ(v.y, 200.0f);
  EXPECT_EQ(v.rhw, 1.0f);
  EXPECT_EQ(v.outcode, 0u);
  EXPECT_EQ(Project(&o, 700, -1, 0).outcode, u32(OUT_RIGHT | OUT_TOP));
}

// Placements from the view's camera: identity camera at the origin unless set.
TEST_F(Transform, Placements)
{
  sView view;
  view.Reset();
  // A world unit is a quarter of a camera unit, so 64 units of distance come out as 16.0, or
  // 0x100000.
  view.camPosition[2] = -0x400000;   // 64 world units behind the origin
  sObject o;
  o.Reset();
  o.position[0] = 0x100000;
  o.rotation.SetRotation(0, 0, 0x4000);   // a quarter turn about z
  gEngine.ComputeObjectMatrix(&o, &view);
  EXPECT_TRUE(o.flags & OBJ_MATRIX_DONE);
  EXPECT_EQ(o.camTranslation[0], 0x40000);   // world 16.0 is camera 4.0
  EXPECT_EQ(o.camTranslation[2], 0x100000);
  // The quarter scale sits in the matrix as well: 1.0 becomes 0x4000. The sign depends on the
  // sense of rotation, which this test leaves open.
  EXPECT_EQ(std::abs(o.camMatrix.m[0][1]), 0x4000);
  EXPECT_EQ(o.camMatrix.m[0][0], 0);

  // Done once per view.
  o.position[0] = 0;
  // OBJ_MATRIX_DONE is still set, so the new position is ignored. An object moved within a view
  // keeps its old matrix until the flag is cleared.
  gEngine.ComputeObjectMatrix(&o, &view);
  EXPECT_EQ(o.camTranslation[0], 0x40000);

  o.Reset();
  o.position[0] = 0x100000;
  // The object stays at the camera whatever its position says, but its rotation still gets the
  // quarter scale.
  o.SetPlacement(PLACE_CAMERA);
  gEngine.ComputeObjectMatrix(&o, &view);
  EXPECT_EQ(o.camTranslation[0], 0);
  EXPECT_EQ(o.camMatrix.m[1][1], 0x4000);

  o.Reset();
  o.position[2] = 0x90000;
  o.rotation.m[0][0] = 0x20000;
  // A locked position is already in camera space and is taken unscaled, unlike the matrix: 2.0
  // (0x20000) becomes 0x8000.
  o.SetPlacement(PLACE_LOCKED);
  gEngine.ComputeObjectMatrix(&o, &view);
  EXPECT_EQ(o.camTranslation[2], 0x90000);
  EXPECT_EQ(o.camMatrix.m[0][0], 0x8000);

  o.Reset();
  // No placement has the number 5. Assigning the whole word also leaves OBJ_MATRIX_DONE clear;
  // with it set the call would return before looking at the placement.
  o.flags = 5u << OBJ_PLACEMENT_SHIFT;
  EXPECT_EXIT(gEngine.ComputeObjectMatrix(&o, &view), ExitedWithCode(1), "Assertion in line 2461, file engine");
}

TEST_F(Transform, ShadowsFallAlongTheLightOntoThePlane)
{
  sView view;
  view.Reset();
  struct sCase {
    // The vertex is at world height 20 + 5 = 25 and is moved along the light until y is 0. For the
    // slanted light x goes from 10 to 10 - 25 = -15.
    i32 lightDir[3];
    i32 expected[3];   // world units of the vertex (0, 5, 0) at (10, 20, 30)
  } cases[] = {
    {{0, 0x10000, 0}, {10, 0, 30}},
    {{0x10000, 0x10000, 0}, {-15, 0, 30}},
  };
  for (const sCase& c : cases) {
    sObject o;
    o.Reset();
    o.SetPlacement(PLACE_SHADOW);
    o.position[0] = 10 << 16;
    o.position[1] = 20 << 16;
    o.position[2] = 30 << 16;
    for (int i = 0; i < 3; i++)
      o.lightDir[i] = c.lightDir[i];
    gEngine.ComputeObjectMatrix(&o, &view);
    i32 cam[3];
    Project(&o, 0, 5, 0, cam);
    // World units times 0x4000 give 16.16 camera units; the tolerance of 4 allows for fixed-point
    // rounding.
    for (int i = 0; i < 3; i++)
      EXPECT_NEAR(cam[i], c.expected[i] * 0x4000, 4) << i;
  }
  // A light along the plane has no projection: the model stays in place.
  sObject o;
  o.Reset();
  o.SetPlacement(PLACE_SHADOW);
  o.lightDir[0] = 0x10000;
  o.lightDir[1] = 0;
  gEngine.ComputeObjectMatrix(&o, &view);
  i32 cam[3];
  Project(&o, 0, 8, 0, cam);
  EXPECT_EQ(cam[1], 8 * 0x4000);
}

// A screen-placed, morphed model shows its blended position directly.
struct sMorphCase {
  // animTime is in the units of the key times for ANIM_LOOP and a 16.16 frame number for
  // ANIM_FRAME. The frame is the first of the two blended, and weight is the 16.16 share of the
  // one after it.
  u32 animMode, animTime;
  i32 frame, weight;
  f32 x;
};

TEST_F(Transform, MorphTiming)
{
  // The last key, 2000, is the loop's length: 2500 wraps to 500, halfway from 100 to 200. For
  // ANIM_FRAME 0x28000 is frame 2.5, and the frame after the last is the first: (300 + 100) / 2 =
  // 200. ANIM_NONE ignores the time.
  const sMorphCase cases[] = {
    {ANIM_LOOP, 2500, 0, 0x8000, 150.0f},   // t = 500 between keys 0 and 1000
    {ANIM_LOOP, 1000, 1, 0, 200.0f},
    {ANIM_LOOP, 4000 + 1500, 1, 0x8000, 250.0f},
    {ANIM_FRAME, 0x28000, 2, 0x8000, 200.0f},   // frames 2 and 0
    {ANIM_NONE, 0x28000, 0, 0, 100.0f},
  };
  sModelWriter w;
  w.BeginBlock();
  w.Entry(sModelEntry{VF_MORPH | VF_EMIT});
  w.Group(RF_TRIANGLES, NO_SLOT, NO_SLOT, {0, 0, 0});
  w.TextureRef(0, NO_TEXTURE);
  w.ObjectRef(0);
  w.Morph({0, 1000, 2000}, {{100, 0, 0}, {200, 0, 0}, {300, 0, 0}});
  w.EndBlock();
  std::vector<u32> chain = w.Finish();
  sModelData* block = reinterpret_cast<sModelData*>(chain.data());
  for (const sMorphCase& c : cases) {
    sObject o;
    sTestDirectObject(&o, 0x10000, 0, 0, 0, PLACE_SCREEN);
    o.animMode = c.animMode;
    o.animTime = c.animTime;
    // Each case starts at an empty pool, so the model's single vertex is always pool[0].
    gEngine.vertexCount = 0;
    EXPECT_EQ(gEngine.TransformModel(block, &o, 0), 2);
    EXPECT_EQ(gMorphFrame, c.frame) << c.animTime;
    EXPECT_EQ(gMorphWeight, c.weight) << c.animTime;
    EXPECT_EQ(gEngine.pool[0].x, c.x) << c.animTime;
  }
  // A loop whose last key is 0 cannot be timed.
  sModelWriter z;
  z.BeginBlock();
  z.Entry(sModelEntry{VF_MORPH | VF_EMIT});
  z.Group(RF_TRIANGLES, NO_SLOT, NO_SLOT, {0, 0, 0});
  z.TextureRef(0, NO_TEXTURE);
  z.ObjectRef(0);
  z.Morph({0}, {{1, 2, 3}});
  z.EndBlock();
  std::vector<u32> single = z.Finish();
  sObject o;
  sTestDirectObject(&o, 0x10000, 0, 0, 0, PLACE_SCREEN);
  o.animMode = ANIM_LOOP;
  EXPECT_EXIT(gEngine.TransformModel(reinterpret_cast<sModelData*>(single.data()), &o, 0), ExitedWithCode(1),
              "Assertion in line 610, file engine");
}

// A model of the converter's shape, one triangle about its centre.
std::vector<u32> Triangle(u32 radius, i32 size, u32 lastFlags = 0)
{
  sModelWriter w;
  w.BeginBlock();
  // The sphere is independent of the vertices, so a test can make the bounding volume larger than
  // the triangle it holds.
  w.Sphere(0, 0, 0, radius);
  w.Vertex(-size, -size, 0);
  w.Vertex(size, -size, 0);
  // Extra flags go on the last vertex, so a VF_REJECT is met when all three have been read.
  w.Vertex(0, size, 0, VF_EMIT | lastFlags);
  w.Group(RF_TRIANGLES, NO_SLOT, NO_SLOT, {0, 1, 2});
  w.TextureRef(0, NO_TEXTURE);
  w.ObjectRef(0);
  w.EndBlock();
  return w.Finish();
}

// The result is what TransformModel returns: 2 for a model wholly in view, 1 for one that may need
// clipping, 0 for one that is not drawn.
struct sCullCase {
  const char* name;
  i32 tx, tz;   // camera-space centre, 16.16
  u32 radius;
  i32 size;
  i32 result;
};

TEST_F(Transform, CullingResults)
{
  // The sphere decides, not the vertices. In the near plane case the radius of 20 is 5.0 camera
  // units, so the sphere reaches from 5.0 to 15.0 across the plane at 8.0, while the triangle
  // itself lies at 10.0. In the next case it ends at 3.0, entirely in front of the plane.
  const sCullCase cases[] = {
    {"inside", 0, 100 << 16, 10, 10, 2},
    {"crossing the left edge", 90 << 16, 100 << 16, 20, 20, 1},
    {"crossing the near plane", 0, 10 << 16, 20, 20, 1},
    {"nearer than the near plane", 0, 2 << 16, 4, 4, 0},
    {"beyond the far plane", 0, FAR_Z - 0x10000 + (20 << 16) + (20 << 14), 20, 20, 0},
    {"far off to the side", 1000 << 16, 100 << 16, 10, 10, 0},
  };
  for (const sCullCase& c : cases) {
    std::vector<u32> chain = Triangle(c.radius, c.size);
    sObject o;
    // Model units are a quarter of a camera unit.
    sTestDirectObject(&o, 0x4000, c.tx, 0, c.tz);
    // Starting at 7 shows that batchBase marks where this model's vertices begin, even for a
    // culled one, and that culling adds nothing to the pool.
    gEngine.vertexCount = 7;
    EXPECT_EQ(gEngine.TransformModel(reinterpret_cast<sModelData*>(chain.data()), &o, 0), c.result) << c.name;
    EXPECT_EQ(gEngine.batchBase, 7) << c.name;
    EXPECT_EQ(gEngine.vertexCount, c.result ? 10 : 7) << c.name;
  }
}

TEST_F(Transform, RejectAndPoolGuard)
{
  // Every vertex left of the view: the model is rejected, nothing stays.
  std::vector<u32> chain = Triangle(400, 10, VF_REJECT);
  sModelData* block = reinterpret_cast<sModelData*>(chain.data());
  sObject o;
  sTestDirectObject(&o, 0x4000, 450 << 16, 0, 100 << 16);
  // The three vertices are written before the rejection is known, so the count has to go back to
  // where it was.
  gEngine.vertexCount = 3;
  EXPECT_EQ(gEngine.TransformModel(block, &o, 0), 0);
  EXPECT_EQ(gEngine.vertexCount, 3);

  sTestDirectObject(&o, 0x4000, 0, 0, 100 << 16);
  // The limit itself is still allowed; one more and the model is refused, although its three
  // vertices would fit.
  gEngine.vertexCount = POOL_MODEL_LIMIT + 1;
  EXPECT_EQ(gEngine.TransformModel(block, &o, 0), 0);
  EXPECT_EQ(gEngine.vertexCount, POOL_MODEL_LIMIT + 1);
  gEngine.vertexCount = POOL_MODEL_LIMIT;
  EXPECT_EQ(gEngine.TransformModel(block, &o, 0), 2);

  // A model whose vertices do not all fit is skipped whole.
  sModelWriter w;
  w.BeginBlock();
  w.Vertex(0, 0, 0);
  // These entries set no position and so repeat the first vertex's, which makes a model of 4002
  // vertices from very little data.
  for (int i = 0; i < 4001; i++)
    w.Entry(sModelEntry{VF_EMIT});
  w.Group(RF_TRIANGLES, NO_SLOT, NO_SLOT, {0, 4000, 1});
  w.TextureRef(0, NO_TEXTURE);
  w.ObjectRef(0);
  w.EndBlock();
  std::vector<u32> big = w.Finish();
  gEngine.vertexCount = POOL_MODEL_LIMIT;
  EXPECT_EQ(gEngine.TransformModel(reinterpret_cast<sModelData*>(big.data()), &o, 0), 0);
  EXPECT_EQ(gEngine.vertexCount, POOL_MODEL_LIMIT);
  // From here the 4002 vertices end exactly at POOL_SIZE, so the limit is 4000 below it. Started
  // two higher, as above, the last two would run over, and the count is restored.
  gEngine.vertexCount = POOL_MODEL_LIMIT - 2;
  EXPECT_EQ(gEngine.TransformModel(reinterpret_cast<sModelData*>(big.data()), &o, 0), 2);
  EXPECT_EQ(gEngine.vertexCount, POOL_SIZE);
}

TEST_F(Transform, StreamCarriesFieldsAndColours)
{
  sModelWriter w;
  w.BeginBlock();
  w.Vertex(1, 2, 3);   // no colour yet: white
  sModelEntry e;
  e.flags = VF_COLOUR | VF_UV | VF_EMIT;
  e.colour = 0x80102030;
  e.uv[0] = 0x3F800000;   // already floats, as after the texture upload
  e.uv[1] = 0x3F000000;
  w.Entry(e);
  // An entry changes just the fields its flags name; the rest carry over from the one before, so
  // this vertex repeats position, colour and uv.
  w.Entry(sModelEntry{VF_EMIT});
  w.Group(RF_TRIANGLES, NO_SLOT, NO_SLOT, {0, 1, 2});
  w.TextureRef(0, NO_TEXTURE);
  w.ObjectRef(0);
  w.EndBlock();
  std::vector<u32> chain = w.Finish();
  sObject o;
  sTestDirectObject(&o, 0x4000, 0, 0, 100 << 16);
  ASSERT_EQ(gEngine.TransformModel(reinterpret_cast<sModelData*>(chain.data()), &o, 0x123), 2);
  const sVertex* p = gEngine.pool;
  EXPECT_EQ(p[0].colour, 0xFFFFFFFFu);
  EXPECT_EQ(p[1].colour, 0x80102030u);
  EXPECT_EQ(p[1].u, 1.0f);
  EXPECT_EQ(p[1].v, 0.5f);
  EXPECT_EQ(p[1].x, p[0].x);
  EXPECT_EQ(p[2].colour, p[1].colour);
  EXPECT_EQ(p[2].u, 1.0f);

  // Visibility recording paints every vertex in the model's index colour.
  gEngine.vertexCount = 0;
  gEngine.visibilityRender = 1;
  // The index is spread over the channels by hex digit, with 8 as the low digit: 0x123 gives 18,
  // 28 and 38.
  ASSERT_EQ(gEngine.TransformModel(reinterpret_cast<sModelData*>(chain.data()), &o, 0x123), 2);
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(p[i].colour, 0xFF182838u);

  // Shadows override every colour.
  gEngine.visibilityRender = 0;
  gEngine.vertexCount = 0;
  o.SetPlacement(PLACE_SHADOW);
  o.shadowColor = 0x40506070;
  ASSERT_EQ(gEngine.TransformModel(reinterpret_cast<sModelData*>(chain.data()), &o, 0), 2);
  EXPECT_EQ(p[0].colour, 0x40506070u);
  EXPECT_EQ(p[1].colour, 0x40506070u);
}

TEST_F(Transform, EnvironmentCoordinatesFromTheNormal)
{
  sModelWriter w;
  w.BeginBlock();
  sModelEntry e;
  e.flags = VF_POSITION | VF_NORMAL | VF_ENVMAP | VF_EMIT;
  // The offsets are added to 0.5, the middle of the map: x gives 0.5 + 0.25 and y, being negative,
  // 0.5 - 0.25.
  e.normal = sModelWriter::Normal(64, -64, 0);
  w.Entry(e);
  w.Group(RF_TRIANGLES, NO_SLOT, NO_SLOT, {0, 0, 0});
  w.TextureRef(0, NO_TEXTURE);
  w.ObjectRef(0);
  w.EndBlock();
  std::vector<u32> chain = w.Finish();
  sObject o;
  sTestDirectObject(&o, 0x4000, 0, 0, 100 << 16);
  ASSERT_EQ(gEngine.TransformModel(reinterpret_cast<sModelData*>(chain.data()), &o, 0), 2);
  // 128 x 0x4000 x 2^-23 = 0.25 on each axis.
  EXPECT_EQ(gEngine.pool[0].u2, 0.75f);
  EXPECT_EQ(gEngine.pool[0].v2, 0.25f);
}

void MakeLight(int index, i32 type, u32 flags, u8 r, u8 g, u8 b)
{
  sObject& l = gObjects[index];
  l.Reset();
  l.lightType = type;
  // OBJ_MATRIX_DONE goes with the camera-space position written by hand below, which is then used
  // as it stands.
  l.flags = flags | OBJ_MATRIX_DONE;
  l.lightColor[0] = r;
  l.lightColor[1] = g;
  l.lightColor[2] = b;
  l.camTranslation[2] = 100 << 16;
}

TEST_F(Transform, LightsAreCollectedAndSaturate)
{
  MakeLight(64, 0, OBJ_VISIBLE, 255, 0, 0);
  MakeLight(65, 1, OBJ_VISIBLE, 0, 255, 0);   // lightType 1: no light
  MakeLight(66, 0, 0, 0, 255, 0);             // not visible
  MakeLight(67, 0, OBJ_VISIBLE, 0, 0, 100);
  MakeLight(68, 0, OBJ_VISIBLE, 0, 0, 100);
  MakeLight(69, 0, OBJ_VISIBLE, 0, 0, 100);
  MakeLight(70, 0, OBJ_VISIBLE, 0, 100, 0);   // a fifth reaching light is ignored
  sObject o;
  sTestDirectObject(&o, 0x4000, 0, 0, 100 << 16);
  // The lights are picked for one object and kept in the engine; ApplyLights works from that list,
  // so it has to come after this call. Objects 64, 67, 68 and 69 fill its four places.
  EXPECT_EQ(gEngine.CollectLights(&o, 0, 0, 100 << 16, 1 << 14), 4);
  EXPECT_EQ(gEngine.lights[0].colour[0], 255);
  EXPECT_EQ(gEngine.lights[0].shift, 12);
  EXPECT_EQ(gEngine.lights[0].range, 1 << 26);
  EXPECT_EQ(gEngine.lights[0].range2, 1 << 20);

  i32 at[3] = {0, 0, 0};
  u32 colour = 0x80102030;
  // The vertex is at the lights' own position, so they count in full. Blue is 0x30 + 300 and is
  // held at 255 rather than spilling into green; alpha is not touched.
  gEngine.ApplyLights(&colour, at);
  // Red saturates, green stays, blue gains 3 x 100.
  EXPECT_EQ(colour, 0x80FF20FFu);

  // Cutting the list to one leaves the red light alone.
  gEngine.lightCount = 1;
  colour = 0x01000000;
  gEngine.ApplyLights(&colour, at);
  EXPECT_EQ(colour, 0x01FF0000u);
  // The squared distance shifted right by the light's shift is taken off its colour: 255 - 1 =
  // 254, or 0xFE.
  i32 far[3] = {64, 0, 0};   // 64^2 >> 12 = 1: a little less
  colour = 0;
  gEngine.ApplyLights(&colour, far);
  EXPECT_EQ(colour, 0x00FE0000u);

  // A light out of reach is not collected.
  gObjects[64].lightRange = 10;
  for (int i = 67; i <= 70; i++)
    gObjects[i].flags = 0;
  // The light now stands 16.0 camera units to the side, beyond its shortened range; the others are
  // hidden so that none of them is counted.
  gObjects[64].camTranslation[0] = 1 << 20;
  EXPECT_EQ(gEngine.CollectLights(&o, 0, 0, 100 << 16, 1 << 14), 0);
}

}  // namespace
