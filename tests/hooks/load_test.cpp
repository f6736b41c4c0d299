// The load hook: the materials table, the model files and their
// registration order, the procedural scene's ids over reloads, and what a
// reload frees.
#include "tests/hooks/hooks_test.h"

#include "base/log.h"
#include "engine/engine.h"
#include "scene/director.h"
#include "show/hooks.h"
#include "show/procedural.h"
#include "tests/datafolder.h"
#include "tests/fataltext.h"

#include <filesystem>
#include "tests/showdata.h"

namespace {

TEST_F(HooksTest, MaterialTexturesKeepTheirFlags)
{
  // The terrain and the torus name 206, 2 and 1 again; the load's flags stay.
  const struct {
    u32 id, flags;
  } kTextures[] = {{206, 0x40}, {2, 0x80}, {1, 0x80}, {0, 0}, {4, 0x700}, {5, 0x80}, {232, 0x500}, {233, 0}, {234, 0}};
  StartUp();
  for (const auto& t : kTextures) {
    SCOPED_TRACE(t.id);
    const sTexture* texture = gEngine.FindTexture(t.id);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->flags & ~u32(TEX_DITHER), t.flags);
    EXPECT_EQ(texture->shrinkPriority, 0);
  }
}

// Model files on records 5, 6 and 7; the procedural scene's eight follow.
class RegistrationTest : public HooksTest {
protected:
  void SetUp() override
  {
    HooksTest::SetUp();
    WriteModel("models/yoda.wdo", sCubeModelFile(5, 1, 100, 0));
    WriteModel("models/death.wdo", sCubeModelFile(6, 1, 200, 0));
    WriteModel("models/hund.wdo", sCubeModelFile(7, 1, 300, 0));
  }

  static u32 FirstObject(i32 model)
  {
    const sModelData* m = gModels[model];
    return reinterpret_cast<const u32*>(m->Section(m->instances))[0] & 0xFFFF;
  }
};

TEST_F(RegistrationTest, ModelFilesInSlotOrderThenTheProceduralScene)
{
  StartUp();
  ASSERT_EQ(gModelCount, 3 + 8);
  EXPECT_EQ(reinterpret_cast<u8*>(gModels[0]), gModelFiles[12]);
  EXPECT_EQ(reinterpret_cast<u8*>(gModels[1]), gModelFiles[13]);
  EXPECT_EQ(reinterpret_cast<u8*>(gModels[2]), gModelFiles[15]);
  EXPECT_EQ(reinterpret_cast<u32*>(gModels[3]), gShowModels);
  const u32 kObjects[] = {5, 6, 7, 24, 16, 32, 36, 40, 88, 92, 96};
  for (i32 i = 0; i < gModelCount; i++)
    EXPECT_EQ(FirstObject(i), kObjects[i]) << i;
  for (i32 slot : {0, 11, 14})
    EXPECT_EQ(gModelFiles[slot], nullptr) << slot;
  EXPECT_NE(Log().find("Load models/tlbrve10.wdo Failed\n"), std::string::npos);
}

TEST_F(RegistrationTest, AMissingFileLeavesItsSlotEmptyAndTheLaterIndicesMoveDown)
{
  RemoveModel("models/death.wdo");
  StartUp();
  ASSERT_EQ(gModelCount, 2 + 8);
  EXPECT_EQ(gModelFiles[13], nullptr);
  EXPECT_EQ(FirstObject(1), 7u);   // hund where death's first model would be
  EXPECT_EQ(FirstObject(2), 24u);
  EXPECT_NE(Log().find("Load models/death.wdo Failed\n"), std::string::npos);
}

TEST_F(RegistrationTest, AFileTheEngineRefusesIsFatalNamingIt)
{
  std::vector<u8> bad = sCubeModelFile(7, 1, 300, 0);
  bad.resize(bad.size() / 2);   // its block runs past the file
  WriteModel("models/hund.wdo", bad);
  EXPECT_EXIT(StartUp(), testing::ExitedWithCode(1),
              FatalText("Bad model data \"models/hund.wdo\", block 0: block size outside the buffer"));
}

// Each file the show cannot start without, missing: one message names it.
TEST_F(HooksTest, AMissingDataSetFileIsNamedWithHowToMakeTheDataSet)
{
  const std::string folder = sTestDataFolder() + "/without";
  for (const char* missing : {"fonts/quz_08.scl", "softexp/tulbrine.3d", "tulbrine.vis"}) {
    SCOPED_TRACE(missing);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const char* name : {"fonts/quz_08.scl", "softexp/tulbrine.3d", "tulbrine.vis"})
      if (std::string(name) != missing) {
        std::filesystem::create_directories(std::filesystem::path(folder + "/" + name).parent_path());
        std::filesystem::copy_file(sTestDataFolder() + "/" + name, folder + "/" + name);
      }
    EXPECT_EXIT(
        {
          std::filesystem::current_path(folder);
          StartUp();
        },
        testing::ExitedWithCode(1),
        FatalText(std::string("The data set \"tulbrine\" has no file \"") + missing +
                  "\". Make and play the default data set with \"bash scripts/play.sh\" (it is made into "
                  "build/data/pack/tulbrine; vss=build/data/pack starts the show on it)."));
  }
  std::filesystem::remove_all(folder);
}

TEST_F(HooksTest, EveryLoadTakesNewProceduralIdsAndHoldsOneChain)
{
  StartUp();
  i32 first = gNextShowId;
  u32* chain = gShowModels;
  ASSERT_NE(chain, nullptr);
  gEngine.Load();
  EXPECT_EQ(gNextShowId, first + 9);   // one texture and eight models
  ASSERT_EQ(gModelCount, 8);
  EXPECT_EQ(reinterpret_cast<u32*>(gModels[0]), gShowModels);
  EXPECT_EQ(gEngine.indexBuffers[0].flags, RF_TRIANGLES);
}

// Under the leak check, a leak of any load shows at the end of this test.
TEST_F(RegistrationTest, FiftyReloadsKeepOneLoadsWorth)
{
  StartUp();
  i32 buffers = gEngine.indexBufferCount, textures = gEngine.textureCount;
  for (i32 i = 0; i < 50; i++)
    gEngine.Load();
  EXPECT_EQ(gModelCount, 3 + 8);
  EXPECT_EQ(gEngine.indexBufferCount, buffers);
  EXPECT_EQ(gEngine.textureCount, textures);
}

TEST_F(HooksTest, PreSimulationLogsOneLine)
{
  StartUp();
  EXPECT_NE(Log().find("Swarming..ok.\n"), std::string::npos);
}

} // namespace
