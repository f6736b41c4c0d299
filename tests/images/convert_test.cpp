// Kind conversion, halving, extension and colour keys.
#include "imagetest.h"

#include "base/math.h"

#include <cstring>

using testing::ExitedWithCode;

// Checks the functions that make a new bitmap from an old one, by kind conversion, halving or
// extension, and the colour key that edits a bitmap in place. Get and Put treat a pixel as a
// number stored low byte first, so sources and expected results can be written as plain hex
// values. Convert wraps sConvertBitmap and takes ownership of its result; a width or height of 0
// keeps that of the source. Dithering draws from the shared sRandom sequence, so tests that depend
// on it must call sResetRandom first.
static u32 Get(const sBitmap& b, i32 x, i32 y)
{
  const u8* p = b.data + size_t(y) * b.pitch + size_t(x) * sBytesPerPixel(b.kind);
  u32 v = 0;
  for (i32 i = 0; i < sBytesPerPixel(b.kind); i++)
    v |= u32(p[i]) << (8 * i);
  return v;
}

// Writes just as many bytes as the kind has, low byte first, and drops the higher bits of v.
static void Put(sBitmap& b, i32 x, i32 y, u32 v)
{
  u8* p = b.data + size_t(y) * b.pitch + size_t(x) * sBytesPerPixel(b.kind);
  for (i32 i = 0; i < sBytesPerPixel(b.kind); i++)
    p[i] = u8(v >> (8 * i));
}

static BitmapPtr Single(u32 kind, u32 value)
{
  BitmapPtr b = MakeBitmap(kind, 1, 1);
  Put(*b, 0, 0, value);
  return b;
}

static BitmapPtr Convert(const sBitmap& source, u32 kind, i32 width = 0, i32 height = 0, i32 dither = 0)
{
  return BitmapPtr(sConvertBitmap(&source, kind, width, height, dither));
}

// How many sRandom numbers f draws.
template <class F> static i32 RandomDraws(F f)
{
  // Finds the count by position: the number that follows f's draws is noted, then looked up in a
  // replay from the start. If f draws six, the seventh number is noted and turns up at n = 6. This
  // relies on that number not occurring earlier in the sequence; -1 means it was not found.
  sResetRandom();
  f();
  i32 next = sRandom();
  sResetRandom();
  for (i32 n = 0; n < 100000; n++)
    if (sRandom() == next)
      return n;
  return -1;
}

TEST(Convert, DecodesEveryKindIntoChannels)
{
  struct Case { u32 kind; u32 pixel; u32 argb; };
  // Short channels are widened by repeating their top bits, so full stays 255: in 0x8410 red 16
  // becomes 128 + 4 = 0x84 and green 32 becomes 128 + 2 = 0x82. ARGB5555 doubles each hex digit,
  // 0x1234 to 0x11223344. RGB565 and RGB888 decode as opaque, A8 as white with the stored alpha.
  const Case cases[] = {
    { RGB565, 0xFFFF, 0xFFFFFFFF }, { RGB565, 0x0000, 0xFF000000 }, { RGB565, 0x8410, 0xFF848284 },
    { ARGB1555, 0x7FFF, 0x00FFFFFF }, { ARGB1555, 0x8000, 0xFF000000 }, { ARGB1555, 0x4210, 0x00848484 },
    { ARGB5555, 0x1234, 0x11223344 }, { ARGB5555, 0xF0F0, 0xFF00FF00 },
    { RGB888, 0x030201, 0xFF010203 },
    { ARGB8888, 0x12345678, 0x12345678 },
    { A8, 0x80, 0x80FFFFFF },
  };
  for (const Case& c : cases) {
    BitmapPtr out = Convert(*Single(c.kind, c.pixel), ARGB8888);
    EXPECT_EQ(Get(*out, 0, 0), c.argb) << gBitmapKindNames[c.kind] << std::hex << " " << c.pixel;
  }
}

TEST(Convert, EncodesIntoEveryKind)
{
  BitmapPtr source = Single(ARGB8888, 0x80FF8040);
  struct Case { u32 kind; u32 value; };
  // For RGB565, red 0xFF gives 0xF800, green 0x80 >> 2 = 32 gives 0x0400 and blue 0x40 >> 3 = 8,
  // together 0xFC08. A8 keeps the alpha, 0x80, and ignores the colour.
  const Case cases[] = {
    { RGB565, 0xFC08 }, { ARGB1555, 0xFE08 }, { ARGB5555, 0x8F84 }, { RGB888, 0x4080FF }, { A8, 0x80 },
  };
  for (const Case& c : cases)
    EXPECT_EQ(Get(*Convert(*source, c.kind), 0, 0), c.value) << gBitmapKindNames[c.kind];
  // INDEX8 takes the nearest entry of the default palette.
  BitmapPtr red = Convert(*Single(RGB888, 0x0000FF), INDEX8);
  // The source value 0x0000FF is pure red, since RGB888 holds red in its low byte; index 0xE0 has
  // the three red bits set and nothing else.
  EXPECT_EQ(red->palette[0xE0], 0xFFFF0000u);
  EXPECT_EQ(Get(*red, 0, 0), 0xE0u);
}

TEST(Convert, SourcesWithoutAlphaGiveOpaquePixels)
{
  BitmapPtr rgb = PatternBitmap(RGB888, 4, 3);
  BitmapPtr argb = Convert(*rgb, ARGB8888);
  BitmapPtr alpha = Convert(*rgb, A8);
  for (i32 y = 0; y < 3; y++)
    for (i32 x = 0; x < 4; x++) {
      EXPECT_EQ(Get(*argb, x, y) >> 24, 255u);
      // Red and blue trade places between the two kinds, so the expected value swaps the outer
      // bytes and leaves green in the middle.
      EXPECT_EQ(Get(*argb, x, y) & 0xFFFFFF, Get(*rgb, x, y) >> 16 | (Get(*rgb, x, y) & 0xFF00) | (Get(*rgb, x, y) & 0xFF) << 16);
      // A8 receives the opaque alpha here, not the brightness of the colour.
      EXPECT_EQ(Get(*alpha, x, y), 255u);
    }
}

TEST(Convert, IndexedSourcesGoThroughTheirPalette)
{
  BitmapPtr indexed = PatternBitmap(INDEX8, 3, 2);
  indexed->palette[7] = 0xFF1E3C5B;   // 30, 60, 91
  indexed->data[0] = 7;
  BitmapPtr alpha = Convert(*indexed, A8);
  // From an INDEX8 source A8 gets the mean of the palette colour instead: 181 / 3 = 60. The
  // entry's alpha is 255 and would show if it were used.
  EXPECT_EQ(Get(*alpha, 0, 0), 60u);   // (30 + 60 + 91) / 3
  BitmapPtr wide = Convert(*indexed, RGB565, 5, 0);
  for (i32 y = 0; y < 2; y++)
    for (i32 x = 0; x < 5; x++)
      EXPECT_EQ(Get(*wide, x, y), sColorToIndex(RGB565, indexed->palette[Get(*indexed, x < 3 ? x : 2, y)]));
  // An INDEX8 result keeps the source's palette and indices, rather than matching colours against
  // the default palette.
  BitmapPtr same = Convert(*indexed, INDEX8, 4, 3);
  EXPECT_EQ(std::memcmp(same->palette, indexed->palette, 1024), 0);
  // Column 3 and row 2 lie past the 3 x 2 source and repeat its last pixel.
  EXPECT_EQ(Get(*same, 3, 2), Get(*indexed, 2, 1));
}

TEST(Convert, SameKindAndSizeIsACopy)
{
  for (u32 kind : { RGB565, RGB888, INDEX8, A8 }) {
    BitmapPtr source = PatternBitmap(kind, 5, 3);
    // The dither flag is set on purpose: with kind and size unchanged it must not alter a pixel,
    // not even for RGB565.
    BitmapPtr copy = Convert(*source, kind, 0, 0, 1);
    ASSERT_EQ(copy->pitch, source->pitch);
    EXPECT_EQ(std::memcmp(copy->data, source->data, size_t(source->pitch) * 3), 0);
    if (kind == INDEX8) {
      EXPECT_EQ(std::memcmp(copy->palette, source->palette, 1024), 0);
    }
  }
}

TEST(Convert, LargerResultsRepeatTheLastColumnAndRow)
{
  BitmapPtr source = PatternBitmap(ARGB8888, 3, 2);
  BitmapPtr out = Convert(*source, ARGB8888, 5, 4);
  for (i32 y = 0; y < 4; y++)
    for (i32 x = 0; x < 5; x++)
      EXPECT_EQ(Get(*out, x, y), Get(*source, x < 2 ? x : 2, y < 1 ? y : 1)) << x << "," << y;
  // A smaller size crops from the top left and does not scale.
  BitmapPtr cropped = Convert(*source, ARGB8888, 2, 1);
  EXPECT_EQ(Get(*cropped, 1, 0), Get(*source, 1, 0));
}

TEST(Convert, DitherDrawsOneRandomNumberPerConvertedPixel)
{
  BitmapPtr rgb = PatternBitmap(RGB888, 3, 2);
  BitmapPtr indexed = PatternBitmap(INDEX8, 3, 2);
  BitmapPtr r565 = PatternBitmap(RGB565, 3, 2);
  struct Case { const char* what; const sBitmap* source; u32 kind; i32 width, height, dither; i32 draws; };
  // A 3 x 2 source costs six draws, one per pixel. At 5 x 4 the two source rows are converted five
  // columns wide, 10 draws, and the two extra rows are copied without any. The flag 0x100 has an
  // empty low byte and counts as off.
  const Case cases[] = {
    { "RGB888 to RGB565", rgb.get(), RGB565, 0, 0, 1, 6 },
    { "RGB888 to ARGB1555", rgb.get(), ARGB1555, 0, 0, 1, 6 },
    { "RGB888 to ARGB5555", rgb.get(), ARGB5555, 0, 0, 1, 6 },
    { "flag in the low byte only", rgb.get(), RGB565, 0, 0, 0x100, 0 },
    { "widened: repeated columns too, copied rows not", rgb.get(), RGB565, 5, 4, 1, 10 },
    { "not a 16-bit result", rgb.get(), ARGB8888, 0, 0, 1, 0 },
    { "indexed source", indexed.get(), RGB565, 0, 0, 1, 0 },
    { "same kind and size", r565.get(), RGB565, 0, 0, 1, 0 },
    { "RGB565 to ARGB1555", r565.get(), ARGB1555, 0, 0, 1, 6 },
  };
  for (const Case& c : cases) {
    i32 draws = RandomDraws([&] { delete sConvertBitmap(c.source, c.kind, c.width, c.height, c.dither); });
    EXPECT_EQ(draws, c.draws) << c.what;
  }
}

TEST(Convert, DitherNoiseIsClampedAndKept)
{
  // The first random number after a reset decides the noise of pixel 0.
  sResetRandom();
  // Draws the number that the conversion will use for its first pixel; the second reset below
  // rewinds the sequence so that the conversion gets the same one.
  i32 r = sRandom();
  i32 e = r & 7;
  BitmapPtr source = MakeBitmap(RGB888, 2, 1);
  const u8 bytes[6] = { 255, 100, 0, 255, 100, 0 };
  std::memcpy(source->data, bytes, 6);
  sResetRandom();
  BitmapPtr out = Convert(*source, RGB565, 0, 0, 1);
  // One draw serves all three channels. With e from 0 to 7 red and blue move by -3 to 4, green by
  // -1 to 2, as its field is one bit finer. Red 255 and blue 0 sit at the limits: for e = 7 red
  // would reach 259 and for e = 0 blue -3, so a missing clamp would spill into other bits.
  i32 red = std::min(255, 255 + e - 3), green = 100 + (e >> 1) - 1, blue = std::max(0, e - 3);
  EXPECT_EQ(Get(*out, 0, 0), u32((red >> 3) << 11 | (green >> 2) << 5 | blue >> 3));
}

TEST(ConvertDeathTest, KindsOutsideTheTable)
{
  BitmapPtr rgb = PatternBitmap(RGB888, 2, 2);
  BitmapPtr indexed = PatternBitmap(INDEX8, 2, 2);
  sBitmap none;
  none.Create(NONE, 1, 1);
  // The number in brackets tells the refusals apart: 1 is a bad target for an INDEX8 source, 3 a
  // bad source, 4 a bad target for an RGB888 source.
  EXPECT_EXIT(Convert(*indexed, NONE), ExitedWithCode(1), FatalText("sConvertBitmap: wrong bitmap kind (1)"));
  EXPECT_EXIT(Convert(none, RGB565), ExitedWithCode(1), FatalText("sConvertBitmap: wrong bitmap kind (3)"));
  EXPECT_EXIT(Convert(*rgb, MAX), ExitedWithCode(1), FatalText("sConvertBitmap: wrong bitmap kind (4)"));
}

TEST(Halve, FilteredMeansAtOddSizes)
{
  BitmapPtr source = MakeBitmap(ARGB8888, 3, 3);
  // Channel values chosen so that rounding shows: 1 + 2 + 2 + 2 -> 2, 1 + 2 -> 2.
  const u32 pixels[3][3] = {
    { 0x01010101, 0x02020202, 0x01000001 },
    { 0x02020202, 0x02020202, 0x02000002 },
    { 0x10203040, 0x11213141, 0xDEADBEEF },
  };
  for (i32 y = 0; y < 3; y++)
    for (i32 x = 0; x < 3; x++)
      Put(*source, x, y, pixels[y][x]);
  BitmapPtr half(sHalveBitmap(source.get(), 1));
  // Odd sizes round up, so the last column and row of the 3 x 3 source have no partner and are
  // averaged in pairs, or copied at the corner.
  ASSERT_EQ(half->width, 2);
  ASSERT_EQ(half->height, 2);
  EXPECT_EQ(Get(*half, 0, 0), 0x02020202u);   // four-pixel mean
  EXPECT_EQ(Get(*half, 1, 0), 0x02000002u);   // the column pair (1 + 2 + 1) >> 1
  EXPECT_EQ(Get(*half, 0, 1), 0x11213141u);   // the row pair, rounding up
  EXPECT_EQ(Get(*half, 1, 1), 0xDEADBEEFu);   // the corner, copied
  // The filter flag is read from the low byte, so 0x100 means no filter and each result pixel is
  // the top left of its block.
  BitmapPtr plain(sHalveBitmap(source.get(), 0x100));
  EXPECT_EQ(Get(*plain, 1, 1), 0xDEADBEEFu);
  EXPECT_EQ(Get(*plain, 1, 0), 0x01000001u);  // top-left without the filter
}

TEST(Halve, ARGB1555AndsTheAlphaBits)
{
  BitmapPtr source = MakeBitmap(ARGB1555, 2, 2);
  Put(*source, 0, 0, 0x8000 | 1 << 10);
  Put(*source, 1, 0, 0x8000 | 2 << 10 | 3 << 5);
  Put(*source, 0, 1, 0x0000 | 2 << 10 | 4);
  Put(*source, 1, 1, 0x8000 | 2 << 10);
  BitmapPtr half(sHalveBitmap(source.get(), 1));
  // Red is (1 + 2 + 2 + 2 + 2) >> 2 = 2, green (3 + 2) >> 2 = 1 and blue (4 + 2) >> 2 = 1. One of
  // the four alpha bits is clear, so the result's is clear.
  EXPECT_EQ(Get(*half, 0, 0), u32(2 << 10 | 1 << 5 | 1));
  // Now all four alpha bits are set, and the result must keep the bit.
  Put(*source, 0, 1, 0x8000);
  half.reset(sHalveBitmap(source.get(), 1));
  EXPECT_EQ(Get(*half, 0, 0) & 0x8000, 0x8000u);
}

TEST(Halve, TopLeftKinds)
{
  for (u32 kind : { RGB565, ARGB5555, INDEX8, A8 }) {
    BitmapPtr source = PatternBitmap(kind, 5, 4);
    // The filter is asked for, but these kinds still take the top left pixel of each block;
    // averaging palette indices, for one, would give unrelated colours.
    BitmapPtr half(sHalveBitmap(source.get(), 1));
    ASSERT_EQ(half->width, 3);
    ASSERT_EQ(half->height, 2);
    for (i32 y = 0; y < 2; y++)
      for (i32 x = 0; x < 3; x++)
        EXPECT_EQ(Get(*half, x, y), Get(*source, 2 * x, 2 * y));
    if (kind == INDEX8) {
      EXPECT_EQ(std::memcmp(half->palette, source->palette, 1024), 0);
    }
  }
  // A side of 1 stays 1 and does not shrink to 0.
  BitmapPtr one = PatternBitmap(ARGB8888, 1, 1);
  BitmapPtr same(sHalveBitmap(one.get(), 1));
  EXPECT_EQ(Get(*same, 0, 0), Get(*one, 0, 0));
}

TEST(HalveDeathTest, RGB888EndsTheProgram)
{
  BitmapPtr rgb = PatternBitmap(RGB888, 2, 2);
  // RGB888 is refused even with the filter off.
  EXPECT_EXIT(sHalveBitmap(rgb.get(), 0), ExitedWithCode(1), FatalText("sHalveBitmap() illegal bitmap kind"));
}

TEST(Extend, RepeatsTheLastColumnAndRow)
{
  for (u32 kind : { RGB565, ARGB1555, ARGB5555, ARGB8888, INDEX8, A8 }) {
    BitmapPtr source = PatternBitmap(kind, 3, 2);
    BitmapPtr out(sExtendBitmap(source.get(), 6, 5));
    for (i32 y = 0; y < 5; y++)
      for (i32 x = 0; x < 6; x++)
        ASSERT_EQ(Get(*out, x, y), Get(*source, std::min(x, 2), std::min(y, 1))) << gBitmapKindNames[kind];
    if (kind == INDEX8) {
      EXPECT_EQ(std::memcmp(out->palette, source->palette, 1024), 0);
    }
    // The same size is allowed and gives an equal copy; just smaller sizes are refused.
    BitmapPtr same(sExtendBitmap(source.get(), 3, 2));
    EXPECT_EQ(Row(*same, 1), Row(*source, 1));
  }
}

TEST(ExtendDeathTest, SmallerSizesAndRGB888)
{
  BitmapPtr source = PatternBitmap(RGB565, 3, 2);
  // Shrinking one side is enough to be refused, even when the other one grows.
  EXPECT_EXIT(sExtendBitmap(source.get(), 2, 4), ExitedWithCode(1), FatalText(AssertText(1034, "bitmap")));
  EXPECT_EXIT(sExtendBitmap(source.get(), 4, 1), ExitedWithCode(1), FatalText(AssertText(1034, "bitmap")));
  BitmapPtr rgb = PatternBitmap(RGB888, 3, 2);
  EXPECT_EXIT(sExtendBitmap(rgb.get(), 4, 4), ExitedWithCode(1), FatalText(AssertText(1131, "bitmap")));
}

TEST(Transparent, ReplacesExactlyTheKeyValue)
{
  // 65536 pixels hold every 16-bit value once, low byte as column and high byte as row, so the
  // test proves that no other value is touched.
  BitmapPtr all = MakeBitmap(RGB565, 256, 256);
  for (u32 v = 0; v < 65536; v++)
    Put(*all, i32(v & 255), i32(v >> 8), v);
  // Both colours are converted to the bitmap's kind first: the key becomes 0xF81F, and in the
  // replacement green 0x1F >> 2 = 7 becomes 0x00E0.
  sMakeTransparentBitmap(all.get(), 0xFFFF00FF, 0x00001F00);
  for (u32 v = 0; v < 65536; v++) {
    u32 want = v == 0xF81F ? 0x00E0 : v;   // R and B fields all ones, G 0
    ASSERT_EQ(Get(*all, i32(v & 255), i32(v >> 8)), want) << std::hex << v;
  }
  BitmapPtr argb = MakeBitmap(ARGB8888, 2, 1);
  Put(*argb, 0, 0, 0xFFFF00FF);
  // Differs from the key in alpha alone, which is enough for the pixel to stay.
  Put(*argb, 1, 0, 0x00FF00FF);
  // Without a third argument, matching pixels become 0.
  sMakeTransparentBitmap(argb.get(), 0xFFFF00FF);
  EXPECT_EQ(Get(*argb, 0, 0), 0u);
  EXPECT_EQ(Get(*argb, 1, 0), 0x00FF00FFu);
  BitmapPtr a1555 = MakeBitmap(ARGB1555, 2, 1);
  // The opaque key packs to 0xFC1F with the alpha bit set, so 0x7C1F, the same colour with the bit
  // clear, must survive.
  Put(*a1555, 0, 0, 0xFC1F);
  Put(*a1555, 1, 0, 0x7C1F);
  sMakeTransparentBitmap(a1555.get(), 0xFFFF00FF);
  EXPECT_EQ(Get(*a1555, 0, 0), 0u);
  EXPECT_EQ(Get(*a1555, 1, 0), 0x7C1Fu);
}

TEST(TransparentDeathTest, KindsWithoutKeys)
{
  BitmapPtr rgb = PatternBitmap(RGB888, 2, 2);
  EXPECT_EXIT(sMakeTransparentBitmap(rgb.get(), 0xFFFF00FF), ExitedWithCode(1),
              FatalText("sMakeTransparentBitmap() Illegal Bitmap Kind 4"));
  BitmapPtr indexed = PatternBitmap(INDEX8, 2, 2);
  EXPECT_EXIT(sMakeTransparentBitmap(indexed.get(), 0xFFFF00FF), ExitedWithCode(1),
              FatalText("sMakeTransparentBitmap() Illegal Bitmap Kind 6"));
}
