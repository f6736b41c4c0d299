// Texture loading of the software path: ".bmp" pictures as ARGB8888 in
// shared pages, the four phase lines, the stream's uv in 1/16 page texels,
// and pictures that fit no page.
#include <gtest/gtest.h>

#include <bit>

#include "base/log.h"
#include "images/bitmap.h"
#include "tests/datafolder.h"
#include "tests/engine/engine_test.h"
#include "tests/fataltext.h"

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

namespace {

class SoftTextures : public ::testing::Test {
 protected:
  void SetUp() override
  {
    sTestResetEngine();
    gSoftwareRendering = 1;
  }
  void TearDown() override
  {
    gEngine.Release();
    gSoftwareRendering = 0;
  }
  static std::string Log() { return gLogBuffer; }
};

u32 TexelOf(const sBitmap* page, i32 x, i32 y)
{
  return reinterpret_cast<const u32*>(page->data + y * page->pitch)[x];
}

} // namespace

TEST_F(SoftTextures, SeventeenTexturesFillOnePageAndOpenASecond)
{
  for (u32 id = 1; id <= 17; id++) {
    sTestWritePlainTexture(id, 64, 64, id << 16 | 0x0102);
    gEngine.AddTexture(id, 0x500);
  }
  EXPECT_EQ(gEngine.textures[0].kind, i32(INDEX8));   // until the load sets it
  sResetLog();
  gEngine.LoadTextures();
  EXPECT_THAT(Log(), HasSubstr("---------> LoadTextures: Puzzle\n---------> LoadTextures: create surfaces\n"
                               "---------> LoadTextures: fill memory surfaces\n"
                               "---------> LoadTextures: update uv coordinated\n"));
  ASSERT_EQ(gEngine.pageCount, 2);
  for (i32 i = 0; i < 17; i++) {
    const sTexture& t = gEngine.textures[i];
    EXPECT_EQ(t.kind, i32(ARGB8888));
    EXPECT_EQ(t.divU, 1);
    EXPECT_EQ(t.page, &gEngine.pages[i / 16]);
    EXPECT_EQ(t.x, i < 16 ? 64 * (i % 4) : 0) << i;
    EXPECT_EQ(t.y, i < 16 ? 64 * (i / 4) : 0) << i;
    EXPECT_EQ(TexelOf(t.page->softBitmap, t.x + 63, t.y + 10), 0xFF000102u | u32(i + 1) << 16) << i;
  }
  EXPECT_EQ(gEngine.pages[0].map, nullptr);
  EXPECT_EQ(gEngine.pages[1].map, nullptr);   // freed after placing
  EXPECT_EQ(TexelOf(gEngine.pages[1].softBitmap, 100, 100), 0u);   // outside the textures: cleared
}

TEST_F(SoftTextures, OnlyTheBmpPictureAtItsOwnSize)
{
  // Registration took 8 x 8 from the cache and the .jpg exists: the .bmp is
  // what the software path reads, and its size reserves the cells.
  sTextureCacheEntry e = {};
  e.id = 5;
  e.width = e.height = 8;
  e.sourceKind = RGB888;
  e.shrink = e.levels = 1;
  e.kind = ARGB8888;
  gEngine.textureCache[0] = e;
  gEngine.textureCacheCount = 1;
  sTestWritePlainTexture(5, 40, 24, 0x123456);
  sBitmap* jpeg = sNewBitmap(RGB888, 16, 16);
  sSetMem(jpeg->data, 0x77, i32(jpeg->pitch) * 16);
  sTestWriteTexture(5, *jpeg, "jpg");
  delete jpeg;
  sTestWritePlainTexture(6, 8, 8);
  gEngine.AddTexture(5, 0);
  gEngine.AddTexture(6, 0);
  gEngine.LoadTextures();
  const sTexture& t = gEngine.textures[0];
  EXPECT_EQ(t.width, 40);
  EXPECT_EQ(t.height, 24);
  EXPECT_EQ(TexelOf(t.page->softBitmap, 39, 23), 0xFF123456u);
  EXPECT_EQ(gEngine.textures[1].x, 40);   // 5 x 3 cells taken by the first
}

TEST_F(SoftTextures, StreamUvInSixteenthsOfPageTexels)
{
  sTestWritePlainTexture(1, 64, 64);
  sTestWritePlainTexture(2, 64, 32);
  sModelWriter w;
  w.BeginBlock();
  const i32 us[] = {0x8000, -0x8000};
  for (i32 u : us) {
    sModelEntry e;
    e.flags = VF_POSITION | VF_COLOUR | VF_UV | VF_UV2 | VF_EMIT;
    e.colour = 0x80402010;
    e.uv[0] = sModelWriter::UvWord(1, u);
    e.uv[1] = 0x4000;
    e.uv2[0] = sModelWriter::UvWord(1, 0x8000);
    e.uv2[1] = 0x8000;
    w.Entry(e);
  }
  sModelEntry plain;
  plain.flags = VF_UV | VF_EMIT;
  plain.uv[0] = sModelWriter::UvWord(2, 0x8000);
  plain.uv[1] = 0x8000;
  w.Entry(plain);
  w.Group(RF_TRIANGLES, 0, 1, {0, 1, 2});
  w.TextureRef(0, 1);
  w.TextureRef(0, 2);
  w.TextureRef(0, NO_TEXTURE);
  w.ObjectRef(0);
  w.EndBlock();
  std::vector<u32> chain = w.Finish();
  gEngine.AddModels(reinterpret_cast<sModelData*>(chain.data()), i32(chain.size() * 4), "soft uv");
  gEngine.AllocIndexBuffer();
  gEngine.LoadTextures();
  const sTexture& second = gEngine.textures[1];
  ASSERT_EQ(second.x, 64);
  const u32* entry = chain.data() + w.Layout()[0].stream;
  EXPECT_EQ(entry[3], 0x80402010u);                        // colours stay
  EXPECT_EQ(std::bit_cast<f32>(entry[4]), 1536.0f);        // texel 96: 0.5 of 64 at x = 64
  EXPECT_EQ(std::bit_cast<f32>(entry[5]), 128.0f);         // 0.25 of 32 rows at y = 0
  EXPECT_EQ(entry[6], 0u);                                 // no second texture on this path
  EXPECT_EQ(entry[7], 0u);
  entry += 8;
  EXPECT_EQ(std::bit_cast<f32>(entry[4]), 16896.0f);       // -0.5 counts as 15.5 widths
  entry += 8;
  EXPECT_EQ(entry[1], 0u);                                 // a reference without a texture
  EXPECT_EQ(entry[2], 0u);
}

TEST_F(SoftTextures, APictureWiderThanAPageEndsTheProgram)
{
  sTestWritePlainTexture(0x300, 300, 8);
  gEngine.AddTexture(0x300, 0);
  EXPECT_EXIT(gEngine.LoadTextures(), ExitedWithCode(1), FatalText("Puzzle Error"));
  EXPECT_EXIT(gEngine.LoadTextures(), ExitedWithCode(1), HasSubstr("Texture 00000300: 300 x 8 is larger than a page\n"));
}
