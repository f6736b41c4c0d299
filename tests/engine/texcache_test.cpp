// The texture cache: the round trip through "textures/cache.raw", the second
// identical run that writes nothing, per-texture files whose bytes depend
// only on the texels, and cache files that are damaged, stale, short or too
// long.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/loadsave.h"
#include "base/log.h"
#include "images/bitmap.h"
#include "tests/datafolder.h"
#include "tests/engine/engine_test.h"
#include "tests/fataltext.h"
#include "tests/images/dirtyheap.h"

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

class TextureCache : public ::testing::Test {
 protected:
  void SetUp() override { sTestStartDisplay(); }
  void TearDown() override { sTestStopDisplay(); }

  static void RegisterOnLoad(std::vector<u32> ids)
  {
    gTestHooks.onLoad = [ids] {
      for (u32 id : ids)
        gEngine.AddTexture(id, 0x500 | 1);
    };
  }
  // The engine started afresh (Init reads the cache); the display stays.
  static void Restart()
  {
    gEngine.Release();
    gEngine.Init();
  }
  // A run from Init to Exit.
  static void Run()
  {
    sResetLog();
    Restart();
    gEngine.Load();
    gEngine.Exit();
  }
  static std::string Log() { return gLogBuffer; }
  static std::vector<std::string> RawFiles()
  {
    std::vector<std::string> names;
    for (const auto& f : fs::directory_iterator(sTestDataFolder() + "/textures"))
      if (f.path().extension() == ".raw" && f.path().filename() != "cache.raw")
        names.push_back(f.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static void RemoveRawFiles()
  {
    for (const std::string& name : RawFiles())
      fs::remove(sTestDataFolder() + "/textures/" + name);
  }
  static std::vector<u8> CacheFile()
  {
    std::ifstream in(sTestDataFolder() + "/textures/cache.raw", std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
  }
  static void WriteCache(const std::vector<sTextureCacheEntry>& records, size_t extraBytes = 0)
  {
    std::vector<u8> bytes(records.size() * 64 + extraBytes);
    std::memcpy(bytes.data(), records.data(), records.size() * 64);
    sSaveBytes(sTestDataFolder() + "/textures/cache.raw", bytes);
  }
};

} // namespace

TEST_F(TextureCache, RoundTripAndASecondIdenticalRun)
{
  sTestWritePlainTexture(0xE1000002, 64, 32);
  sTestWritePlainTexture(0x7, 16, 16);
  RegisterOnLoad({0xE1000002, 0x7});
  Run();
  EXPECT_THAT(Log(), HasSubstr("tex 4, bmap 4, id e1000002\n"));
  // One record per texture, as uploaded: 64 x 32 RGB888, seven levels.
  i32 size = 0;
  u8* file = sLoadFile("textures/cache.raw", &size);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(size, 128);
  sTextureCacheEntry first;
  std::memcpy(&first, file, 64);
  delete[] file;
  EXPECT_EQ(first.id, 0xE1000002u);
  EXPECT_EQ(first.width, 64);
  EXPECT_EQ(first.height, 32);
  EXPECT_EQ(first.sourceKind, i32(RGB888));
  EXPECT_EQ(first.shrink, 1);
  EXPECT_EQ(first.kind, i32(ARGB8888));
  EXPECT_EQ(first.levels, 7);
  EXPECT_EQ(RawFiles(), (std::vector<std::string>{"00000007.raw", "e1000002.raw"}));
  // The per-texture file is the levels' BMAP records back to back.
  i32 levelBytes = 0;
  for (i32 w = 64, h = 32; w >= 1; w /= 2, h = h > 1 ? h / 2 : 1)
    levelBytes += 36 + w * h * 4;
  EXPECT_EQ(fs::file_size(sTestDataFolder() + "/textures/e1000002.raw"), u64(levelBytes));

  // The same pictures on the same card again: sizes from the cache, and
  // nothing written but the index.
  RemoveRawFiles();
  gTestHooks.onLoad = [] {
    EXPECT_EQ(gEngine.AddTexture(0xE1000002, 0x501)->bitmap, nullptr);
    EXPECT_EQ(gEngine.AddTexture(0x7, 0x501)->bitmap, nullptr);
  };
  Run();
  EXPECT_THAT(Log(), HasSubstr("Cache e1000002: is identical\n"));
  EXPECT_THAT(Log(), HasSubstr("Cache 00000007: is identical\n"));
  EXPECT_EQ(RawFiles(), std::vector<std::string>{});
}

// A 1 x 16 ARGB5555 level has two bytes of padding per row: its file holds
// them as zeros, whatever the heap held where the level was made, so two
// runs write the same bytes.
TEST_F(TextureCache, PerTextureFilesHoldNoBytesByChance)
{
  Restart();
  std::vector<std::vector<u8>> files;
  for (u32 id : {0x41u, 0x42u}) {
    sDirtyHeap(4 * 16, u8(id));
    sBitmap* level = sNewBitmap(ARGB5555, 1, 16);
    for (i32 y = 0; y < 16; y++) {
      level->data[y * 4] = u8(y);
      level->data[y * 4 + 1] = 0xF0;
    }
    sTexture t = {};
    t.id = id;
    t.width = 1;
    t.height = 16;
    t.kind = ARGB5555;
    t.sourceKind = ARGB8888;
    t.shrink = 1;
    gEngine.CacheTexture(&t, &level, 1);
    delete level;
    char name[64];
    std::snprintf(name, sizeof name, "%s/textures/%08x.raw", sTestDataFolder().c_str(), id);
    std::ifstream in(name, std::ios::binary);
    files.push_back(std::vector<u8>(std::istreambuf_iterator<char>(in), {}));
    fs::remove(name);
  }
  ASSERT_EQ(files[0].size(), 36u + 4 * 16);
  EXPECT_EQ(files[0], files[1]);
  for (i32 y = 0; y < 16; y++) {
    SCOPED_TRACE(y);
    EXPECT_EQ(files[0][32 + y * 4 + 2], 0);
    EXPECT_EQ(files[0][32 + y * 4 + 3], 0);
  }
}

TEST_F(TextureCache, ATextureShrunkFurtherIsRewritten)
{
  sTestWritePlainTexture(0x7, 64, 64);
  RegisterOnLoad({0x7});
  Run();
  RemoveRawFiles();
  gTestHooks.onLoad = [] {
    gEngine.AddTexture(0x7, 0x501);
  };
  sResetLog();
  Restart();
  gEngine.Load();
  gEngine.textures[0].shrink = 2;   // as another card's fitting would leave it
  i32 needed, avail;
  ASSERT_EQ(gEngine.CreateTextureSurfaces(&needed, &avail), 1);
  EXPECT_EQ(gEngine.textureCache[0].shrink, 2);
  EXPECT_EQ(gEngine.textureCache[0].levels, 6);
  EXPECT_EQ(RawFiles(), std::vector<std::string>{"00000007.raw"});
  gEngine.Exit();
}

TEST_F(TextureCache, DamagedRecordsAreDroppedAtLoad)
{
  sTextureCacheEntry kind = sTestCacheEntry(1, 8, 8), width = sTestCacheEntry(2, 0, 8),
                     height = sTestCacheEntry(3, 8, 20000), shrink = sTestCacheEntry(4, 8, 8),
                     levels = sTestCacheEntry(5, 8, 8, 5), source = sTestCacheEntry(6, 8, 8);
  kind.kind = 9;
  shrink.shrink = 3;
  source.sourceKind = 0;
  WriteCache({sTestCacheEntry(0x10, 32, 16, 6), kind, width, height, shrink, levels, source}, 40);
  sResetLog();
  Restart();
  EXPECT_EQ(gEngine.textureCacheCount, 1);
  EXPECT_EQ(gEngine.textureCache[0].id, 0x10u);
  for (const char* id : {"00000001", "00000002", "00000003", "00000004", "00000005", "00000006"})
    EXPECT_THAT(Log(), HasSubstr(std::string("Cache ") + id + ": damaged record dropped\n"));
  // A dropped record's texture loads its picture at registration.
  sTestWritePlainTexture(5, 8, 8);
  RegisterOnLoad({5});
  gEngine.Load();
  EXPECT_EQ(gEngine.textures[0].width, 8);
  EXPECT_EQ(gEngine.textures[0].page->width, 8);
}

TEST_F(TextureCache, StaleRecordGivesWayToThePicture)
{
  WriteCache({sTestCacheEntry(0x7, 16, 16, 5)});
  sTestWritePlainTexture(0x7, 64, 32);
  Restart();
  RegisterOnLoad({0x7});
  sResetLog();
  gEngine.Load();
  EXPECT_THAT(Log(), HasSubstr("Cache 00000007: stale (16 x 16 RGB888), the picture is 64 x 32 RGB888\n"));
  const sTexture& t = gEngine.textures[0];
  EXPECT_EQ(t.width, 64);
  EXPECT_EQ(t.page->width, 64);
  EXPECT_EQ(gEngine.textureCache[0].width, 64);
  EXPECT_EQ(RawFiles(), std::vector<std::string>{"00000007.raw"});
}

TEST_F(TextureCache, IndexSizes)
{
  // A short last record is ignored; a missing file is an empty table.
  WriteCache({sTestCacheEntry(0x7, 16, 16, 5)}, 36);
  Restart();
  EXPECT_EQ(gEngine.textureCacheCount, 1);
  fs::remove(sTestDataFolder() + "/textures/cache.raw");
  Restart();
  EXPECT_EQ(gEngine.textureCacheCount, 0);
  // 65,599 bytes still give 1,024 records; 65,600 are too many.
  std::vector<sTextureCacheEntry> full(MAX_CACHED_TEXTURES, sTestCacheEntry(0x7, 16, 16, 5));
  WriteCache(full, 63);
  Restart();
  EXPECT_EQ(gEngine.textureCacheCount, MAX_CACHED_TEXTURES);
  WriteCache(full, 64);
  EXPECT_EXIT(Restart(), ExitedWithCode(1), FatalText("textures/cache.raw: " + AssertText(162, "engcache")));
  fs::remove(sTestDataFolder() + "/textures/cache.raw");
}

// A cache file of 1,024 other textures fills the table: a new texture is
// converted and used as if it had no entry, the full table is said once and
// the cache file stays as it was. With one place left, the new texture
// takes it as before, and the next run finds it.
TEST_F(TextureCache, AFullTableLeavesNewTexturesUncached)
{
  std::vector<sTextureCacheEntry> others;
  for (u32 i = 0; i < MAX_CACHED_TEXTURES; i++)
    others.push_back(sTestCacheEntry(0x1000 + i, 8, 8));
  WriteCache(others);
  const std::vector<u8> file = CacheFile();
  RemoveRawFiles();
  sTestWritePlainTexture(0x7, 32, 16);
  sTestWritePlainTexture(0x8, 16, 16);
  RegisterOnLoad({0x7, 0x8});
  Run();
  std::vector<std::string> said;
  for (size_t at = 0; (at = Log().find("textures/cache.raw is full", at)) != std::string::npos; at++)
    said.push_back(Log().substr(at, Log().find('\n', at) - at));
  EXPECT_EQ(said, std::vector<std::string>{
                      "textures/cache.raw is full (1024 textures): texture 00000007 and later new ones are not cached"});
  EXPECT_EQ(gEngine.textures[0].page->width, 32);
  EXPECT_EQ(gEngine.textures[1].page->width, 16);
  EXPECT_EQ(RawFiles(), std::vector<std::string>{});
  EXPECT_EQ(CacheFile(), file);

  others.pop_back();
  WriteCache(others);
  RegisterOnLoad({0x7});
  Run();
  EXPECT_EQ(Log().find("is full"), std::string::npos);
  EXPECT_EQ(RawFiles(), std::vector<std::string>{"00000007.raw"});
  Run();
  EXPECT_THAT(Log(), HasSubstr("Cache 00000007: is identical\n"));
}
