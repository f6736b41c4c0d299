// The show's procedural scene through the converter: it fits the show's
// 4 MB, the engine takes all eight models, and they read back as built.
#include "base/math.h"
#include "show/procedural.h"
#include "tests/scene/convert_check.h"

#include <gtest/gtest.h>

namespace {

class ShowSceneTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { sInitMath(); }
  void SetUp() override
  {
    sResetRandom();
    sResetLog();
  }
};

TEST_F(ShowSceneTest, ConvertsWithinTheShowsCapacityAndReadsBack)
{
  sScene scene;
  i32 id = gNextShowId;
  sBuildProceduralScene(&scene);
  ASSERT_EQ(scene.modelCount, 8u);
  ASSERT_EQ(scene.textureCount, 1u);
  EXPECT_EQ(scene.textures[0]->id, id);
  for (u32 i = 0; i < 8; i++)
    EXPECT_EQ(scene.models[i]->id, id + 1 + i32(i));
  EXPECT_EQ(gNextShowId, id + 9);

  std::vector<u32> chain = ConvertScene(scene, 0x400000);
  std::vector<sModelData*> blocks = RegisterChain(chain);
  ASSERT_EQ(blocks.size(), 8u);
  const i32 firstObjects[8] = {24, 16, 32, 36, 40, 88, 92, 96};
  for (u32 i = 0; i < 8; i++) {
    SCOPED_TRACE(i);
    const u32* inst = reinterpret_cast<const u32*>(blocks[i]->Section(blocks[i]->instances));
    EXPECT_EQ(inst[0] & 0xFFFF, u32(firstObjects[i]));
    ExpectRoundTrip(*scene.models[i], blocks[i]);
  }
  // The torus: one material with both stages, environment-mapped. A texture
  // the scene does not hold gets attributes 1; at the first load the scene's
  // own texture has id 1, the torus's second stage, and gives its defaults.
  const u32* refs = reinterpret_cast<const u32*>(blocks[0]->Section(blocks[0]->textureRefs));
  EXPECT_EQ(refs[0], 1u);
  EXPECT_EQ(refs[1], 2u);
  EXPECT_EQ(refs[3], (id == 1 ? 0u : 1u) | REF_LAST);
  EXPECT_EQ(refs[4], 1u);
  for (u32 f : StreamFlags(blocks[0]))
    EXPECT_EQ(f & VF_ENVMAP, (f & VF_EMIT) ? u32(VF_ENVMAP) : 0u);
  // The terrain: one output vertex per grid point, each edge once.
  sModelCounts counts;
  ASSERT_EQ(sCheckModelData(blocks[1], u64(blocks[1]->size & BLOCK_SIZE_MASK), &counts), nullptr);
  EXPECT_EQ(counts.vertices, 65 * 65);
  EXPECT_EQ(counts.triangles, 2 * 64 * 64);
  ExpectUniqueEdges(*scene.models[1], blocks[1]);
  EXPECT_EQ(counts.lines, 64 * 65 * 2 + 64 * 64);
  // A cloud: two-sided, no texture known, its quads' edges.
  EXPECT_EQ(blocks[5]->extraFlags, 0x20u);
  ExpectUniqueEdges(*scene.models[5], blocks[5]);
}

}  // namespace
