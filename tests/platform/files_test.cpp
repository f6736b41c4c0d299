#include "platform/system/files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A fresh folder under the system's temporary folder, removed afterwards.
class FilesTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    char pattern[] = "/tmp/files_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
  }
  void TearDown() override
  {
    std::error_code error;
    fs::remove_all(root, error);
  }

  std::string Path(const std::string& name) const { return root + "/" + name; }

  void Put(const std::string& name, const std::string& text) const
  {
    fs::create_directories(fs::path(Path(name)).parent_path());
    std::ofstream(Path(name), std::ios::binary) << text;
  }

  std::string Get(const std::string& name) const
  {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // The whole file through the module, or "<none>" when it does not open.
  static std::string ReadAll(const std::string& path)
  {
    sFileHandle f = sFileOpenRead(path.c_str());
    if (f == FILE_INVALID)
      return "<none>";
    std::string text(size_t(sFileSize(f)), '\0');
    uint32_t done = 0;
    bool ok = sFileRead(f, text.data(), uint32_t(text.size()), &done);
    sFileClose(f);
    return ok && done == text.size() ? text : "<short>";
  }

  std::string root;
};

TEST_F(FilesTest, WriteSeekReadAndEnd)
{
  sFileHandle w = sFileCreate(Path("a.bin").c_str());
  ASSERT_NE(w, FILE_INVALID);
  EXPECT_TRUE(sFileWrite(w, "0123456789", 10));
  EXPECT_TRUE(sFileFlush(w));
  sFileClose(w);

  sFileHandle r = sFileOpenRead(Path("a.bin").c_str());
  ASSERT_NE(r, FILE_INVALID);
  EXPECT_EQ(sFileSize(r), 10);
  EXPECT_EQ(sFileSeek(r, 6), 6);
  char buffer[8] = {};
  uint32_t done = 99;
  // Past the end: what there is, and the end-of-file code.
  EXPECT_FALSE(sFileRead(r, buffer, 8, &done));
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(sFileLastError(), FILE_ERROR_END);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(sFileSeek(r, 0), 0);
  EXPECT_TRUE(sFileRead(r, buffer, 3, &done));
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(std::string(buffer, 3), "012");
  sFileClose(r);

  // Create replaces: the old content is gone.
  w = sFileCreate(Path("a.bin").c_str());
  ASSERT_NE(w, FILE_INVALID);
  sFileClose(w);
  EXPECT_EQ(Get("a.bin"), "");
}

// A failing call leaves the system's code and its own text; the disk fault
// of the tests writes the bytes up to its limit, then fails every write.
TEST_F(FilesTest, ErrorsInTheSystemsWordsAndAFaultThatStopsWritesPartWay)
{
  EXPECT_EQ(sFileCreate(Path("none/a.bin").c_str()), FILE_INVALID);
  EXPECT_EQ(sFileLastError(), ENOENT);
  EXPECT_STREQ(sFileErrorText(sFileLastError()), "No such file or directory");
  EXPECT_STREQ(sFileErrorText(ENOSPC), "No space left on device");
  EXPECT_STREQ(sFileErrorText(FILE_ERROR_END), "Reached the end of the file");

  sFileHandle w = sFileCreate(Path("part.bin").c_str());
  ASSERT_NE(w, FILE_INVALID);
  sFileTestFailWrites(4, ENOSPC);
  EXPECT_TRUE(sFileWrite(w, "012", 3));
  EXPECT_FALSE(sFileWrite(w, "3456789", 7));
  EXPECT_EQ(sFileLastError(), ENOSPC);
  EXPECT_FALSE(sFileWrite(w, "x", 1));
  sFileTestFailWrites(0, 0);
  EXPECT_TRUE(sFileWrite(w, "!", 1));
  sFileClose(w);
  EXPECT_EQ(Get("part.bin"), "0123!");
}

TEST_F(FilesTest, OpenReadTakesOnlyExistingRegularFiles)
{
  fs::create_directories(Path("folder"));
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  EXPECT_EQ(sFileOpenRead(Path("missing").c_str()), FILE_INVALID);
  EXPECT_EQ(sFileLastError(), ENOENT);
  EXPECT_EQ(sFileOpenRead(Path("folder").c_str()), FILE_INVALID);
  // A FIFO without a writer must neither block nor open.
  EXPECT_EQ(sFileOpenRead(Path("pipe").c_str()), FILE_INVALID);
  EXPECT_EQ(sFileCreate(Path("no/such/folder/x").c_str()), FILE_INVALID);
}

// Windows data sets name their files in any case and with '\'.
TEST_F(FilesTest, LoosePathsResolveIgnoringCaseAndBackslashes)
{
  Put("Data/Models/Full.WDO", "model");
  Put("Data/textures/a.txt", "lower");
  Put("Data/textures/A.txt", "upper");
  struct Case {
    const char* path;
    const char* content;
  } cases[] = {
      {"Data/Models/Full.WDO", "model"},
      {"data/models/full.wdo", "model"},
      {"DATA\\MODELS\\FULL.WDO", "model"},
      {"Data\\Models/full.wdo", "model"},
      {"data//models\\\\Full.wdo", "model"},
      {"data/textures/a.txt", "lower"},   // an exact match wins
      {"data/textures/A.txt", "upper"},
      {"data/textures/A.TXT", "upper"},   // else the first in name order
      {"data/models/none.wdo", "<none>"},
      {"data/none/full.wdo", "<none>"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReadAll(Path(c.path)), c.content) << c.path;
}

TEST_F(FilesTest, CreateRenameAndDeleteResolveLikeOpen)
{
  Put("Data/Old.Txt", "old");
  // A new file goes into the existing folder under its own name.
  sFileHandle w = sFileCreate(Path("DATA\\New.bin").c_str());
  ASSERT_NE(w, FILE_INVALID);
  EXPECT_TRUE(sFileWrite(w, "new", 3));
  sFileClose(w);
  EXPECT_EQ(Get("Data/New.bin"), "new");

  // An existing file of another case is the one replaced.
  EXPECT_TRUE(sFileRename(Path("data/new.BIN").c_str(), Path("data\\old.txt").c_str()));
  EXPECT_EQ(Get("Data/Old.Txt"), "new");
  EXPECT_FALSE(fs::exists(Path("Data/New.bin")));
  EXPECT_FALSE(fs::exists(Path("Data/old.txt")));

  EXPECT_FALSE(sFileRename(Path("data/missing").c_str(), Path("data/x").c_str()));
  EXPECT_TRUE(sFileDelete(Path("DATA/OLD.TXT").c_str()));
  EXPECT_FALSE(fs::exists(Path("Data/Old.Txt")));
  EXPECT_FALSE(sFileDelete(Path("Data/Old.Txt").c_str()));
  EXPECT_EQ(sFileLastError(), ENOENT);
}

TEST_F(FilesTest, ListingIsSortedWithDotsSizesAndFolders)
{
  Put("Dir/b.txt", "12345");
  Put("Dir/A.txt", "");
  Put("Dir/sub/x", "x");
  Put("Dir/_", "1");
  std::vector<std::string> names;
  std::vector<uint64_t> sizes;
  std::vector<int> folders;
  sFileFindData d;
  sFileFind* find = sFileFindFirst(Path("dir\\").c_str(), &d);
  ASSERT_NE(find, nullptr);
  do {
    names.push_back(d.name);
    sizes.push_back(d.size);
    folders.push_back(d.isDirectory);
  } while (sFileFindNext(find, &d));
  sFileFindClose(find);
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "A.txt", "_", "b.txt", "sub"}));
  EXPECT_EQ(sizes, (std::vector<uint64_t>{0, 0, 0, 1, 5, 0}));
  EXPECT_EQ(folders, (std::vector<int>{1, 1, 0, 0, 0, 1}));

  EXPECT_EQ(sFileFindFirst(Path("nothing").c_str(), &d), nullptr);
  EXPECT_EQ(sFileFindFirst(Path("Dir/b.txt").c_str(), &d), nullptr);
}

TEST_F(FilesTest, CurrentFolder)
{
  char start[4096];
  ASSERT_GT(sFileGetCurrentFolder(start, sizeof start), 0);
  Put("Set/file", "here");
  EXPECT_TRUE(sFileSetCurrentFolder(Path("SET").c_str()));
  char now[4096];
  EXPECT_EQ(sFileGetCurrentFolder(now, sizeof now), int32_t(fs::canonical(Path("Set")).string().size()));
  EXPECT_EQ(fs::path(now), fs::canonical(Path("Set")));
  EXPECT_EQ(ReadAll("FILE"), "here");
  char tiny[4] = "abc";
  EXPECT_EQ(sFileGetCurrentFolder(tiny, sizeof tiny), 0);
  EXPECT_STREQ(tiny, "");
  EXPECT_FALSE(sFileSetCurrentFolder(Path("missing").c_str()));
  EXPECT_TRUE(sFileSetCurrentFolder(start));
}

// Taken when the test program was loaded, as the module takes its own.
const fs::path kStartFolder = fs::current_path();

// Settings' paths stay in the folder the program was started in, wherever
// the current folder has moved since.
TEST_F(FilesTest, StartPathsAreInTheFolderTheProgramWasStartedIn)
{
  ASSERT_TRUE(sFileSetCurrentFolder(root.c_str()));
  char path[4096];
  EXPECT_TRUE(sFileStartPath("out", path, sizeof path));
  EXPECT_EQ(std::string(path), (kStartFolder / "out").string());
  EXPECT_TRUE(sFileStartPath("dumps/song.wav", path, sizeof path));
  EXPECT_EQ(std::string(path), (kStartFolder / "dumps/song.wav").string());
  EXPECT_TRUE(sFileStartPath("/abs/out", path, sizeof path));
  EXPECT_STREQ(path, "/abs/out");
  // A result that does not fit: nothing.
  char small[8] = "junk";
  EXPECT_FALSE(sFileStartPath("out", small, sizeof small));
  EXPECT_STREQ(small, "");
  EXPECT_TRUE(sFileStartPath("/a/b/cd", small, sizeof small));
  EXPECT_FALSE(sFileStartPath("/a/b/cde", small, sizeof small));
  ASSERT_TRUE(sFileSetCurrentFolder(kStartFolder.c_str()));
}

// A path as a user in the start folder types it: what lies below that
// folder is relative to it, anything else stays absolute; a folder whose
// name only begins with the start folder's is not below it.
TEST(Files, PathsAreShownAsTypedInTheStartFolder)
{
  const std::string start = kStartFolder.string();
  const struct {
    std::string path, shown;
  } kCases[] = {
      {start, "."},
      {start + "/data/loose/tulbrine", "data/loose/tulbrine"},
      {start + "/recordvis", "recordvis"},
      {start + "-other/tulbrine", start + "-other/tulbrine"},
      {"/elsewhere/tulbrine", "/elsewhere/tulbrine"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(sFileSeenFromStart(c.path), c.shown) << c.path;
  char program[4096];
  ASSERT_GT(sFileGetProgramPath(program, sizeof program), 0);
  EXPECT_EQ(fs::path(program), fs::canonical("/proc/self/exe"));
  char small[4] = "abc";
  EXPECT_EQ(sFileGetProgramPath(small, sizeof small), 0);
  EXPECT_STREQ(small, "");
}

TEST(Files, Environment)
{
  char buffer[8] = "junk";
  unsetenv("FILES_TEST_VALUE");
  EXPECT_EQ(sFileGetEnvironment("FILES_TEST_VALUE", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
  setenv("FILES_TEST_VALUE", "", 1);
  EXPECT_EQ(sFileGetEnvironment("FILES_TEST_VALUE", buffer, sizeof buffer), 0);
  setenv("FILES_TEST_VALUE", "1234567", 1);
  EXPECT_EQ(sFileGetEnvironment("FILES_TEST_VALUE", buffer, sizeof buffer), 7);
  EXPECT_STREQ(buffer, "1234567");
  // One more character than fits: the length, and nothing copied.
  setenv("FILES_TEST_VALUE", "12345678", 1);
  EXPECT_EQ(sFileGetEnvironment("FILES_TEST_VALUE", buffer, sizeof buffer), 8);
  EXPECT_STREQ(buffer, "");
  unsetenv("FILES_TEST_VALUE");
}

} // namespace
