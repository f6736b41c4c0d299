// The bitmap record, colour conversion and raster primitives.
#include "imagetest.h"
#include "dirtyheap.h"

#include <cstring>

using testing::ExitedWithCode;

// Checks sBitmap against expected values given as literals or worked out pixel by pixel: row
// pitch, zeroed storage, colour packing, palette lookup, clipped fills, outlines and copies,
// one-bit masks and the serialised record. A typical test builds a bitmap, runs one operation and
// reads the result back through Pixel, which joins a pixel's bytes low byte first, so one u32
// comparison serves pixels of one to four bytes. Drawing tests first give the target known
// contents, so a write outside the expected area shows up as well as a missing one. Refused input
// is covered by death tests, which match exit code 1 and the message.
static u32 Pixel(const sBitmap& b, i32 x, i32 y)
{
  const u8* p = b.data + size_t(y) * b.pitch + size_t(x) * sBytesPerPixel(b.kind);
  u32 v = 0;
  for (i32 i = 0; i < sBytesPerPixel(b.kind); i++)
    v |= u32(p[i]) << (8 * i);
  return v;
}

// Covers pitch times height, so the padding at the end of each row is set along with the pixels.
static void Clear(sBitmap& b, u8 byte = 0)
{
  std::memset(b.data, byte, size_t(b.pitch) * b.height);
}

TEST(Bitmap, PitchPerKindAndWidth)
{
  struct Case { u32 kind; i32 width; u32 pitch; i32 bytes; };
  // Rows are rounded up to a multiple of four bytes: three RGB888 pixels need 9 bytes and get 12,
  // five need 15 and get 16, five RGB565 pixels need 10 and get 12.
  const Case cases[] = {
    { RGB565, 1, 4, 2 }, { ARGB1555, 1, 4, 2 }, { ARGB5555, 1, 4, 2 }, { RGB888, 1, 4, 3 },
    { ARGB8888, 1, 4, 4 }, { INDEX8, 1, 4, 1 }, { A8, 1, 4, 1 },
    { RGB888, 3, 12, 3 }, { ARGB1555, 3, 8, 2 }, { RGB565, 5, 12, 2 }, { RGB888, 5, 16, 3 },
    { ARGB8888, 5, 20, 4 }, { INDEX8, 5, 8, 1 }, { A8, 8, 8, 1 },
  };
  for (const Case& c : cases) {
    BitmapPtr b = MakeBitmap(c.kind, c.width, 2);
    EXPECT_EQ(b->pitch, c.pitch) << gBitmapKindNames[c.kind] << " width " << c.width;
    EXPECT_EQ(sBytesPerPixel(c.kind), c.bytes);
    // INDEX8 must come with a palette and the other kinds in the table without one.
    EXPECT_EQ(b->palette != nullptr, c.kind == INDEX8);
    EXPECT_NE(b->data, nullptr);
  }
}

TEST(Bitmap, KindNamesInValueOrder)
{
  const char* names[] = { "???", "RGB565", "ARGB1555", "ARGB5555", "RGB888", "ARGB8888", "INDEX8", "A8", "MAX" };
  // Both ends are included, so the name table must have an entry for NONE and MAX too, nine in
  // all.
  for (u32 k = NONE; k <= MAX; k++)
    EXPECT_STREQ(gBitmapKindNames[k], names[k]);
}

TEST(Bitmap, RecreateReplacesDataAndPalette)
{
  sBitmap b;
  EXPECT_EQ(b.kind, NONE);
  EXPECT_EQ(b.data, nullptr);
  b.Create(INDEX8, 3, 3);
  ASSERT_NE(b.palette, nullptr);
  // Going from INDEX8 to a direct-colour kind on the same record must drop the old palette, not
  // just leave it unused.
  b.Create(RGB565, 3, 3);
  EXPECT_EQ(b.palette, nullptr);
  EXPECT_EQ(b.pitch, 8u);
  // NONE and MAX keep the pitch (0 on a new record) and get an empty block.
  sBitmap none;
  none.Create(NONE, 4, 4);
  EXPECT_EQ(none.pitch, 0u);
  EXPECT_NE(none.data, nullptr);
  b.Create(MAX, 1, 1);
  // The 8 is left over from the 3 pixel wide RGB565 bitmap above (6 bytes rounded up).
  EXPECT_EQ(b.pitch, 8u);
}

// Create zeroes data, padding and palette: whatever the heap held before,
// a record written from a fresh bitmap has the same bytes.
TEST(Bitmap, CreateZeroesEveryByte)
{
  const struct {
    u32 kind;
    i32 width, height;
  } cases[] = {
    { RGB565, 1, 16 }, { ARGB1555, 3, 9 }, { ARGB5555, 1, 1 }, { ARGB5555, 1, 64 }, { RGB888, 5, 7 },
    { ARGB8888, 4, 4 }, { INDEX8, 6, 10 }, { A8, 1, 33 },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << gBitmapKindNames[c.kind] << " " << c.width << " x " << c.height);
    // Neither fill is zero, so a byte that Create leaves unwritten cannot pass for a cleared one.
    for (u8 fill : { 0xA5, 0x5A }) {
      // The dirtied size has to equal the size of the pixel block, because the freed blocks are
      // meant to be handed out again for a request of the same size.
      sDirtyHeap(sBitmapPitch(c.kind, c.width) * c.height, fill);
      // The palette is a block of its own: 256 entries of four bytes.
      sDirtyHeap(1024, fill);
      sBitmap b;
      b.Create(c.kind, c.width, c.height);
      // Compares pitch times height bytes, padding included; a 1 pixel wide RGB565 row has two
      // such bytes.
      EXPECT_EQ(std::vector<u8>(b.data, b.data + b.pitch * b.height), std::vector<u8>(b.pitch * b.height, 0));
      if (c.kind == INDEX8) {
        EXPECT_EQ(std::vector<u32>(b.palette, b.palette + 256), std::vector<u32>(256, 0));
      }
    }
  }
}

TEST(BitmapDeathTest, CreateRefusesSizesOutsideTheCap)
{
  sBitmap b;
  EXPECT_EXIT(b.Create(ARGB8888, 16385, 1), ExitedWithCode(1), FatalText("sBitmap::Create() bad size 16385 x 1"));
  // Each side is within 16384 here, but the block would take 65536 x 16384 bytes, 1 GB, so the
  // limit on the total size must refuse it.
  EXPECT_EXIT(b.Create(ARGB8888, 16384, 16384), ExitedWithCode(1),
              FatalText("sBitmap::Create() bad size 16384 x 16384"));
  EXPECT_EXIT(b.Create(A8, -1, 4), ExitedWithCode(1), FatalText("sBitmap::Create() bad size -1 x 4"));
  EXPECT_TRUE(sBitmapSizeOk(ARGB8888, 8192, 8192));   // exactly 256 MB
  EXPECT_FALSE(sBitmapSizeOk(ARGB8888, 8192, 8193));
  // One byte per pixel, so both sides can reach their limit together: 16384 x 16384 is again 256
  // MB.
  EXPECT_TRUE(sBitmapSizeOk(A8, 16384, 16384));
  EXPECT_FALSE(sBitmapSizeOk(A8, 16385, 1));
  EXPECT_FALSE(sBitmapSizeOk(A8, 0, 1));
}

TEST(Bitmap, ColorToIndexTruncatesEveryChannel)
{
  struct Case { u32 kind; u32 color; u32 value; };
  // Low bits are dropped, never rounded: in 0xFF070307 red 7 >> 3, green 3 >> 2 and blue 7 >> 3
  // are all 0. ARGB5555 keeps four bits of each channel despite its name, so 0x12345678 becomes
  // 0x1357. ARGB1555 takes the top alpha bit, which is clear in 0x7F and set in 0x80.
  const Case cases[] = {
    { RGB565, 0xFFFFFFFF, 0xFFFF }, { RGB565, 0x00F8FCF8, 0xFFFF }, { RGB565, 0xFF070307, 0x0000 },
    { RGB565, 0x00FF0000, 0xF800 }, { RGB565, 0x0000FF00, 0x07E0 }, { RGB565, 0x000000FF, 0x001F },
    { ARGB1555, 0x7FFFFFFF, 0x7FFF }, { ARGB1555, 0x80000000, 0x8000 }, { ARGB1555, 0x00FF0000, 0x7C00 },
    { ARGB1555, 0x0000FF00, 0x03E0 },
    { ARGB5555, 0x12345678, 0x1357 }, { ARGB5555, 0xFFFFFFFF, 0xFFFF },
    { RGB888, 0x00112233, 0x332211 }, { RGB888, 0xFF112233, 0x332211 },
    { ARGB8888, 0x12345678, 0x12345678 },
    { A8, 0xAB123456, 0xAB },
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sColorToIndex(c.kind, c.color), c.value) << gBitmapKindNames[c.kind] << std::hex << " " << c.color;
    BitmapPtr b = MakeBitmap(c.kind, 1, 1);
    EXPECT_EQ(b->ColorToIndex(c.color), c.value);
  }
  // The red byte is stored first in an RGB888 pixel.
  BitmapPtr rgb = MakeBitmap(RGB888, 1, 1);
  u32 v = rgb->ColorToIndex(0x00112233);
  // Copies the three low bytes of the value, which are the pixel as stored on a little-endian
  // machine: 0x332211 gives 11 22 33.
  std::memcpy(rgb->data, &v, 3);
  EXPECT_EQ(rgb->data[0], 0x11);
  EXPECT_EQ(rgb->data[2], 0x33);
  // Argument order red, green, blue, alpha; low 8 bits of each.
  BitmapPtr argb = MakeBitmap(ARGB8888, 1, 1);
  EXPECT_EQ(argb->RGBAToIndex(0x112, 0x34, 0x56, 0x178), 0x78123456u);
}

TEST(BitmapDeathTest, ColorToIndexOfKindsWithoutValues)
{
  // The free function gets no bitmap and so has no palette to search; INDEX8 works through the
  // method alone.
  EXPECT_EXIT(sColorToIndex(INDEX8, 0), ExitedWithCode(1), FatalText("sColorToIndex() Illegal bitmap kind 6"));
  sBitmap none;
  none.Create(NONE, 1, 1);
  EXPECT_EXIT(none.ColorToIndex(0), ExitedWithCode(1), FatalText("sColorToIndex() Illegal bitmap kind 0"));
  sBitmap noPalette;
  // Setting the kind by hand skips Create, so the record claims to be INDEX8 but has no palette to
  // search.
  noPalette.kind = INDEX8;
  EXPECT_EXIT(noPalette.ColorToIndex(0), ExitedWithCode(1), FatalText(AssertText(300, "bitmap")));
  BitmapPtr rgb = MakeBitmap(RGB565, 1, 1);
  // The number is the line that the assertion message reports, so the expectation pins one
  // particular check.
  EXPECT_EXIT(rgb->SetDefaultPalette(), ExitedWithCode(1), FatalText(AssertText(265, "bitmap")));
  EXPECT_EXIT(sBytesPerPixel(NONE), ExitedWithCode(1), FatalText(AssertText(388, "bitmap")));
  EXPECT_EXIT(sBytesPerPixel(MAX), ExitedWithCode(1), FatalText(AssertText(388, "bitmap")));
}

TEST(Bitmap, DefaultPaletteIsTheColourCube)
{
  BitmapPtr b = MakeBitmap(INDEX8, 1, 1);
  b->SetDefaultPalette();
  // The index holds three bits of red, three of green and two of blue from the top down. 0x1C is
  // binary 000 111 00, full green; 0x25 is 001 001 01, one step of each channel.
  EXPECT_EQ(b->palette[0], 0xFF000000u);
  EXPECT_EQ(b->palette[255], 0xFFFFFFFFu);
  EXPECT_EQ(b->palette[0x1C], 0xFF00FF00u);
  EXPECT_EQ(b->palette[0x25], 0xFF242455u);   // R = G = 255 / 7 = 36, B = 85
  EXPECT_EQ(b->palette[0xE0], 0xFFFF0000u);
  EXPECT_EQ(b->palette[0x03], 0xFF0000FFu);
}

TEST(Bitmap, NearestPaletteEntry)
{
  BitmapPtr b = MakeBitmap(INDEX8, 1, 1);
  // The remaining entries are all black, so the search meets many equal distances and has to
  // settle them by index.
  for (i32 i = 0; i < 256; i++)
    b->palette[i] = 0xFF000000;
  b->palette[5] = b->palette[9] = 0xFF102030;
  b->palette[7] = 0xFFF0F0F0;
  EXPECT_EQ(b->ColorToIndex(0x00102030), 5u);     // exact, alpha ignored
  EXPECT_EQ(b->ColorToIndex(0x80112131), 5u);     // equally near: the lower index
  // The distances to entry 7 are 16, 15 and 15, far less than to black or to entry 5.
  EXPECT_EQ(b->ColorToIndex(0x00E0FFFF), 7u);
  EXPECT_EQ(b->ColorToIndex(0x00010101), 0u);
}

TEST(Bitmap, BoxClipsToTheBitmap)
{
  struct Case { i32 left, top, right, bottom; i32 x0, y0, x1, y1; };   // filled [x0,x1) x [y0,y1)
  const Case cases[] = {
    { 5, 0, 5, 8, 0, 0, 0, 0 },          // empty
    { -10, -10, 3, 3, 0, 0, 3, 3 },      // the 3 x 3 corner
    { -5, 0, -1, 8, 0, 0, 0, 0 },        // right edge negative
    { 2, 1, 20, 20, 2, 1, 8, 6 },        // cut at right and bottom
    { 3, 3, 2, 5, 0, 0, 0, 0 },          // left past right
  };
  // One kind for each pixel size that Box can fill: two, four and one byte.
  for (u32 kind : { RGB565, ARGB8888, INDEX8 }) {
    for (const Case& c : cases) {
      BitmapPtr b = MakeBitmap(kind, 8, 6);
      Clear(*b);
      b->Box(0xFFFFFFFF, c.left, c.top, c.right, c.bottom);
      u32 full = kind == ARGB8888 ? 0xFFFFFFFF : (kind == RGB565 ? 0xFFFF : 0xFF);
      for (i32 y = 0; y < 6; y++)
        for (i32 x = 0; x < 8; x++) {
          bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
          // Looks at all 48 pixels, so a fill that spills past the clipped rectangle fails as
          // surely as one that falls short.
          ASSERT_EQ(Pixel(*b, x, y), inside ? full : 0) << kind << " case " << c.left << "," << c.top;
        }
    }
  }
}

TEST(Bitmap, BoxStoresThePixelValueOfTheKind)
{
  BitmapPtr b = MakeBitmap(ARGB1555, 3, 1);
  Clear(*b);
  // Box takes a stored pixel value, not an ARGB colour: the low 16 bits, 0x5678, are written as
  // they are. Conversion through ColorToIndex would have given 0x194F.
  b->Box(0x12345678, 1, 0, 2, 1);
  EXPECT_EQ(Pixel(*b, 0, 0), 0u);
  EXPECT_EQ(Pixel(*b, 1, 0), 0x5678u);
  EXPECT_EQ(Pixel(*b, 2, 0), 0u);
  BitmapPtr a = MakeBitmap(A8, 3, 1);
  Clear(*a);
  a->BoxRect(0x1234, sRect{ 0, 0, 3, 1 });
  EXPECT_EQ(Pixel(*a, 2, 0), 0x34u);
}

TEST(BitmapDeathTest, BoxOfKindsWithoutFill)
{
  BitmapPtr rgb = MakeBitmap(RGB888, 4, 4);
  // The rectangle is empty, yet the call must still end the program: the kind is checked even when
  // there is nothing to fill.
  EXPECT_EXIT(rgb->Box(0, 2, 2, 2, 2), ExitedWithCode(1), FatalText("sBox() illegal format (1)"));
  sBitmap none;
  none.Create(NONE, 0, 0);
  EXPECT_EXIT(none.Box(0, 0, 0, 1, 1), ExitedWithCode(1), FatalText("sBox() illegal format (1)"));
}

TEST(Bitmap, FrameIsAnOutline)
{
  struct Case { i32 left, top, right, bottom; };
  // The first two frames, 1 x 1 and 2 x 2, have no interior. The last two run off the 6 x 5
  // bitmap: { 2, 1, 7, 6 } shows its left and top sides alone, { -2, -1, 3, 9 } just its right
  // side at x = 2.
  const Case cases[] = { { 1, 1, 2, 2 }, { 1, 1, 3, 3 }, { 0, 0, 5, 4 }, { 2, 1, 7, 6 }, { -2, -1, 3, 9 } };
  for (const Case& c : cases) {
    BitmapPtr b = MakeBitmap(INDEX8, 6, 5);
    Clear(*b);
    b->Frame(9, c.left, c.top, c.right, c.bottom);
    for (i32 y = 0; y < 5; y++)
      for (i32 x = 0; x < 6; x++) {
        bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
        // Edges come from the rectangle before clipping, so a side that lies outside is not
        // redrawn along the bitmap's border.
        bool edge = x == c.left || x == c.right - 1 || y == c.top || y == c.bottom - 1;
        ASSERT_EQ(Pixel(*b, x, y), inside && edge ? 9u : 0u) << x << "," << y;
      }
  }
}

TEST(Bitmap, BlitCopiesTheClippedRectangle)
{
  struct Case { i32 srcX, srcY, dstX, dstY, width, height; };
  // For { -1, -2, 0, 0, 4, 4 } the source starts outside its bitmap, so clipping must move the
  // target too: source pixel 0,0 lands on 1,2. In { 2, 1, 5, -1, 9, 9 } target row 0 shows source
  // row 2.
  const Case cases[] = {
    { 0, 0, 1, 1, 4, 3 }, { 0, 0, -2, 6, 5, 5 }, { 2, 1, 5, -1, 9, 9 }, { -1, -2, 0, 0, 4, 4 },
    { 0, 0, 9, 0, 2, 2 }, { 1, 0, 0, 0, 0, 3 },
  };
  for (u32 kind : { RGB888, ARGB8888, A8 }) {
    BitmapPtr src = PatternBitmap(kind, 5, 4, 3);
    for (const Case& c : cases) {
      BitmapPtr dst = MakeBitmap(kind, 8, 7);
      Clear(*dst, 0xEE);
      dst->Blit(src.get(), sBlitRect{ c.srcX, c.srcY, c.dstX, c.dstY, c.width, c.height });
      for (i32 y = 0; y < 7; y++)
        for (i32 x = 0; x < 8; x++) {
          i32 i = x - c.dstX, j = y - c.dstY, sx = c.srcX + i, sy = c.srcY + j;
          bool copied = i >= 0 && i < c.width && j >= 0 && j < c.height && sx >= 0 && sx < 5 && sy >= 0 && sy < 4;
          // A pixel that was not copied keeps the 0xEE fill in each of its bytes; the shift cuts
          // the constant to the pixel size, 0xEEEEEE for RGB888.
          u32 want = copied ? Pixel(*src, sx, sy) : 0xEEEEEEEEu >> (32 - 8 * sBytesPerPixel(kind));
          ASSERT_EQ(Pixel(*dst, x, y), want) << gBitmapKindNames[kind] << " at " << x << "," << y;
        }
    }
  }
}

TEST(BitmapDeathTest, BlitBetweenKinds)
{
  BitmapPtr a = MakeBitmap(RGB565, 4, 4), b = MakeBitmap(ARGB1555, 4, 4);
  // Both kinds have two-byte pixels, so equal size is not enough; the kinds themselves must match.
  EXPECT_EXIT(a->Blit(b.get(), sBlitRect{ 0, 0, 0, 0, 2, 2 }), ExitedWithCode(1), FatalText(AssertText(2018, "bitmap")));
}

// BlitMono against testing each bit: every start bit and width over a
// three-byte row, at target offsets that clip on each side.
TEST(Bitmap, BlitMonoMatchesThePerBitReference)
{
  const i32 rowBytes = 3, rows = 4, W = 19, H = 5;
  u8 bits[rowBytes * rows];
  for (i32 i = 0; i < rowBytes * rows; i++)
    bits[i] = u8(0xA5 ^ (i * 0x3B) ^ (i << 5));
  // Byte 4 is the middle of row 1, the first row read below, so whole-byte runs of set bits occur
  // as well as mixed ones.
  bits[4] = 0xFF;
  for (u32 kind : { RGB565, ARGB5555, ARGB8888 }) {
    u32 value = kind == ARGB8888 ? 0x87654321 : 0x4321;
    for (i32 srcX = 0; srcX < rowBytes * 8; srcX++)
      for (i32 width = -1; width <= rowBytes * 8 - srcX + 2; width++)
        for (i32 dstX : { -5, 0, 3, 14 })
          for (i32 dstY : { -1, 0, 3 }) {
            // Both bitmaps start from the same pattern, because clear bits must leave the target
            // as it was.
            BitmapPtr b = PatternBitmap(kind, W, H);
            BitmapPtr want = PatternBitmap(kind, W, H);
            sBlitRect r = { srcX, 1, dstX, dstY, width, 3 };
            // For the 16-bit kinds the upper half is surplus that must not reach the pixels;
            // ARGB8888 stores it all, 0xAFED4321.
            b->BlitMono(bits, rowBytes, value | 0xABCD0000, r);
            for (i32 j = 0; j < 3; j++)
              for (i32 i = 0; i < width; i++) {
                i32 sx = srcX + i, dx = dstX + i, dy = dstY + j;
                // Widths run up to two bits past the row, and those bits count as clear: the blit
                // must stop at the row's end, not read on into the next row.
                if (sx >= rowBytes * 8 || dx < 0 || dx >= W || dy < 0 || dy >= H)
                  continue;
                // Bits run from the top down, so column 0 is 0x80 of the first byte.
                if (bits[(1 + j) * rowBytes + sx / 8] & (0x80 >> (sx & 7))) {
                  u8* p = want->data + dy * want->pitch + dx * sBytesPerPixel(kind);
                  u32 v = kind == ARGB8888 ? value | 0xABCD0000 : value;
                  std::memcpy(p, &v, sBytesPerPixel(kind));
                }
              }
            // Compares whole rows, so a write into the padding fails too: 19 pixels of 16 bits
            // take 38 of 40 bytes.
            ASSERT_EQ(std::memcmp(b->data, want->data, size_t(b->pitch) * H), 0)
                << gBitmapKindNames[kind] << " srcX " << srcX << " width " << width << " dst " << dstX << "," << dstY;
          }
  }
}

TEST(Bitmap, BlitMonoInsideOneByte)
{
  // srcX 3, width 2: bits 4 and 3 of the first byte only.
  const u8 bits[2] = { 0xFF, 0xFF };
  BitmapPtr b = MakeBitmap(RGB565, 8, 1);
  Clear(*b);
  b->BlitMono(bits, 2, 0x1234, sBlitRect{ 3, 0, 0, 0, 2, 1 });
  // Both source bytes are all ones, so nothing but the width can stop the drawing after two
  // pixels.
  for (i32 x = 0; x < 8; x++)
    EXPECT_EQ(Pixel(*b, x, 0), x < 2 ? 0x1234u : 0u);
}

TEST(BitmapDeathTest, BlitMonoOfOtherKinds)
{
  const u8 bits[1] = { 0xFF };
  for (u32 kind : { RGB888, INDEX8, A8 }) {
    BitmapPtr b = MakeBitmap(kind, 4, 4);
    EXPECT_EXIT(b->BlitMono(bits, 1, 1, sBlitRect{ 0, 0, 0, 0, 4, 1 }), ExitedWithCode(1),
                FatalText("sBlitMono() illegal depth"));
  }
}

TEST(Bitmap, RecordLayout)
{
  BitmapPtr b = PatternBitmap(INDEX8, 3, 2);
  // 32 bytes of header, 1024 of palette, two rows of 4 and a 4-byte end tag make 1068.
  ASSERT_EQ(b->GetRecordSize(), 1068);
  std::vector<u8> record(1068);
  ASSERT_EQ(b->WriteRecord(record.data()), 1068);
  // The first word is "BMAP" read as a little-endian number. Kind, width, height and pitch follow
  // from the third word on.
  const u32 header[8] = { 0x50414D42, 16, INDEX8, 3, 2, 4, 0, 0 };
  EXPECT_EQ(std::memcmp(record.data(), "BMAP", 4), 0);
  EXPECT_EQ(std::memcmp(record.data(), header, 32), 0);
  EXPECT_EQ(std::memcmp(record.data() + 32, b->palette, 1024), 0);
  EXPECT_EQ(std::memcmp(record.data() + 1056, b->data, 8), 0);   // rows with their padding
  EXPECT_EQ(std::memcmp(record.data() + 1064, "bmap", 4), 0);

  // Without a palette the pixels follow the header directly: three rows of 8 bytes from offset 32,
  // the end tag at 56.
  BitmapPtr c = PatternBitmap(RGB888, 2, 3);
  std::vector<u8> plain(c->GetRecordSize());
  ASSERT_EQ(plain.size(), 36u + 8 * 3);
  ASSERT_EQ(c->WriteRecord(plain.data()), i32(plain.size()));
  EXPECT_EQ(std::memcmp(plain.data() + 32, c->data, 24), 0);
  EXPECT_EQ(std::memcmp(plain.data() + 56, "bmap", 4), 0);
}
