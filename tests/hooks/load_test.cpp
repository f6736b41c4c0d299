// The load hook: the materials table, the model files and their
// registration order, the procedural scene's ids over reloads, and what a
// reload frees.
#include "tests/hooks/hooks_test.h"

#include "base/log.h"
#include "base/shell.h"
#include "engine/engine.h"
#include "scene/director.h"
#include "show/hooks.h"
#include "show/procedural.h"
#include "tests/datafolder.h"
#include "tests/director/director_test.h"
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
// The folder has no other model file: slots 0-11 keep their places with
// stand-ins, as many as each file of the default data set holds.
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
  // The places the default data set's files of the slots before slot take.
  static i32 PlacesBefore(i32 slot)
  {
    i32 n = 0;
    for (i32 i = 0; i < slot; i++)
      n += gModelFileModels[i];
    return n;
  }
};

TEST_F(RegistrationTest, ModelFilesInSlotOrderThenTheProceduralScene)
{
  StartUp();
  const i32 missing = PlacesBefore(12);
  ASSERT_EQ(missing, 32);
  ASSERT_EQ(gModelCount, missing + 3 + 8);
  EXPECT_EQ(reinterpret_cast<u8*>(gModels[missing]), gModelFiles[12]);
  EXPECT_EQ(reinterpret_cast<u8*>(gModels[missing + 1]), gModelFiles[13]);
  EXPECT_EQ(reinterpret_cast<u8*>(gModels[missing + 2]), gModelFiles[15]);
  EXPECT_EQ(reinterpret_cast<u32*>(gModels[missing + 3]), gShowModels);
  const u32 kObjects[] = {5, 6, 7, 24, 16, 32, 36, 40, 88, 92, 96};
  for (i32 i = missing; i < gModelCount; i++)
    EXPECT_EQ(FirstObject(i), kObjects[i - missing]) << i;
  for (i32 slot : {0, 11, 14})
    EXPECT_EQ(gModelFiles[slot], nullptr) << slot;
  EXPECT_EQ(gModelStandIns[14], nullptr);
  EXPECT_NE(Log().find("Load models/tlbrve10.wdo Failed\n"), std::string::npos);
}

// The visibility stream and the engine number models by their place in the
// load order: a missing file's places are kept, with stand-ins that no view
// draws, so that the later files' models keep their numbers.
TEST_F(RegistrationTest, AMissingFileKeepsItsPlacesAndNothingIsDrawnForIt)
{
  RemoveModel("models/death.wdo");
  StartUp();
  const i32 death = PlacesBefore(13);
  ASSERT_EQ(gModelFileModels[13], 1);
  ASSERT_EQ(gModelCount, death + 1 + 1 + 8);
  EXPECT_EQ(gModelFiles[13], nullptr);
  EXPECT_EQ(FirstObject(death - 1), 5u);
  EXPECT_EQ(FirstObject(death + 1), 7u);   // hund keeps its number
  EXPECT_EQ(reinterpret_cast<u32*>(gModels[death + 2]), gShowModels);
  // The stand-in: one inline instance that is in no view and not visible,
  // no vertex, no triangle, no line, its group in the plain buffer of
  // untextured triangles that every load makes.
  const sModelData* m = gModels[death];
  EXPECT_EQ(reinterpret_cast<const u8*>(m), reinterpret_cast<const u8*>(gModelStandIns[13]));
  const u32* instance = reinterpret_cast<const u32*>(m->Section(m->instances));
  EXPECT_EQ(instance[0], u32(INSTANCE_LAST));
  EXPECT_EQ(instance[1], 0u);
  sModelCounts counts;
  ASSERT_EQ(sCheckModelData(m, m->size & BLOCK_SIZE_MASK, &counts), nullptr);
  EXPECT_EQ(counts.vertices + counts.triangles + counts.lines, 0);
  const sIndexBuffer& buffer =
      gEngine.indexBuffers[reinterpret_cast<const sFaceGroup*>(m->Section(m->faceGroups))->indexBuffer];
  EXPECT_EQ(buffer.flags, RF_TRIANGLES);
  EXPECT_EQ(buffer.texture, nullptr);
  EXPECT_EQ(sLogLines("Load models/death.wdo Failed").size(), 1u);
  EXPECT_EQ(sLogLines("models/death.wdo: not loaded, its models keep their places and are not drawn").size(), 1u);
  // Reloads make the stand-ins afresh, as they do the files.
  gEngine.Load();
  EXPECT_EQ(gModelCount, death + 1 + 1 + 8);
  EXPECT_EQ(FirstObject(death + 1), 7u);
}

TEST_F(RegistrationTest, AFileTheEngineRefusesIsFatalNamingIt)
{
  std::vector<u8> bad = sCubeModelFile(7, 1, 300, 0);
  bad.resize(bad.size() / 2);   // its block runs past the file
  WriteModel("models/hund.wdo", bad);
  EXPECT_EXIT(StartUp(), testing::ExitedWithCode(1),
              FatalText("Bad model data \"models/hund.wdo\", block 0: block size outside the buffer"));
}

// What the messages over a loose data set's stream say to do: the recorder
// beside the program, on the data set's folder.
testing::Matcher<const std::string&> RemakeAdvice(const std::string& before, const std::string& folder)
{
  return testing::AllOf(
      testing::HasSubstr("[Loader]\n" + before + " Make it again with \""),
      testing::ContainsRegex("recordvis " + folder + "\", which records it from the data set's timeline\\.\n"));
}

// What the messages over a loose data set's other files say to do: the
// builder beside the program mends the data set's folder.
testing::Matcher<const std::string&> MendAdvice(const std::string& before, const std::string& folder)
{
  return testing::AllOf(testing::HasSubstr("[Loader]\n" + before + " Mend it with \""),
                        testing::ContainsRegex("makedata --mend " + folder +
                                               "\", which writes the default data set's files it lacks and keeps "
                                               "the others\\.\n"));
}

// Each file the show cannot start without, missing from the loose data set
// it was started in: one message names it, and how to make it again.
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
        std::string(missing) == "tulbrine.vis"
            ? RemakeAdvice("The data set \"tulbrine\" has no file \"tulbrine.vis\".", folder)
            : MendAdvice(std::string("The data set \"tulbrine\" has no file \"") + missing + "\".", folder));
  }
  std::filesystem::remove_all(folder);
}

// An empty stream would play nothing: the show would stand on its first
// picture. The first frame ends the program naming the file.
TEST_F(HooksTest, AnEmptyVisibilityStreamEndsTheStartNamingIt)
{
  WriteDataFile("tulbrine.vis", {});
  StartUp();
  EXPECT_EXIT(sShowFrame(), testing::ExitedWithCode(1),
              RemakeAdvice("visibility stream tulbrine.vis is damaged at byte 0: the stream is empty.",
                           sTestDataFolder()));
}

TEST_F(HooksTest, EveryLoadTakesNewProceduralIdsAndHoldsOneChain)
{
  StartUp();
  i32 first = gNextShowId;
  u32* chain = gShowModels;
  ASSERT_NE(chain, nullptr);
  gEngine.Load();
  EXPECT_EQ(gNextShowId, first + 9);   // one texture and eight models
  ASSERT_EQ(gModelCount, 35 + 8);      // after the stand-ins of every model file
  EXPECT_EQ(reinterpret_cast<u32*>(gModels[35]), gShowModels);
  EXPECT_EQ(gEngine.indexBuffers[0].flags, RF_TRIANGLES);
}

// Under the leak check, a leak of any load shows at the end of this test.
TEST_F(RegistrationTest, FiftyReloadsKeepOneLoadsWorth)
{
  StartUp();
  i32 buffers = gEngine.indexBufferCount, textures = gEngine.textureCount;
  for (i32 i = 0; i < 50; i++)
    gEngine.Load();
  EXPECT_EQ(gModelCount, 32 + 3 + 8);
  EXPECT_EQ(gEngine.indexBufferCount, buffers);
  EXPECT_EQ(gEngine.textureCount, textures);
}

TEST_F(HooksTest, PreSimulationLogsOneLine)
{
  StartUp();
  EXPECT_NE(Log().find("Swarming..ok.\n"), std::string::npos);
}

} // namespace
