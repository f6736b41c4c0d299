// The scene's records, its four lists and the smooth normals.
#include "scene_helpers.h"

#include <cstring>

namespace {

class SceneTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { sInitMath(); }
  void SetUp() override { sResetLog(); }
};

TEST_F(SceneTest, RecordDefaults)
{
  sSceneModel m;
  EXPECT_STREQ(m.name, "unknown");
  EXPECT_EQ(m.reserved, 0xffff);
  EXPECT_EQ(m.frameCount, 1);
  EXPECT_EQ(m.frameCapacity, 1);
  EXPECT_EQ(m.vertexCapacity, 0);
  EXPECT_EQ(m.vertices, nullptr);

  sSceneVertex v;
  EXPECT_EQ(v.r + v.g + v.b + v.a, 4 * 128);
  // The OR is 0 only if all three components are 0.
  EXPECT_EQ(v.nx | v.ny | v.nz, 0);

  sSceneFace f;
  EXPECT_EQ(f.count, 3);
  EXPECT_EQ(f.texture, -1);
  EXPECT_EQ(f.texture2, -1);

  sSceneTexture t;
  EXPECT_STREQ(t.name, "unknown");

  sEvent e;
  EXPECT_EQ(e.color, 0xffffffffu);
  EXPECT_EQ(e.func, FUNC_RAMPUP);
  EXPECT_EQ(e.duration, 1000);

  EXPECT_STREQ(gEventKindNames[EVENT_FADE_SPLINE], "fade spline");
  EXPECT_STREQ(gEventKindNames[9], "???");
  EXPECT_STREQ(gEventFuncNames[FUNC_RAMPUP0], "rampup0");
  EXPECT_STREQ(gEventFuncNames[7], "???");
}

// Growing keeps every vertex at its frame and index; asking for less than
// the arrays hold changes nothing.
TEST_F(SceneTest, ReserveVerticesKeepsFramesInPlace)
{
  sSceneModel m;
  // No vertices in a single frame is a valid request that allocates nothing; the same count with
  // two frames is refused, as the next test shows.
  m.ReserveVertices(0, 1);
  EXPECT_EQ(m.vertices, nullptr);

  m.SetVertexCount(3, 2);
  for (i32 f = 0; f < 2; f++)
    for (i32 i = 0; i < 3; i++)
      m.vertices[f * m.vertexCapacity + i].x = f * 100 + i;
  // Frames lie vertexCapacity entries apart, so growing from 3 to 5 changes where frame 1 begins.
  // Its vertex 1, marked 101, must move from index 1 * 3 + 1 = 4 to index 1 * 5 + 1 = 6; a plain
  // block copy would leave it at 4.
  m.SetVertexCount(5, 3);
  ASSERT_EQ(m.vertexCapacity, 5);
  ASSERT_EQ(m.frameCapacity, 3);
  for (i32 f = 0; f < 2; f++)
    for (i32 i = 0; i < 3; i++)
      EXPECT_EQ(m.vertices[f * 5 + i].x, f * 100 + i);
  EXPECT_EQ(m.vertices[2 * 5].r, 128);   // the new frame holds defaults

  // An unchanged pointer shows that the smaller request did not reallocate.
  sSceneVertex* before = m.vertices;
  m.ReserveVertices(2, 1);
  EXPECT_EQ(m.vertices, before);

  m.SetFaceCount(2);
  m.faces[1].texture = 7;
  m.SetFaceCount(4);
  EXPECT_EQ(m.faces[1].texture, 7);
  EXPECT_EQ(m.faces[3].count, 3);
}

TEST_F(SceneTest, ReserveVerticesRefusesEmptyShapes)
{
  // The statement runs in a child process, so its exit does not end the test run. The two numbers
  // tell the checks apart: 216 is reported for no vertices in two frames, 215 for no frames at
  // all.
  EXPECT_EXIT({ sSceneModel m; m.ReserveVertices(0, 2); }, ::testing::ExitedWithCode(1), AssertText(216));
  EXPECT_EXIT({ sSceneModel m; m.ReserveVertices(4, 0); }, ::testing::ExitedWithCode(1), AssertText(215));
}

TEST_F(SceneTest, UniqueIdsAndRemovalRules)
{
  sScene scene;
  sSceneModel* a = NewModel(1, 0);
  sSceneModel* b = NewModel(2, 0);
  sSceneModel* c = NewModel(3, 0);
  scene.AddModel(a);
  scene.AddModel(b);
  scene.AddModel(c);
  EXPECT_EQ(scene.FindModel(2), b);
  EXPECT_EQ(scene.FindModel(4), nullptr);

  // The last entry moves into the freed slot.
  scene.RemModel(a);
  ASSERT_EQ(scene.modelCount, 2u);
  EXPECT_EQ(scene.models[0], c);
  EXPECT_EQ(scene.models[1], b);
  // The slot just past the count is cleared, so no stale pointer to c stays behind there.
  EXPECT_EQ(scene.models[2], nullptr);

  // Id 2 still belongs to b, which only changed neighbours during the removal. The failed add
  // happens in the child process and leaves this scene as it was.
  EXPECT_EXIT(scene.AddModel(NewModel(2, 0)), ::testing::ExitedWithCode(1),
              Quote("sScene::AddModel() model not unique"));
  sSceneTexture* t = new sSceneTexture;
  t->id = 9;
  scene.AddTexture(t);
  EXPECT_EQ(scene.FindTexture(9), t);
  EXPECT_EXIT({ sSceneTexture* d = new sSceneTexture; d->id = 9; scene.AddTexture(d); },
              ::testing::ExitedWithCode(1), Quote("sScene::AddTexture() texture not unique"));
}

TEST_F(SceneTest, RemovingWhatIsNotListedIsFatal)
{
  sScene scene;
  sSceneModel model;
  sSceneTexture texture;
  sMarker marker;
  sEvent event;
  EXPECT_EXIT(scene.RemModel(&model), ::testing::ExitedWithCode(1), Quote("sScene::RemModel() Model not found"));
  EXPECT_EXIT(scene.RemTexture(&texture), ::testing::ExitedWithCode(1),
              Quote("sScene::RemTexture() Texture not found"));
  EXPECT_EXIT(scene.RemMarker(&marker), ::testing::ExitedWithCode(1), Quote("sScene::RemMarker() Marker not found"));
  EXPECT_EXIT(scene.RemEvent(&event), ::testing::ExitedWithCode(1), Quote("sScene::RemEvent() Event not found"));
}

TEST_F(SceneTest, ListsGrowByHalf)
{
  sScene scene;
  std::vector<u32> capacities;
  for (i32 i = 0; i < 40; i++) {
    scene.AddMarker(NewMarker(0, i));
    if (capacities.empty() || capacities.back() != scene.markerCapacity)
      capacities.push_back(scene.markerCapacity);
  }
  // The steps after 16 fit (old capacity + 1) * 3 / 2, rounded down: 17 gives 25, 26 gives 39 and
  // 40 gives 60. The last step is taken by the 40th marker, which no longer fits into 39 slots.
  EXPECT_EQ(capacities, (std::vector<u32>{16, 25, 39, 60}));
  for (u32 i = scene.markerCount; i < scene.markerCapacity; i++)
    EXPECT_EQ(scene.markers[i], nullptr);
}

// Later-added events stand before earlier ones of the same time; removal
// keeps the order of the rest.
TEST_F(SceneTest, EventsStayInTimeOrder)
{
  sScene scene;
  sEvent* late = NewEvent(EVENT_STOP, 0, 0, 3000);
  sEvent* first = NewEvent(EVENT_STOP, 1, 0, 1000);
  sEvent* second = NewEvent(EVENT_STOP, 2, 0, 1000);
  sEvent* early = NewEvent(EVENT_STOP, 3, 0, 0);
  // The order of adding is neither rising nor falling in time, so the list must find each place
  // itself: second goes in front of first, and early goes to the front of all.
  for (sEvent* e : {late, first, second, early})
    scene.AddEvent(e);
  ASSERT_EQ(scene.eventCount, 4u);
  EXPECT_EQ(scene.events[0], early);
  EXPECT_EQ(scene.events[1], second);
  EXPECT_EQ(scene.events[2], first);
  EXPECT_EQ(scene.events[3], late);

  // Unlike the model list, which fills the gap with its last entry, this list must close up in
  // order, because events fire in list order.
  scene.RemEvent(second);
  ASSERT_EQ(scene.eventCount, 3u);
  EXPECT_EQ(scene.events[0], early);
  EXPECT_EQ(scene.events[1], first);
  EXPECT_EQ(scene.events[2], late);
  EXPECT_EQ(scene.events[3], nullptr);
}

TEST_F(SceneTest, GetMarkersTakesTheEarliestOfOneSpline)
{
  sScene scene;
  // 40 keys of spline 5 in falling time order, a key of another spline in between.
  std::vector<sMarker*> keys;
  for (i32 i = 39; i >= 0; i--) {
    keys.push_back(NewMarker(5, i * 100));
    scene.AddMarker(keys.back());
    if (i == 20)
      scene.AddMarker(NewMarker(6, 0));
  }
  sMarker* out[40] = {};
  // The earliest 32 keys, times 0 to 3100, were mostly added late. Taking the first 32 listed keys
  // of the spline would give times 800 to 3900 instead.
  ASSERT_EQ(scene.GetMarkers(5, 32, out), 32);
  for (i32 i = 0; i < 32; i++)
    EXPECT_EQ(out[i]->time, i * 100);
  EXPECT_EQ(out[32 - 1]->spline, 5);
  // The limit may not exceed the 40 slots of out.
  EXPECT_EQ(scene.GetMarkers(5, 40, out), 40);
  EXPECT_EQ(scene.GetMarkers(7, 32, out), 0);
  EXPECT_EQ(scene.GetMarkers(5, 0, out), 0);

  // Equal times come in list order.
  sScene ties;
  sMarker* x = NewMarker(1, 500);
  sMarker* y = NewMarker(1, 500);
  sMarker* z = NewMarker(1, 100);
  sMarker* w = NewMarker(1, 500);
  ties.AddMarker(x);
  ties.AddMarker(y);
  ties.AddMarker(NewMarker(2, 500));
  ties.AddMarker(z);
  ties.AddMarker(w);
  // Whatever the keys' last words hold, they are neither read nor changed.
  x->taken = 1;
  w->taken = -1;
  ASSERT_EQ(ties.GetMarkers(1, 32, out), 4);
  EXPECT_EQ(out[0], z);
  EXPECT_EQ(out[1], x);
  EXPECT_EQ(out[2], y);
  EXPECT_EQ(out[3], w);
  // Three keys tie at 500 for the one place left after z, and the first listed, x, gets it.
  ASSERT_EQ(ties.GetMarkers(1, 2, out), 2);
  EXPECT_EQ(out[1], x);
  EXPECT_EQ(x->taken, 1);
  EXPECT_EQ(y->taken, 0);
  EXPECT_EQ(w->taken, -1);
}

TEST_F(SceneTest, FilterEventsKeepsOneTrackAndNoMarkers)
{
  sScene scene;
  scene.AddMarker(NewMarker(0, 0));
  scene.AddMarker(NewMarker(1, 0));
  // Odd i goes to track 12 and even i to 13, so the events to keep carry nr 1, 3 and 5, which the
  // check below computes as 2 * i + 1.
  for (i32 i = 0; i < 6; i++)
    scene.AddEvent(NewEvent(EVENT_STOP, i % 2 ? 12 : 13, i, i * 10));
  scene.FilterEvents(12);
  EXPECT_EQ(scene.markerCount, 0u);
  ASSERT_EQ(scene.eventCount, 3u);
  for (u32 i = 0; i < 3; i++) {
    EXPECT_EQ(scene.events[i]->track, 12);
    EXPECT_EQ(scene.events[i]->nr, i32(2 * i + 1));
  }
  EXPECT_EQ(scene.events[3], nullptr);
}

// Two triangles and a quad meeting along an edge; vertex 6 is used by no face.
// Vertices 0 and 3 sit at one position in different colours.
TEST_F(SceneTest, SmoothNormalsShareOnePosition)
{
  sSceneModel m;
  m.SetVertexCount(7, 2);
  const sFixed P[7][3] = {{0, 0, 0},       {0x10000, 0, 0}, {0, 0x10000, 0}, {0, 0, 0},
                          {0, 0x10000, 0}, {0, 0, 0x10000}, {5, 5, 5}};
  for (i32 f = 0; f < 2; f++)
    for (i32 i = 0; i < 7; i++) {
      sSceneVertex& v = m.vertices[f * m.vertexCapacity + i];
      v.x = P[i][0];
      v.y = P[i][1];
      // Frame 1 doubles z, which moves vertex 5 from 1.0 to 2.0 but keeps its triangle in the x =
      // 0 plane. Both frames can therefore be checked against the same directions.
      v.z = P[i][2] * (f + 1);
      v.r = u8(i);
      v.nx = 123;   // stale normals are replaced
    }
  m.SetFaceCount(2);
  SetFace(m.faces[0], 3, 0, 1, 2);   // in the z = 0 plane
  SetFace(m.faces[1], 3, 3, 4, 5);   // in the x = 0 plane
  m.CalcNormals();

  EXPECT_EQ(m.faces[0].nx, 0);
  EXPECT_EQ(m.faces[0].ny, 0);
  // The sign depends on the winding, so only the size is compared, with 2 units of 1/65536 allowed
  // for rounding.
  EXPECT_NEAR(std::abs(m.faces[0].nz), 0x10000, 2);
  EXPECT_NEAR(std::abs(m.faces[1].nx), 0x10000, 2);
  for (i32 f = 0; f < 2; f++) {
    const sSceneVertex* v = m.vertices + f * m.vertexCapacity;
    EXPECT_EQ(v[0].nx, v[3].nx);
    EXPECT_EQ(v[0].nz, v[3].nz);
    EXPECT_EQ(v[2].nx, v[4].nx);
    // A position two faces meet at gets the normalised sum, about 0.707 each.
    EXPECT_NEAR(std::abs(v[0].nx), 46341, 64);
    // Two perpendicular unit normals add up to a vector of length 1.414, and 65536 / 1.414 is
    // about 46341.
    EXPECT_NEAR(std::abs(v[0].nz), 46341, 64);
    // Vertex 1 belongs to the first triangle only, so its normal has no share of the second.
    EXPECT_EQ(v[1].nx, 0);
    EXPECT_NEAR(std::abs(v[1].nz), 0x10000, 2);
    // With no face to add anything, the sum has no length to normalise by; the result must be
    // zero, not the stale 123.
    EXPECT_EQ(v[6].nx | v[6].ny | v[6].nz, 0);
  }
}

// A quad's normal comes from its first three corners; the fourth is smoothed.
TEST_F(SceneTest, QuadNormalFromFirstThreeCorners)
{
  sSceneModel m;
  m.SetVertexCount(4, 1);
  // The last corner is lifted to z = 4.0, out of the plane of the other three. If it took part in
  // the face normal, nx or ny would no longer be 0.
  const sFixed P[4][3] = {{0, 0, 0}, {0x10000, 0, 0}, {0x10000, 0x10000, 0}, {0, 0x10000, 0x40000}};
  for (i32 i = 0; i < 4; i++) {
    m.vertices[i].x = P[i][0];
    m.vertices[i].y = P[i][1];
    m.vertices[i].z = P[i][2];
  }
  m.SetFaceCount(1);
  SetFace(m.faces[0], 4, 0, 1, 2, 3);
  m.CalcNormals();
  EXPECT_EQ(m.faces[0].nx, 0);
  EXPECT_EQ(m.faces[0].ny, 0);
  EXPECT_NEAR(std::abs(m.faces[0].nz), 0x10000, 2);
  // Here the sign counts: every corner, the lifted one included, must point to the same side as
  // the face.
  for (i32 i = 0; i < 4; i++)
    EXPECT_NEAR(m.vertices[i].nz, m.faces[0].nz, 2) << "corner " << i;
}

TEST_F(SceneTest, PositionTableFindsExactPositions)
{
  // The table is reached through free functions without a handle, so it is shared state: set it up
  // before any find or add, and release it at the end.
  sInitPositionHash(3);
  EXPECT_EQ(sFindPosition(1, 2, 3), nullptr);
  sPositionEntry* a = sAddPosition(1, 2, 3);
  sPositionEntry* b = sAddPosition(-1, 2, 3);
  EXPECT_NE(a, b);
  // Adding a known position returns its existing entry, so there is one entry per position to
  // gather a normal in.
  EXPECT_EQ(sAddPosition(1, 2, 3), a);
  EXPECT_EQ(sFindPosition(-1, 2, 3), b);
  EXPECT_EQ(a->nx | a->ny | a->nz, 0);
  // Negative coordinates are included because a signed hash could turn negative, while the result
  // must stay within 0 to 1023.
  for (i32 i = -1000; i < 1000; i++) {
    i32 h = sHashPosition(i * 0x10000, i, -i);
    EXPECT_GE(h, 0);
    EXPECT_LT(h, 1024);
  }
  sFreePositionHash();
}

}  // namespace
