// The texture registry without a device: registration, the choice of the
// pixel kind, the shrink order, byte counts, and the pages with the puzzle.
#include <gtest/gtest.h>

#include "base/display.h"
#include "base/log.h"
#include "base/shell.h"
#include "images/bitmap.h"
#include "tests/datafolder.h"
#include "tests/engine/engine_test.h"
#include "tests/fataltext.h"

using ::testing::ExitedWithCode;

namespace {

// The fixture works on the global engine and options, so what a test changes must be put back. The
// depth is pinned to 32 because the choice of pixel kind depends on it.
class TextureRegistry : public ::testing::Test {
 protected:
  void SetUp() override
  {
    sTestResetEngine();
    savedDepth = gOptions.depth;
    gOptions.depth = 32;
  }
  void TearDown() override
  {
    // Release runs while gSoftwareRendering still has the value the test gave it; the flag is
    // cleared after that, so the next test starts in device mode.
    gEngine.Release();
    gOptions.depth = savedDepth;
    gSoftwareRendering = 0;
  }
  i32 savedDepth = 0;
};

} // namespace

TEST_F(TextureRegistry, NoTextureIdIsNullWithoutTheAliasHook)
{
  // The hook offers 5 for NO_TEXTURE, so the null results show that this id is turned away before
  // aliases are applied.
  gTestHooks.aliases = {{NO_TEXTURE, 5}};
  EXPECT_EQ(gEngine.AddTexture(NO_TEXTURE, 0), nullptr);
  EXPECT_EQ(gEngine.FindTexture(NO_TEXTURE), nullptr);
  EXPECT_EQ(gEngine.textureCount, 0);
}

TEST_F(TextureRegistry, AliasesShareOneEntryAndPriorityOnlyFalls)
{
  sTestWritePlainTexture(0xA, 32, 16);
  gTestHooks.aliases = {{0xB, 0xA}};
  // The low bits, 3 here, become the shrink priority; the whole word is also kept in flags.
  sTexture* a = gEngine.AddTexture(0xA, 0x3 | 0x40 | TEX_COLOURKEY);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->width, 32);
  EXPECT_EQ(a->height, 16);
  EXPECT_EQ(a->sourceKind, i32(RGB888));
  EXPECT_NE(a->bitmap, nullptr);
  EXPECT_EQ(a->shrinkPriority, 3);
  EXPECT_EQ(a->shrink, 1);
  // A later registration only lowers the priority; its other bits are ignored.
  EXPECT_EQ(gEngine.AddTexture(0xB, 0x5 | TEX_KEY_TO_CLEAR), a);
  EXPECT_EQ(a->shrinkPriority, 3);
  // Priority 0 takes a texture out of shrinking altogether, so one such registration protects the
  // shared entry. The flags below still hold the original 3: after this the priority must be read
  // from shrinkPriority, not from flags.
  EXPECT_EQ(gEngine.AddTexture(0xA, 0), a);
  EXPECT_EQ(a->shrinkPriority, 0);
  EXPECT_EQ(a->flags, u32(0x3 | 0x40 | TEX_COLOURKEY));
  EXPECT_EQ(gEngine.FindTexture(0xB), a);
  EXPECT_EQ(gEngine.textureCount, 1);
}

TEST_F(TextureRegistry, SizeFromTheCacheOrThePictureJpegFirst)
{
  // The cache record alone gives the size, and the null bitmap shows that no picture was opened
  // for it.
  gEngine.textureCache[0] = sTestCacheEntry(0xC, 64, 32);
  gEngine.textureCacheCount = 1;
  sTexture* cached = gEngine.AddTexture(0xC, 0);
  EXPECT_EQ(cached->bitmap, nullptr);
  EXPECT_EQ(cached->width, 64);
  EXPECT_EQ(cached->height, 32);

  // The same id gets two pictures of different sizes, so the registered size tells which one was
  // read: 16 x 24 is the .jpg. Lossy compression does not matter, as no texel is compared.
  sTestWritePlainTexture(0xD, 8, 8);
  sBitmap* jpeg = sNewBitmap(RGB888, 16, 24);
  sSetMem(jpeg->data, 0x40, i32(jpeg->pitch) * 24);
  sTestWriteTexture(0xD, *jpeg, "jpg");
  delete jpeg;
  sTexture* t = gEngine.AddTexture(0xD, 0);
  EXPECT_EQ(t->width, 16);
  EXPECT_EQ(t->height, 24);
}

TEST_F(TextureRegistry, SoftwareModeRegistersIndex8)
{
  sTestWritePlainTexture(0xE, 8, 8);
  gSoftwareRendering = 1;
  EXPECT_EQ(gEngine.AddTexture(0xE, 0x500)->kind, i32(INDEX8));
}

TEST_F(TextureRegistry, MissingPictureAndFullTableEndTheProgram)
{
  // EXPECT_EXIT runs its statement in a child process, so the failed registration takes no slot in
  // this process and the table below still fills from empty.
  EXPECT_EXIT(gEngine.AddTexture(0x0BADF00D, 0), ExitedWithCode(1),
              FatalText("finally could not load texture <textures/0badf00d.bmp>\n"));
  // One record more than the texture table holds: the last registration then finds its size in the
  // cache and fails on the full table, not on a missing picture.
  for (i32 i = 0; i <= MAX_TEXTURES; i++)
    gEngine.textureCache[i] = sTestCacheEntry(0x100 + u32(i), 8, 8);
  gEngine.textureCacheCount = MAX_TEXTURES + 1;
  for (i32 i = 0; i < MAX_TEXTURES; i++)
    gEngine.AddTexture(0x100 + u32(i), 0);
  EXPECT_EXIT(gEngine.AddTexture(0x100 + MAX_TEXTURES, 0), ExitedWithCode(1), FatalText(AssertText(963, "engine")));
}

TEST_F(TextureRegistry, KindChoice)
{
  // Bit k stands for gDisplay.textureKinds[k], which lets the loop below unpack a mask by
  // shifting. K4444 is the bit of ARGB5555.
  enum : u32 { K565 = 1 << RGB565, K1555 = 1 << ARGB1555, K4444 = 1 << ARGB5555, K8888 = 1 << ARGB8888, KA8 = 1 << A8 };
  const u32 all = K565 | K1555 | K4444 | K8888;
  // Requests 0 and 2 follow the depth: ARGB8888 at 32, ARGB1555 at 16. Where ARGB8888 is wanted
  // but not offered, ARGB1555 is taken with dithering, then RGB565 without it. A8 falls back to
  // ARGB5555, ARGB1555 and RGB565 in that order, never with dithering.
  const struct {
    i32 request, depth;
    u32 offered;
    i32 kind;
    bool dither;
  } cases[] = {
    {0, 32, all, ARGB8888, false},
    {2, 32, all, ARGB8888, false},
    {0, 16, all, ARGB1555, false},
    {2, 16, all, ARGB1555, false},
    {0, 32, K565 | K1555 | K4444, ARGB1555, true},
    {ARGB8888, 16, all, ARGB8888, false},
    {ARGB8888, 16, K565 | K1555, ARGB1555, true},
    {ARGB8888, 32, K565, RGB565, false},
    {A8, 32, all, ARGB5555, false},
    {A8, 32, all | KA8, A8, false},
    {A8, 32, K565 | K1555, ARGB1555, false},
    {A8, 32, K565, RGB565, false},
    {RGB565, 32, all, RGB565, false},
    {RGB888, 32, all, ARGB1555, false},
    {INDEX8, 16, K565, RGB565, false},
    {15, 32, all, ARGB1555, false},
  };
  for (const auto& c : cases) {
    gOptions.depth = c.depth;
    for (i32 k = 0; k < 8; k++)
      gDisplay.textureKinds[k] = (c.offered >> k) & 1;
    // Two unrelated bits are set beforehand, so the check shows that TEX_DITHER is added to the
    // flags and nothing else in them is lost.
    u32 flags = 0x12;
    EXPECT_EQ(sChooseTextureKind(c.request, &flags), c.kind) << c.request << " at " << c.depth << " of " << c.offered;
    EXPECT_EQ(flags, c.dither ? 0x12 | TEX_DITHER : 0x12u) << c.request << " at " << c.depth << " of " << c.offered;
  }
  // With just A8 and ARGB8888 on offer, a request for RGB565 has nothing to fall back to: neither
  // of them serves as a substitute, and the program ends.
  for (i32 k = 0; k < 8; k++)
    gDisplay.textureKinds[k] = k == A8 || k == ARGB8888;
  u32 flags = 0;
  EXPECT_EXIT(sChooseTextureKind(RGB565, &flags), ExitedWithCode(1),
              FatalText("Ihre 3d-Karte ist sehr seltsam.\nDamit komme ich nicht klar"));
}

TEST_F(TextureRegistry, ShrinkPicksCycleThroughThePriorityClasses)
{
  // The lowest priority number goes first, and the lower index wins a tie. Adding 8 after a pick
  // sends the texture behind the untouched classes: 1,1,2 becomes 9,1,2, then 9,9,2, then 9,9,10,
  // so index 0 comes round again as the fourth pick.
  const i32 priorities[] = {1, 1, 2};
  for (i32 p : priorities) {
    sTexture& t = gEngine.textures[gEngine.textureCount++];
    t = sTexture{};
    t.width = t.height = 256;
    t.shrink = 1;
    t.shrinkPriority = p;
  }
  std::vector<i32> picks;
  for (i32 n = 0; n < 5; n++) {
    sTexture* t = gEngine.PickTextureToShrink();
    picks.push_back(i32(t - gEngine.textures));
    t->shrinkPriority += 8;
    t->shrink *= 2;
  }
  EXPECT_EQ(picks, (std::vector<i32>{0, 1, 2, 0, 1}));
}

TEST_F(TextureRegistry, ShrinkStopsAtSixteenTexels)
{
  sTexture& t = gEngine.textures[0];
  t = sTexture{};
  t.width = 32;
  t.height = 64;
  t.shrink = 1;
  t.shrinkPriority = 1;
  sTexture& never = gEngine.textures[1];
  // Copied before t is shrunk, so this one stays at 32 x 64 and would be large enough to shrink;
  // priority 0 alone keeps it from being picked.
  never = t;
  never.shrinkPriority = 0;
  gEngine.textureCount = 2;
  EXPECT_EQ(gEngine.PickTextureToShrink(), &t);
  // One side at 16 is enough to stop, although the height is still 32. With the other texture
  // excluded no candidate is left, which is fatal.
  t.shrink = 2;   // 16 x 32 now
  EXPECT_EXIT(gEngine.PickTextureToShrink(), ExitedWithCode(1), FatalText(OUTDATED_CARD));
}

TEST(TextureBytes, WithMipLevels)
{
  EXPECT_EQ(sTextureBytes(256, 256, ARGB1555), 174762);
  // Levels are added as long as both sides can be halved evenly. 256 x 64 ends at 4 x 1, so no 2 x
  // 1 or 1 x 1 level is counted; 5 x 8 has no second level, and 6 x 8 stops at 3 x 4.
  EXPECT_EQ(sTextureBytes(256, 64, ARGB1555), 2 * (16384 + 4096 + 1024 + 256 + 64 + 16 + 4));
  EXPECT_EQ(sTextureBytes(5, 8, ARGB8888), 160);
  EXPECT_EQ(sTextureBytes(6, 8, RGB565), 2 * (48 + 12));
  // The last argument caps the number of levels. 256 x 256 has nine, so 255 means the full chain.
  EXPECT_EQ(sMipChainBytes(256, 256, 2, 255), 174762);
  EXPECT_EQ(sMipChainBytes(256, 256, 2, 1), 131072);
  EXPECT_EQ(sMipChainBytes(256, 256, 2, 3), 2 * (65536 + 16384 + 4096));
  const i32 pow2[][2] = {{-3, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 4}, {100, 128}, {256, 256}, {257, 512}};
  for (const auto& c : pow2)
    EXPECT_EQ(sNextPow2(c[0]), c[1]) << c[0];
}

// --- Pages ----------------------------------------------------------------------

namespace {

class TexturePages : public TextureRegistry {
 protected:
  void SetUp() override
  {
    TextureRegistry::SetUp();
    savedBits = gOptions.featureBits;
    savedMask = gOptions.featureMask;
    gOptions.featureMask = 0xFFFFFFFF;
  }
  void TearDown() override
  {
    gOptions.featureBits = savedBits;
    gOptions.featureMask = savedMask;
    TextureRegistry::TearDown();
  }
  // Appends a texture straight to the table, with no picture or cache record. The slot is cleared
  // first because a test may reuse it, and shrink must be 1, since the size on a page is the size
  // divided by it.
  sTexture* Piece(i32 width, i32 height)
  {
    sTexture& t = gEngine.textures[gEngine.textureCount++];
    t = sTexture{};
    t.width = width;
    t.height = height;
    t.shrink = 1;
    t.kind = ARGB8888;
    return &t;
  }
  u32 savedBits = 0, savedMask = 0;
};

} // namespace

TEST_F(TexturePages, OwnPageSizes)
{
  // Sides are shrunk first and then rounded up to powers of two: 300 x 20 at shrink 2 is 150 x 10,
  // which gives 256 x 16. Without FEATURE_NONSQUARE the longer side counts for both.
  const struct {
    i32 shrink;
    u32 features;
    i32 width, height;
  } cases[] = {
    {1, FEATURE_NONSQUARE, 512, 32}, {1, 0, 512, 512}, {2, FEATURE_NONSQUARE, 256, 16}, {2, 0, 256, 256},
  };
  for (const auto& c : cases) {
    gOptions.featureBits = c.features;
    gEngine.textureCount = 0;
    sTexture* t = Piece(300, 20);
    t->shrink = c.shrink;
    // Starting off zero shows that the page call itself sets the position.
    t->x = t->y = 9;
    gEngine.AddTexturePage(t);
    // Pages pile up over the cases while the texture table restarts, so the newest page is the
    // last one.
    sTexturePage& p = gEngine.pages[gEngine.pageCount - 1];
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
    EXPECT_EQ(p.kind, i32(ARGB8888));
    // A texture's own page has no cell map, which keeps the puzzle from placing others on it, even
    // though its free cells are counted.
    EXPECT_EQ(p.map, nullptr);
    EXPECT_EQ(p.freeCells, (c.width / 8) * (c.height / 8));
    EXPECT_EQ(t->page, &p);
    EXPECT_EQ(t->x, 0);
    EXPECT_EQ(t->divU, c.shrink);
    EXPECT_EQ(t->divV, c.shrink);
  }
  gEngine.FreePages();
  EXPECT_EQ(gEngine.pageCount, 0);
}

TEST_F(TexturePages, PuzzleFillsRowsOfBlocksThenOpensAPage)
{
  EXPECT_FALSE(gEngine.PuzzlePlace(Piece(64, 64)));   // no page yet
  // This opens a page but does not place the texture; PuzzlePlace must still be called, and the
  // loop does that for texture 0 too.
  gEngine.AddPuzzlePage(&gEngine.textures[0]);
  std::vector<std::pair<i32, i32>> at;
  for (i32 i = 0; i < 16; i++) {
    sTexture* t = i == 0 ? &gEngine.textures[0] : Piece(64, 64);
    ASSERT_TRUE(gEngine.PuzzlePlace(t));
    EXPECT_EQ(t->page, &gEngine.pages[0]);
    at.push_back({t->x, t->y});
  }
  for (i32 i = 0; i < 16; i++)
    EXPECT_EQ(at[i], std::make_pair(64 * (i % 4), 64 * (i / 4))) << i;
  // The last free cell taken frees the map: the full page is skipped.
  EXPECT_EQ(gEngine.pages[0].freeCells, 0);
  EXPECT_EQ(gEngine.pages[0].map, nullptr);
  sTexture* next = Piece(8, 8);
  EXPECT_FALSE(gEngine.PuzzlePlace(next));
  gEngine.AddPuzzlePage(next);
  ASSERT_TRUE(gEngine.PuzzlePlace(next));
  EXPECT_EQ(next->page, &gEngine.pages[1]);
  EXPECT_EQ(next->x, 0);
  gEngine.FreePages();
}

TEST_F(TexturePages, PuzzleCellsAndTheFirstFreeBlock)
{
  gEngine.AddPuzzlePage(Piece(20, 12));
  sTexturePage& p = gEngine.pages[0];
  ASSERT_TRUE(gEngine.PuzzlePlace(&gEngine.textures[0]));
  // 20 x 12 texels take 3 x 2 cells: the top three bits of map rows 0 and 1.
  EXPECT_EQ(p.freeCells, 1024 - 6);
  // The map has one bit per 8 x 8 cell and four bytes per row of 32 cells, leftmost cell in the
  // top bit; map[4] is therefore row 1.
  EXPECT_EQ(p.map[0], 0xE0);
  EXPECT_EQ(p.map[4], 0xE0);
  EXPECT_EQ(p.map[8], 0x00);
  // A 24 x 24 piece's first block ends on row 2, right of the first piece.
  sTexture* t = Piece(24, 24);
  ASSERT_TRUE(gEngine.PuzzlePlace(t));
  EXPECT_EQ(t->x, 24);
  EXPECT_EQ(t->y, 0);
  // The block whose bottom row is nearest the top wins, then the leftmost:
  // a one-row piece goes right of the others, not below the first.
  sTexture* tall = Piece(8, 40);
  ASSERT_TRUE(gEngine.PuzzlePlace(tall));
  EXPECT_EQ(tall->x, 48);
  EXPECT_EQ(tall->y, 0);
  sTexture* wide = Piece(24, 8);
  ASSERT_TRUE(gEngine.PuzzlePlace(wide));
  EXPECT_EQ(wide->x, 56);
  EXPECT_EQ(wide->y, 0);
  // Seven more fill row 0 up to its last cell; the next goes into row 1,
  // in the first three free cells (under the wide piece).
  for (i32 i = 0; i < 7; i++)
    ASSERT_TRUE(gEngine.PuzzlePlace(Piece(24, 8)));
  // Row 0 now holds 3 + 3 + 1 + 3 + 21 = 31 of its 32 cells, one short of the 3 needed.
  sTexture* below = Piece(24, 8);
  ASSERT_TRUE(gEngine.PuzzlePlace(below));
  EXPECT_EQ(below->x, 56);
  EXPECT_EQ(below->y, 8);
  // Wider or taller than the page never fits; shrinking counts.
  EXPECT_FALSE(gEngine.PuzzlePlace(Piece(257, 8)));
  EXPECT_FALSE(gEngine.PuzzlePlace(Piece(8, 300)));
  // At half size this is 200 x 8, or 25 x 1 cells. Row 1 has 22 cells in a run, but row 2 has
  // exactly 25 right of the tall piece.
  sTexture* halved = Piece(400, 16);
  halved->shrink = 2;
  EXPECT_TRUE(gEngine.PuzzlePlace(halved));
  // Giving up the maps closes the pages to further pieces, however many cells are free.
  gEngine.FreePageMaps();
  EXPECT_EQ(p.map, nullptr);
  EXPECT_FALSE(gEngine.PuzzlePlace(Piece(8, 8)));
  gEngine.FreePages();
}

TEST_F(TexturePages, PageTableLimits)
{
  sTexture* t = Piece(8, 8);
  // The count is faked, with no pages behind it, so it has to be zero again before TearDown
  // releases the engine.
  gEngine.pageCount = MAX_PAGES;
  EXPECT_EXIT(gEngine.AddTexturePage(t), ExitedWithCode(1), FatalText(AssertText(166, "engpuzz")));
  EXPECT_EXIT(gEngine.AddPuzzlePage(t), ExitedWithCode(1), FatalText(AssertText(202, "engpuzz")));
  gEngine.pageCount = 0;
}
