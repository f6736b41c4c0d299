// Texture upload on the platform's card: the fitting loop under a small
// video-memory budget, the prepared levels in the surfaces, colour keys in
// both feature modes, alpha from a palette, the model streams' rewrite, and
// reloading after the surfaces were lost.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "base/display.h"
#include "base/log.h"
#include "base/shell.h"
#include "images/bitmap.h"
#include "platform/device/testcard.h"
#include "tests/datafolder.h"
#include "tests/engine/engine_test.h"
#include "tests/fataltext.h"

using ::testing::HasSubstr;

namespace {

class TextureUpload : public ::testing::Test {
 protected:
  void SetUp() override { sTestStartDisplay(); }
  void TearDown() override { sTestStopDisplay(); }

  // Registers the textures (id, flags) and runs the engine's load.
  void Load(const std::vector<std::pair<u32, u32>>& textures)
  {
    gTestHooks.onLoad = [textures] {
      for (const auto& t : textures)
        gEngine.AddTexture(t.first, t.second);
    };
    sResetLog();
    gEngine.Load();
  }
  static std::string Log() { return gLogBuffer; }
  static u32 FreeVideoMemory()
  {
    u32 free = 0;
    sDDGetAvailableVidMem(nullptr, &free);
    return free;
  }
};

// A w x h RGB888 picture whose texel (x, y) is (x, y, x ^ y) in R, G, B.
sBitmap* Gradient(i32 width, i32 height)
{
  sBitmap* b = sNewBitmap(RGB888, width, height);
  for (i32 y = 0; y < height; y++)
    for (i32 x = 0; x < width; x++) {
      u8* p = b->data + y * b->pitch + 3 * x;
      p[0] = u8(x), p[1] = u8(y), p[2] = u8(x ^ y);
    }
  return b;
}

u32 GradientTexel(i32 x, i32 y)
{
  return 0xFF000000 | u32(u8(x)) << 16 | u32(u8(y)) << 8 | u8(x ^ y);
}

} // namespace

TEST_F(TextureUpload, FittingShrinksUntilThePagesFit)
{
  for (u32 id = 1; id <= 4; id++)
    sTestWritePlainTexture(id, 256, 256, 0x102030 * id);
  // Room for one 256 x 256 ARGB8888 page with its chain, not for two.
  u32 used = 0;
  sDDGetAvailableVidMem(&used, nullptr);
  used -= FreeVideoMemory();
  sDDTestSetVideoMemoryKB((used + 400 * 1024) / 1024);
  Load({{1, 1}, {2, 1}, {3, 1}, {4, 1}});
  // 349,524 bytes per chain: the second page fails with and without mips.
  EXPECT_THAT(Log(), HasSubstr("---------> LoadTextures\nfailed 380 8876017c\navail 341, needed 1365\n"));
  EXPECT_EQ(gEngine.pageCount, 4);
  for (i32 i = 0; i < 4; i++) {
    const sTexture& t = gEngine.textures[i];
    EXPECT_EQ(t.shrink, 2) << i;
    EXPECT_EQ(t.shrinkPriority, 9) << i;
    EXPECT_EQ(t.page->width, 128);
    EXPECT_EQ(t.page->surface->Levels(), 8u);
    EXPECT_EQ(sDDReadPixel(t.page->surface, 127, 127), 0xFF000000 | 0x102030 * (i + 1));
  }
  EXPECT_EQ(std::string(Log()).find("failed", std::string(Log()).find("avail")), std::string::npos);
}

TEST_F(TextureUpload, PageWithoutRoomForMipsGetsOneLevel)
{
  sTestWritePlainTexture(1, 256, 256);
  u32 used = 0;
  sDDGetAvailableVidMem(&used, nullptr);
  used -= FreeVideoMemory();
  sDDTestSetVideoMemoryKB((used + 300 * 1024) / 1024);
  Load({{1, 1}});
  EXPECT_EQ(gEngine.textures[0].shrink, 1);
  EXPECT_EQ(gEngine.pages[0].surface->Levels(), 1u);
  EXPECT_EQ(gEngine.pages[0].memSurface->Levels(), 1u);
  EXPECT_EQ(Log().find("avail"), std::string::npos);
}

TEST_F(TextureUpload, LevelsArePaddedAndHalvedInThePagesKind)
{
  sBitmap* picture = Gradient(100, 60);
  sTestWriteTexture(1, *picture);
  delete picture;
  Load({{1, 0x500}});
  const sTexture& t = gEngine.textures[0];
  ASSERT_EQ(t.kind, i32(ARGB8888));
  const sDDSurface* level0 = t.page->surface;
  ASSERT_EQ(level0->Width(), 128u);   // the card takes non-square pages
  ASSERT_EQ(level0->Height(), 64u);
  EXPECT_EQ(sDDReadPixel(level0, 37, 21), GradientTexel(37, 21));
  // The last column and row repeat into the padding.
  EXPECT_EQ(sDDReadPixel(level0, 127, 5), GradientTexel(99, 5));
  EXPECT_EQ(sDDReadPixel(level0, 10, 63), GradientTexel(10, 59));
  EXPECT_EQ(sDDReadPixel(level0, 120, 60), GradientTexel(99, 59));
  // Level 1 filters 2 x 2 texels: each channel between its sources' extremes.
  const sDDSurface* level1 = level0->NextLevel();
  ASSERT_NE(level1, nullptr);
  EXPECT_EQ(level1->Width(), 64u);
  EXPECT_EQ(level1->Height(), 32u);
  u32 texel = sDDReadPixel(level1, 20, 5);
  EXPECT_GE((texel >> 16) & 0xFF, 40u);
  EXPECT_LE((texel >> 16) & 0xFF, 41u);
  EXPECT_GE((texel >> 8) & 0xFF, 10u);
  EXPECT_LE((texel >> 8) & 0xFF, 11u);
  EXPECT_EQ(level0->Levels(), 8u);
}

TEST_F(TextureUpload, ShrinkHalvesBeforePadding)
{
  sBitmap* picture = Gradient(100, 60);
  sTestWriteTexture(1, *picture);
  delete picture;
  gTestHooks.onLoad = [] {
    gEngine.AddTexture(1, 0x500 | 1);
    gEngine.textures[0].shrink = 4;   // as the fitting loop leaves it
  };
  // One attempt by hand: the registry has the entry, the attempt halves twice.
  gEngine.Load();
  gEngine.textures[0].shrink = 4;
  i32 needed = 0, avail = 0;
  ASSERT_EQ(gEngine.CreateTextureSurfaces(&needed, &avail), 1);
  const sDDSurface* level0 = gEngine.textures[0].page->surface;
  EXPECT_EQ(level0->Width(), 32u);
  EXPECT_EQ(level0->Height(), 16u);
  // 100 x 60 halved twice is 25 x 15: column 24 repeats into 25-31.
  EXPECT_EQ(sDDReadPixel(level0, 31, 3), sDDReadPixel(level0, 24, 3));
  EXPECT_NE(sDDReadPixel(level0, 24, 3), sDDReadPixel(level0, 23, 3));
  EXPECT_EQ(needed, avail);
}

TEST_F(TextureUpload, ColourKeyInBothFeatureModes)
{
  sBitmap* picture = Gradient(8, 8);
  u8* magenta = picture->data + 2 * picture->pitch + 3 * 5;
  magenta[0] = 0xFF, magenta[1] = 0, magenta[2] = 0xFF;
  sTestWriteTexture(1, *picture);
  sTestWriteTexture(2, *picture);
  delete picture;
  gViews[0].clearColor = 0xFF123456;

  // The default card tests alpha: keyed texels only get alpha 0.
  ASSERT_TRUE(gOptions.featureBits & FEATURE_ALPHATEST);
  Load({{1, TEX_COLOURKEY | 0x500}, {2, TEX_KEY_TO_CLEAR | 0x500}});
  EXPECT_EQ(sDDReadPixel(gEngine.pages[0].surface, 5, 2), 0u);
  EXPECT_FALSE(gEngine.pages[0].surface->HasColorKey());
  EXPECT_EQ(sDDReadPixel(gEngine.pages[1].surface, 5, 2), 0xFF123456u);
  EXPECT_EQ(sDDReadPixel(gEngine.pages[0].surface, 4, 2), GradientTexel(4, 2));

  // Colour-key mode: keyed texels are magenta with alpha 0 in every level,
  // and the page carries that value as its source key.
  gOptions.featureBits = FEATURE_NONSQUARE | FEATURE_COLORKEY;
  Load({{1, TEX_COLOURKEY | 0x500}});
  const sDDSurface* surface = gEngine.pages[0].surface;
  EXPECT_EQ(sDDReadPixel(surface, 5, 2), 0x00FF00FFu);
  ASSERT_TRUE(surface->HasColorKey());
  EXPECT_EQ(surface->ColorKey().low, 0x00FF00FFu);
  EXPECT_EQ(surface->ColorKey().high, 0x00FF00FFu);
  for (const sDDSurface* level = surface; level; level = level->NextLevel())
    for (u32 y = 0; y < level->Height(); y++)
      for (u32 x = 0; x < level->Width(); x++)
        EXPECT_NE(sDDReadPixel(level, x, y), 0u) << x << "," << y;
}

TEST_F(TextureUpload, PaletteBecomesAlphaForAlphaKinds)
{
  sBitmap* picture = sNewBitmap(INDEX8, 4, 4);
  for (i32 i = 0; i < 256; i++)
    picture->palette[i] = 0xFF000000 | u32(i) << 16 | u32(i / 2) << 8 | u32(i / 4);
  for (i32 y = 0; y < 4; y++)
    for (i32 x = 0; x < 4; x++)
      picture->data[y * picture->pitch + x] = u8(y * 64 + x * 16);
  sTestWriteTexture(1, *picture);
  delete picture;
  Load({{1, u32(A8) << 8}});   // no A8 format: 4-4-4-4
  const sTexture& t = gEngine.textures[0];
  ASSERT_EQ(t.kind, i32(ARGB5555));
  EXPECT_THAT(Log(), HasSubstr("Make Alpha 00000001\n"));
  EXPECT_EQ(t.bitmap->palette[200], (u32(200 + 100 + 50) / 3) << 24 | 0xFFFFFF);
  // Index 192 + 48 = 240: alpha (240 + 120 + 60) / 3 = 140, 4 bits 0x8.
  EXPECT_EQ(sDDReadPixel(t.page->surface, 3, 3) >> 24, 0x88u);
  EXPECT_EQ(sDDReadPixel(t.page->surface, 3, 3) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(TextureUpload, StreamColoursDoubledAndUvInPageCoordinates)
{
  sBitmap* picture = Gradient(100, 60);
  sTestWriteTexture(0xE1000002, *picture);
  delete picture;
  sModelWriter w;
  w.BeginBlock();
  const u32 colours[] = {u32(200) << 24 | 128 << 16 | 127 << 8 | 100, 0x00FF0140};
  const i32 us[] = {0x8000, -0x8000};
  for (i32 i = 0; i < 2; i++) {
    sModelEntry e;
    e.flags = VF_POSITION | VF_COLOUR | VF_UV | VF_UV2 | VF_EMIT;
    e.colour = colours[i];
    e.uv[0] = sModelWriter::UvWord(0, us[i]);
    e.uv[1] = 0x8000;
    e.uv2[0] = sModelWriter::UvWord(1, 0x8000);
    e.uv2[1] = 0x8000;
    w.Entry(e);
  }
  w.Vertex(0, 0, 0);
  w.Group(RF_TRIANGLES, 0, NO_SLOT, {0, 1, 2});
  w.TextureRef(0, 0xE1000002);
  w.TextureRef(0, NO_TEXTURE);
  w.ObjectRef(0);
  w.EndBlock();
  std::vector<u32> chain = w.Finish();
  gTestHooks.onLoad = [&] { gEngine.AddModels(reinterpret_cast<sModelData*>(chain.data()), i32(chain.size() * 4), "uv"); };
  gEngine.Load();
  ASSERT_EQ(gEngine.textureCount, 1);
  ASSERT_EQ(gEngine.textures[0].page->width, 128);
  const u32* entry = chain.data() + w.Layout()[0].stream;
  // flags, 2 position words, colour, uv, uv2 per entry.
  EXPECT_EQ(entry[3], 0xFFFFFEC8u);
  EXPECT_EQ(std::bit_cast<f32>(entry[4]), 0.390625f);   // (100 x 0.5 + 0) / 128
  EXPECT_EQ(std::bit_cast<f32>(entry[5]), 0.46875f);    // (60 x 0.5) / 64
  EXPECT_EQ(entry[6], 0u);                              // no texture in slot 1
  EXPECT_EQ(entry[7], 0u);
  entry += 8;
  EXPECT_EQ(entry[3], 0xFFFF0280u);
  EXPECT_EQ(std::bit_cast<f32>(entry[4]), -0.390625f);
}

TEST_F(TextureUpload, LostSurfacesReloadTheExactPixels)
{
  sBitmap* picture = Gradient(64, 32);
  sTestWriteTexture(1, *picture);
  delete picture;
  Load({{1, 0x500}});
  sDDSurface* surface = gEngine.pages[0].surface;
  std::vector<u32> before = sDDReadBack(surface), beforeLevel = sDDReadBack(surface->NextLevel());
  sDDTestLoseSurfaces();
  sDDRestoreAllSurfaces();
  // A restored surface's contents are undefined: make them plainly wrong.
  sDDBltFx fx = {0xFF00FF00, 0};
  ASSERT_EQ(surface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
  ASSERT_NE(sDDReadBack(surface), before);
  gEngine.ReloadTextures();
  EXPECT_EQ(sDDReadBack(surface), before);
  EXPECT_EQ(sDDReadBack(surface->NextLevel()), beforeLevel);
}

TEST_F(TextureUpload, FreePagesReleasesVideoMemoryAfterAFrameWasDrawn)
{
  sTestWritePlainTexture(1, 256, 256);
  u32 before = FreeVideoMemory();
  Load({{1, 0x500}});
  EXPECT_LT(FreeVideoMemory(), before);
  gEngine.hasDrawn = 1;
  gEngine.FreePages();
  EXPECT_EQ(FreeVideoMemory(), before);
  EXPECT_EQ(gEngine.pageCount, 0);
  // A reload after drawing therefore needs no more room than the first load.
  Load({{1, 0x500}});
  EXPECT_EQ(gEngine.textures[0].shrink, 1);
}
