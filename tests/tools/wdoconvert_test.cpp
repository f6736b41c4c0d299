// wdoconvert: a scene file in, the converter's chain out; bad input gets a
// message and exit code 1 and leaves the output file as it was.
#include "base/log.h"
#include "base/math.h"
#include "scene/converter.h"
#include "scene/scene.h"
#include "tests/shellword.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs the wdoconvert program through the shell and checks its exit code, its messages and the
// files it leaves in a temporary folder made anew for each test. The input scenes are built from
// small square models and saved by sScene in the test process, or cut short on purpose. For a good
// scene the expected bytes come from sWDEConverter, run here on the same saved file, so the
// program is held to the converter's result and not to stored bytes.
struct sRun {
  int code;
  std::string output;   // stdout and stderr
};

// wdoconvert with arguments, shell words.
sRun RunTool(const std::string& arguments)
{
  // Only the program's path is quoted here, so callers must pass each path in arguments through
  // ShellWord themselves.
  std::string command = ShellWord(WDOCONVERT) + " " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  sRun run = {-1, ""};
  if (!pipe)
    return run;
  char buffer[512];
  // The pipe is read to its end before pclose, which waits for the program: a full pipe would
  // otherwise hold up its writes.
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
    run.output.append(buffer, n);
  int status = pclose(pipe);
  // A run ended by a signal gives -1, as a failed popen does, which matches none of the codes 0, 1
  // and 2 the tests expect.
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::vector<u8> ReadFile(const fs::path& path)
{
  // A file that cannot be opened reads as an empty vector.
  std::ifstream file(path, std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(file), {});
}

void WriteFile(const fs::path& path, const std::string& text)
{
  // The temporary stream closes at the end of the statement, so the text is on file before a
  // program is started.
  std::ofstream(path, std::ios::binary) << text;
}

// A square of two triangles of two textures, drawn at firstObject.
sSceneModel* NewSquare(i32 id, i32 firstObject)
{
  sSceneModel* m = new sSceneModel;
  m->id = id;
  m->firstObject = firstObject;
  m->SetVertexCount(4, 1);
  // Bit 0 of i picks the x side and bit 1 the z side: i = 1 is (0x100000, 0), i = 2 is (0,
  // 0x100000) and i = 3 has both.
  for (i32 i = 0; i < 4; i++) {
    m->vertices[i].x = (i & 1) * 0x100000;
    m->vertices[i].z = (i >> 1) * 0x100000;
    m->vertices[i].u = (i & 1) * 0x10000;
  }
  m->SetFaceCount(2);
  // The triangles share the edge between corners 1 and 2 and are listed in the same turning
  // direction.
  const i32 corners[2][3] = {{0, 1, 2}, {1, 3, 2}};
  for (i32 f = 0; f < 2; f++) {
    m->faces[f].count = 3;
    for (i32 c = 0; c < 3; c++)
      m->faces[f].index[c] = corners[f][c];
    m->faces[f].texture = 10 + f;
  }
  return m;
}

class WdoConvertTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { sInitMath(); }
  void SetUp() override
  {
    std::string pattern = (fs::temp_directory_path() / "wdoconvert-XXXXXX").string();
    // mkdtemp writes the folder's name over the X's, so it needs a writable copy, and the range
    // copy leaves out the closing zero.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir_ = name.data();
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const char* name) const { return (dir_ / name).string(); }
  // The folder's files but the given ones: nothing half-written stays behind.
  std::vector<std::string> Files() const
  {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_))
      out.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted to compare with a literal
    // list.
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_;
};

TEST_F(WdoConvertTest, WritesTheConvertersChain)
{
  sScene scene;
  scene.AddModel(NewSquare(1, 3));
  scene.AddModel(NewSquare(2, 7));
  ASSERT_TRUE(scene.Save(Path("square.3d").c_str()));
  WriteFile(Path("square.wdo"), "an older file");

  sRun run = RunTool(ShellWord(Path("square.3d")) + " " + ShellWord(Path("square.wdo")));
  EXPECT_EQ(run.code, 0) << run.output;
  EXPECT_EQ(run.output, "");

  sScene loaded;
  loaded.Load(Path("square.3d").c_str());
  sWDEConverter converter;
  const u8* chain = reinterpret_cast<const u8*>(converter.Create(&loaded, 0x10000));
  // used counts 4-byte words, hence the factor 4 for the end of the byte range.
  EXPECT_EQ(ReadFile(Path("square.wdo")), std::vector<u8>(chain, chain + converter.used * 4));
  EXPECT_EQ(Files(), (std::vector<std::string>{"square.3d", "square.wdo"}));
}

TEST_F(WdoConvertTest, BadInputKeepsTheOldOutput)
{
  sScene empty;
  ASSERT_TRUE(empty.Save(Path("empty.3d").c_str()));
  sScene farObject;
  farObject.AddModel(NewSquare(1, 2000));   // no such object record
  ASSERT_TRUE(farObject.Save(Path("far.3d").c_str()));
  sScene good;
  good.AddModel(NewSquare(1, 3));
  ASSERT_TRUE(good.Save(Path("good.3d").c_str()));
  std::vector<u8> bytes = ReadFile(Path("good.3d"));
  std::ofstream(Path("cut.3d"), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 100);
  WriteFile(Path("out.wdo"), "keep me");

  struct Case {
    std::string scene;
    std::string message;
  };
  const Case cases[] = {
    {Path("missing.3d"), "wdoconvert: cannot read " + Path("missing.3d") + "\n"},
    {Path("empty.3d"), "wdoconvert: " + Path("empty.3d") + " holds no models\n"},
    {Path("far.3d"), "wdoconvert: model 0 of " + Path("far.3d") +
                         " cannot be shown: instance names an object record out of range\n"},
    {Path("cut.3d"), "sScene::Load() scene file currupted"},
  };
  // The cases share one out.wdo, so its text must outlast all four runs.
  for (const Case& c : cases) {
    sRun run = RunTool(ShellWord(c.scene) + " " + ShellWord(Path("out.wdo")));
    EXPECT_EQ(run.code, 1) << c.scene;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    std::vector<u8> kept = ReadFile(Path("out.wdo"));
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep me") << c.scene;
  }
  EXPECT_EQ(Files(), (std::vector<std::string>{"cut.3d", "empty.3d", "far.3d", "good.3d", "out.wdo"}));
}

TEST_F(WdoConvertTest, UsageAndUnwritableOutput)
{
  sRun usage = RunTool("only-one");
  EXPECT_EQ(usage.code, 2);
  EXPECT_EQ(usage.output, "usage: wdoconvert SCENE MODEL\n");

  sScene good;
  good.AddModel(NewSquare(1, 3));
  ASSERT_TRUE(good.Save(Path("good.3d").c_str()));
  // The scene is valid here, so the missing output folder is what makes the run fail.
  sRun run = RunTool(ShellWord(Path("good.3d")) + " " + ShellWord(Path("no-folder/out.wdo")));
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.output.find("wdoconvert: cannot write " + Path("no-folder/out.wdo") + "\n"), std::string::npos)
      << run.output;
}

}  // namespace
