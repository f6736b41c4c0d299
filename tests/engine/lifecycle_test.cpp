// The engine record's life cycle, model registration and the sort of the
// index buffers.
#include <gtest/gtest.h>

#include <cstring>

#include "base/log.h"
#include "tests/datafolder.h"
#include "tests/engine/engine_test.h"

using ::testing::ExitedWithCode;

namespace {

// Checks the global engine record from reset through init, load, render and release to exit,
// together with the tables that belong to it: objects, views, models and index buffers. The
// fixture resets the engine before a test and releases it afterwards, since the tests share these
// globals. Load calls back into gTestHooks.onLoad, where a test registers its own models, textures
// and buffers, and the engine then assigns and sorts the index buffers. Registered models stay in
// the test's own vectors, so a chain has to outlive its use by the engine.
class EngineLifeCycle : public ::testing::Test {
 protected:
  void SetUp() override { sTestResetEngine(); }
  void TearDown() override { gEngine.Release(); }
};

TEST_F(EngineLifeCycle, ResetDefaults)
{
  sObject o;
  // A non-zero fill makes a field that Reset forgets show up as 0x5A5A... instead of passing as a
  // lucky zero.
  std::memset(&o, 0x5A, sizeof o);
  // The line buffer is the one field given a value of its own, because Reset has to keep it.
  o.lineBuffer = 7;
  o.Reset();
  EXPECT_EQ(o.flags, 0u);
  EXPECT_EQ(o.GetPlacement(), u32(PLACE_WORLD));
  EXPECT_EQ(o.viewMask, 1u);
  EXPECT_EQ(o.lightType, 1);
  EXPECT_EQ(o.lightRange, 26);
  EXPECT_EQ(o.lineBuffer, 7);
  EXPECT_EQ(o.lightColor[0], 255);
  EXPECT_EQ(o.lightColor[2], 255);
  EXPECT_EQ(o.lightColor[3], 0x5A);   // byte 3 is left alone
  EXPECT_EQ(o.planeNormal[1], 0x10000);
  EXPECT_EQ(o.lightDir[1], 0x10000);
  EXPECT_EQ(o.shadowColor, 0xFF808080u);
  // 0x10000 is one in these matrices, so the reset rotation is the identity.
  EXPECT_EQ(o.rotation.m[0][0], 0x10000);
  EXPECT_EQ(o.rotation.m[0][1], 0);
  EXPECT_EQ(o.camMatrix.m[2][2], 0x10000);

  sView v;
  std::memset(&v, 0x5A, sizeof v);
  v.Reset();
  EXPECT_EQ(v.zoom, 0x10000);
  EXPECT_EQ(v.clearColor, 0xFF000000u);
  EXPECT_EQ(v.x1, 0);
  EXPECT_EQ(v.active, 0);
  EXPECT_EQ(v.clearEnable, 1);
  EXPECT_EQ(v.fogStart, 0x80000);
  EXPECT_EQ(v.fogEnd, 0x40000000);
  EXPECT_EQ(v.fogColor, 0xFFC0C0FFu);
  EXPECT_EQ(v.buffers, nullptr);
  EXPECT_EQ(v.midDepth, 128);
}

TEST_F(EngineLifeCycle, InitResetsTablesAndCallsTheShow)
{
  // The dirtied entries are not the first of their tables, so an Init that reset only entry 0
  // would fail here.
  gObjects[5].flags = OBJ_VISIBLE;
  gViews[3].active = 1;
  gEngine.postKind = 3;
  // Set to zero right before the call, so that only this Init is counted.
  gTestHooks.initCalls = 0;
  gEngine.Init();
  EXPECT_EQ(gTestHooks.initCalls, 1);
  EXPECT_EQ(gObjects[5].flags, 0u);
  EXPECT_EQ(gViews[3].active, 0);
  EXPECT_EQ(gEngine.postKind, 0);
  EXPECT_EQ(gEngine.softShowPage, -1);
  EXPECT_EQ(gEngine.textTop, gEngine.textBuffer);
  EXPECT_EQ(gEngine.textWord1, -1);
}

TEST_F(EngineLifeCycle, SettersSwitchFadeAndPostEffect)
{
  gEngine.SetFade(0x80FF0000);
  EXPECT_EQ(gEngine.fadeColor, 0x80FF0000u);
  // Zero has to be stored like any other value. If the setter ignored it, the fade colour of the
  // line above would remain.
  gEngine.SetFade(0);
  EXPECT_EQ(gEngine.fadeColor, 0u);
  gEngine.SetPostEffect(2, 0xFF00FF00, 0x8000);
  EXPECT_EQ(gEngine.postKind, 2);
  EXPECT_EQ(gEngine.postColor, 0xFF00FF00u);
  EXPECT_EQ(gEngine.postAmount, 0x8000);
  gEngine.SetPostEffect(0, 0, 0);
  EXPECT_EQ(gEngine.postKind, 0);
}

std::vector<u32> TwoBlockChain()
{
  sModelWriter w;
  for (int b = 0; b < 2; b++) {
    w.BeginBlock();
    w.Sphere(0, 0, 0, 10);
    w.Vertex(0, 0, 0);
    w.Vertex(1, 0, 0);
    w.Vertex(0, 1, 0);
    // Only the second block blends, so the two blocks need different index buffers: one opaque,
    // one drawn late.
    w.Group(u16(RF_TRIANGLES | (b ? u32(RF_BLEND_ADD) : 0u)), NO_SLOT, NO_SLOT, {0, 1, 2});
    w.TextureRef(0, NO_TEXTURE);
    w.ObjectRef(b);
    w.EndBlock();
  }
  return w.Finish();
}

TEST_F(EngineLifeCycle, ChainsRegisterEveryBlock)
{
  std::vector<u32> one = sTestSimpleModel({{0, 0, 0}}, {0, 0, 0});
  gEngine.AddModels(reinterpret_cast<sModelData*>(one.data()), i32(one.size() * 4), "one");
  EXPECT_EQ(gModelCount, 1);
  std::vector<u32> two = TwoBlockChain();
  gEngine.AddModels(reinterpret_cast<sModelData*>(two.data()), i32(two.size() * 4), "two");
  ASSERT_EQ(gModelCount, 3);
  // The table points into the caller's vector; the chain is not copied.
  EXPECT_EQ(gModels[1], reinterpret_cast<sModelData*>(two.data()));
  EXPECT_FALSE(gModels[1]->IsLast());
  // The size word also carries flags. Masking bit 31 and the two low bits leaves the bytes from
  // one block to the next.
  EXPECT_EQ(reinterpret_cast<u8*>(gModels[2]) - reinterpret_cast<u8*>(gModels[1]), i64(gModels[1]->size & 0x7FFFFFFC));
  EXPECT_TRUE(gModels[2]->IsLast());
}

TEST_F(EngineLifeCycle, RegistrationLimits)
{
  EXPECT_EXIT(gEngine.AddModels(nullptr, 0, "null"), ExitedWithCode(1), "Assertion in line 891, file engine");

  // A chain the table has no room for is named: one place left, two blocks.
  std::vector<u32> one = sTestSimpleModel({{0, 0, 0}}, {0, 0, 0});
  // The same chain may be registered again and again; each time it takes another place in the
  // table.
  for (int i = 0; i < MAX_MODELS - 1; i++)
    gEngine.AddModels(reinterpret_cast<sModelData*>(one.data()), i32(one.size() * 4), "one");
  std::vector<u32> two = TwoBlockChain();
  EXPECT_EXIT(gEngine.AddModels(reinterpret_cast<sModelData*>(two.data()), i32(two.size() * 4), "models/two.wdo"),
              ExitedWithCode(1), "models/two.wdo: Assertion in line 895, file engine");
  // The refused chain died in a child process, so the last place is still free here and a single
  // block fits it.
  gEngine.AddModels(reinterpret_cast<sModelData*>(one.data()), i32(one.size() * 4), "one");
  EXPECT_EQ(gModelCount, MAX_MODELS);
  EXPECT_EXIT(gEngine.AddModels(reinterpret_cast<sModelData*>(one.data()), i32(one.size() * 4), "models/one.wdo"),
              ExitedWithCode(1), "models/one.wdo: Assertion in line 895, file engine");
}

TEST_F(EngineLifeCycle, SortByKeyThenCreationOrder)
{
  const u8 keys[] = {193, 64, 192, 65, 64, 193, 65};
  for (u8 key : keys) {
    // The running count in the second field keeps equal sort keys apart. Without it the second 64
    // would just find buffer 1 again.
    sIndexBufferKey k = {RF_TRIANGLES, u16(gEngine.indexBufferCount), key, nullptr, nullptr};
    gEngine.FindIndexBuffer(&k);
  }
  gEngine.SortIndexBuffers();
  // Key 64 belongs to buffers 1 and 4, 65 to 3 and 6, 192 to 2, and 193 to 0 and 5. Equal keys
  // stay in the order of creation.
  const int expected[] = {1, 4, 3, 6, 2, 0, 5};
  for (int i = 0; i < 7; i++)
    EXPECT_EQ(gEngine.sortedBuffers[i] - gEngine.indexBuffers, expected[i]) << "position " << i;
}

TEST_F(EngineLifeCycle, LoadTwiceKeepsOnlyTheSecondRun)
{
  std::vector<u32> first = sTestSimpleModel({{0, 0, 0}}, {0, 0, 0});
  std::vector<u32> second = TwoBlockChain();
  int run = 0;
  gTestHooks.onLoad = [&] {
    // The first Load registers the one-block chain, the second Load the two-block chain.
    std::vector<u32>& chain = run++ == 0 ? first : second;
    gEngine.AddModels(reinterpret_cast<sModelData*>(chain.data()), i32(chain.size() * 4), "chain");
    sIndexBufferKey k;
    k.Set(RF_TRIANGLES, nullptr, nullptr);
    gEngine.FindIndexBuffer(&k);
  };
  gEngine.Load();
  EXPECT_EQ(gModelCount, 1);
  // The show's buffer and the plain one, which the model's opaque material equals.
  EXPECT_EQ(gEngine.indexBufferCount, 2);
  gEngine.Load();
  EXPECT_EQ(gTestHooks.loadCalls, 2);
  // Two and not three: the second Load drops the first run's model before it registers its own.
  ASSERT_EQ(gModelCount, 2);
  EXPECT_EQ(gModels[0], reinterpret_cast<sModelData*>(second.data()));
  ASSERT_EQ(gEngine.indexBufferCount, 3);
  EXPECT_EQ(gEngine.indexBuffers[0].sortKey, SORT_IMMEDIATE);
  EXPECT_EQ(gEngine.indexBuffers[1].sortKey, SORT_MODEL);
  EXPECT_EQ(gEngine.indexBuffers[2].sortKey, SORT_MODEL_LATE);
  // The opaque model buffer comes ahead of the show's, although it was created after it, and the
  // blended one goes last.
  EXPECT_EQ(gEngine.sortedBuffers[0], &gEngine.indexBuffers[1]);
  EXPECT_EQ(gEngine.sortedBuffers[1], &gEngine.indexBuffers[0]);
  EXPECT_EQ(gEngine.sortedBuffers[2], &gEngine.indexBuffers[2]);
  EXPECT_NE(std::strstr(gLogBuffer, "---------> Sort Index Buffers\n---------> Allocate Effect Buffers\n"), nullptr);
  EXPECT_NE(std::strstr(gLogBuffer, "*** Models            2\n*** Vertices          0\n*** Index Buffers     3\n"), nullptr);
  EXPECT_NE(std::strstr(gLogBuffer, "*** VRam Size         0kb\n"), nullptr);
}

TEST_F(EngineLifeCycle, ReleaseEmptiesTheLoad)
{
  sTestStartDisplay();
  // Written before Load, because the hook asks for a texture with this id.
  sTestWritePlainTexture(0x1234, 8, 8);
  std::vector<u32> chain = TwoBlockChain();
  gTestHooks.onLoad = [&] {
    gEngine.AddModels(reinterpret_cast<sModelData*>(chain.data()), i32(chain.size() * 4), "chain");
    gEngine.AddTexture(0x1234, 3);
  };
  gEngine.Load();
  EXPECT_EQ(gEngine.textureCount, 1);
  // One view is moved off the origin, so that the loop below can tell that Release sets the
  // rectangles anew.
  gViews[4].x0 = 50;
  // TearDown releases once more after the display has stopped, when models, textures and buffers
  // are already gone.
  gEngine.Release();
  EXPECT_EQ(gModelCount, 0);
  EXPECT_EQ(gEngine.textureCount, 0);
  EXPECT_EQ(gEngine.indexBufferCount, 0);
  for (const sView& v : gViews) {
    EXPECT_EQ(v.x0, 0);
    EXPECT_EQ(v.y0, 0);
    EXPECT_EQ(v.x1, gRenderWidth);
    EXPECT_EQ(v.y1, gRenderHeight);
  }
  sTestStopDisplay();
}

TEST_F(EngineLifeCycle, RenderWithoutViewsTouchesNothing)
{
  // Two different numbers show which counter goes where: vertexCount is taken over into
  // vertexStat, while triangleStat starts again from 0.
  gEngine.vertexCount = 17;
  gEngine.triangleStat = 5;
  gEngine.Render();
  EXPECT_EQ(gEngine.triangleStat, 0);
  EXPECT_EQ(gEngine.vertexStat, 17);
  EXPECT_EQ(gOverlayCount, 0);
}

TEST_F(EngineLifeCycle, ExitCallsTheShowFirstAndFreesBuffers)
{
  sIndexBufferKey k;
  k.Set(RF_TRIANGLES, nullptr, nullptr);
  // Creates a buffer first, so that the zero count after Exit means something was freed.
  gEngine.FindIndexBuffer(&k);
  gEngine.Exit();
  EXPECT_EQ(gTestHooks.exitCalls, 1);
  EXPECT_EQ(gEngine.indexBufferCount, 0);
}

}  // namespace
