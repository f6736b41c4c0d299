// The picture loaders: dispatch, BMP, the alpha pair and Softimage PIC, with
// fixtures made by the writers and malformed variants of them.
#include "imagetest.h"

#include <cstring>
#include <functional>

using testing::ExitedWithCode;

// Stores v little-endian, the byte order of BMP headers, over bytes already there: 1000 (0x3E8)
// becomes E8 03 00 00. The file must reach at least to offset + 4, as nothing here grows it.
static void Patch32(std::vector<u8>& file, size_t offset, u32 v)
{
  for (i32 i = 0; i < 4; i++)
    file[offset + i] = u8(v >> (8 * i));
}

// Little-endian like Patch32(); only the low 16 bits of v are stored.
static void Patch16(std::vector<u8>& file, size_t offset, u32 v)
{
  file[offset] = u8(v);
  file[offset + 1] = u8(v >> 8);
}

// Cuts or grows a BMP and keeps its file size field right.
static void Resize(std::vector<u8>& file, size_t size)
{
  // With a stale size field a cut file would fail the file size check and never reach the later
  // ones. The new size must be at least 6, as the field takes bytes 2 to 5.
  file.resize(size, 0);
  Patch32(file, 2, u32(size));
}

// Makes an INDEX8 picture whose indices fit the given depth, so that a file written at that depth
// loses none of them.
static BitmapPtr IndexedPicture(i32 width, i32 height, i32 bits)
{
  BitmapPtr b = PatternBitmap(INDEX8, width, height, u32(bits));
  for (i32 i = 0; i < 256; i++)
    b->palette[i] |= 0xFF000000;
  // The mask is 1 at 1 bit and 15 at 4 bits; at 8 bits it is 255 and changes nothing. Padding
  // bytes are left unmasked.
  for (i32 y = 0; y < height; y++)
    for (i32 x = 0; x < width; x++)
      b->data[y * b->pitch + x] &= u8((1 << bits) - 1);
  return b;
}

static BitmapPtr Load(const std::string& path)
{
  return BitmapPtr(sLoadBitmp(path.c_str()));
}

static bool LogHas(const std::string& text)
{
  return std::string(gLogBuffer).find(text) != std::string::npos;
}

class Loaders : public testing::Test {
 protected:
  // The log checks search the whole buffer, so lines from an earlier test must be gone.
  void SetUp() override { sResetLog(); }
};
// GoogleTest runs suites whose names end in DeathTest before the others. The alias gives them the
// same fixture under such a name.
typedef Loaders LoadersDeathTest;

// --- Dispatch ----------------------------------------------------------------------

TEST_F(Loaders, EndingComparedWithoutCase)
{
  BitmapPtr rgb = PatternBitmap(RGB888, 2, 2);
  std::string path = Fixture("upper.BMP", sWriteBMP(*rgb));
  BitmapPtr loaded = Load(path);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->kind, RGB888);
}

TEST_F(LoadersDeathTest, UnknownEndings)
{
  // EXPECT_EXIT runs the load in a child process, so the test itself goes on. The text shown is
  // not simply what follows the last dot: "a.b" is named whole, not as ".b".
  EXPECT_EXIT(Load("textures/picture.tga"), ExitedWithCode(1), FatalText("sLoadBitmp() unknown format .tga"));
  EXPECT_EXIT(Load("a.b"), ExitedWithCode(1), FatalText("sLoadBitmp() unknown format a.b"));
  EXPECT_EXIT(Load(""), ExitedWithCode(1), FatalText("sLoadBitmp() unknown format "));
}

// --- BMP ---------------------------------------------------------------------------

TEST_F(Loaders, BMPRoundTripsAtEveryDepthAndRowOrder)
{
  // The widths vary how full the last byte and the padding of a row are. At 1 bit, 10 pixels take
  // 2 bytes padded to 4, and 33 pixels take 5 bytes padded to 8. At 24 bits, 5 pixels take 15
  // bytes padded to 16.
  for (i32 bits : { 1, 4, 8, 24 })
    for (bool topDown : { false, true })
      for (i32 width : { 1, 3, 5, 10, 33 })
        for (i32 height : { 1, 2, 3 }) {
          BitmapPtr source = bits == 24 ? PatternBitmap(RGB888, width, height) : IndexedPicture(width, height, bits);
          sBMPOptions options;
          options.bits = bits;
          options.topDown = topDown;
          std::string path = Fixture("trip.bmp", sWriteBMP(*source, options));
          BitmapPtr loaded = Load(path);
          ASSERT_NE(loaded, nullptr);
          std::string what = std::to_string(bits) + " bits " + std::to_string(width) + " x " + std::to_string(height) +
                             (topDown ? " top-down" : " bottom-up");
          // Files of 1 and 4 bits come back as INDEX8 too, with one byte per pixel, so their rows
          // compare directly with the source.
          ASSERT_EQ(loaded->kind, source->kind) << what;
          ASSERT_EQ(loaded->width, width);
          ASSERT_EQ(loaded->height, height);
          for (i32 y = 0; y < height; y++)
            ASSERT_EQ(Row(*loaded, y), Row(*source, y)) << what << " row " << y;
          if (bits <= 8) {
            // Only 2^bits entries are in the file. At 4 bits, 0 to 15 must match the source and 16
            // to 255 must be opaque black.
            for (i32 i = 0; i < 256; i++)
              ASSERT_EQ(loaded->palette[i], i < (1 << bits) ? source->palette[i] : 0xFF000000u) << what << " entry " << i;
          }
        }
}

TEST_F(Loaders, BMPPixelLayouts)
{
  // A 24-bit triple 10 20 30 becomes the RGB888 bytes 30 20 10.
  BitmapPtr rgb = MakeBitmap(RGB888, 1, 1);
  std::vector<u8> file = sWriteBMP(*rgb);
  // Without a palette the pixels follow the 14-byte file header and the 40-byte info header, so
  // they start at 54.
  file[54] = 0x10, file[55] = 0x20, file[56] = 0x30;
  BitmapPtr loaded = Load(Fixture("triple.bmp", file));
  EXPECT_EQ(Row(*loaded, 0), (std::vector<u8>{ 0x30, 0x20, 0x10 }));

  // A 4-bit byte 0x12: 1 on the left, 2 on the right.
  BitmapPtr nibbles = IndexedPicture(2, 1, 4);
  sBMPOptions four;
  four.bits = 4;
  file = sWriteBMP(*nibbles, four);
  // Sixteen palette entries of 4 bytes lie between the headers and the pixels, which puts the
  // first pixel byte at 54 + 64 = 118.
  file[54 + 64] = 0x12;
  loaded = Load(Fixture("nibbles.bmp", file));
  EXPECT_EQ(Row(*loaded, 0), (std::vector<u8>{ 1, 2 }));

  // Height 2 stores the bottom row first, -2 the top row.
  BitmapPtr two = IndexedPicture(1, 2, 8);
  // A row of one pixel still has a pitch of 4, so data[4] is the second row.
  two->data[0] = 7, two->data[4] = 9;
  sBMPOptions eight;
  eight.bits = 8;
  file = sWriteBMP(*two, eight);
  // The first pixel byte is at 54 + 256 * 4 = 1078. Bottom-up, it holds the lower row's 9;
  // top-down, the upper row's 7.
  EXPECT_EQ(file[1078], 9);
  eight.topDown = true;
  file = sWriteBMP(*two, eight);
  EXPECT_EQ(file[1078], 7);
  loaded = Load(Fixture("topdown.bmp", file));
  EXPECT_EQ(loaded->data[0], 7);
}

TEST_F(Loaders, BMPPaletteSizes)
{
  // Colours used 0 at 8 bits is 256 entries; at 1 bit it stays 0, so the
  // two entries written lie 8 bytes before the expected rows.
  BitmapPtr eightBit = IndexedPicture(4, 2, 8);
  sBMPOptions eight;
  eight.bits = 8;
  std::string eightPath = Fixture("pal8.bmp", sWriteBMP(*eightBit, eight));
  BitmapPtr loaded = Load(eightPath);
  EXPECT_EQ(loaded->palette[255], eightBit->palette[255]);
  // An 8-bit file is loaded without remark; the words looked for here are part of the line that
  // the 1-bit file logs below.
  EXPECT_FALSE(LogHas("bitmap format"));

  BitmapPtr oneBit = IndexedPicture(10, 2, 1);
  sBMPOptions one;
  one.bits = 1;
  std::string onePath = Fixture("pal1.bmp", sWriteBMP(*oneBit, one));
  loaded = Load(onePath);
  EXPECT_EQ(loaded->palette[1], oneBit->palette[1]);
  EXPECT_EQ(loaded->palette[2], 0xFF000000u);
  EXPECT_TRUE(LogHas("strange bitmap format: " + onePath + "\n"));

  // Colours used 3 at 4 bits: three entries, the rest opaque black.
  BitmapPtr fourBit = IndexedPicture(3, 1, 2);
  sBMPOptions four;
  four.bits = 4;
  four.coloursUsed = 3;
  loaded = Load(Fixture("pal4.bmp", sWriteBMP(*fourBit, four)));
  EXPECT_EQ(loaded->palette[2], fourBit->palette[2]);
  EXPECT_EQ(loaded->palette[3], 0xFF000000u);
  // The pattern masked to 2 bits gives the indices 2, 3, 0. Index 3 has no entry in the file, yet
  // it must come through unchanged; its colour is the black filled in.
  EXPECT_EQ(Row(*loaded, 0), Row(*fourBit, 0));
}

TEST_F(Loaders, BMPBitsOffsetPastAPaletteIsLoggedAndFollowed)
{
  struct Case { i32 bits; const char* log; };
  const Case cases[] = { { 8, "8Bit bmp with corrupt header: " }, { 24, "24Bit bmp with palette and corrupt header: " } };
  for (const Case& c : cases) {
    // Both cases use the same path, so the log must not carry over from one to the next.
    sResetLog();
    BitmapPtr source = c.bits == 24 ? PatternBitmap(RGB888, 3, 2) : IndexedPicture(3, 2, 8);
    sBMPOptions options;
    options.bits = c.bits;
    std::vector<u8> file = sWriteBMP(*source, options);
    // The low two bytes of the field are enough here: the offset is 1078 at 8 bits and 54 at 24
    // bits.
    u32 offset = file[10] | file[11] << 8;
    // The filler pushes the pixel rows back, at 8 bits from 1078 to 2102. A loader that took the
    // rows from straight behind the headers and palette would return 0xAB bytes instead of the
    // source's.
    file.insert(file.begin() + offset, 1024, 0xAB);
    Patch32(file, 10, offset + 1024);
    // The file has grown by 1024 bytes, and a size field that disagrees with the real length ends
    // the program.
    Patch32(file, 2, u32(file.size()));
    std::string path = Fixture("offset.bmp", file);
    BitmapPtr loaded = Load(path);
    EXPECT_TRUE(LogHas(c.log + path + "\n")) << gLogBuffer;
    EXPECT_EQ(Row(*loaded, 1), Row(*source, 1));
  }
}

// Each malformed BMP ends the program with its own message, and never reads
// outside the file.
TEST_F(LoadersDeathTest, MalformedBMPFiles)
{
  BitmapPtr source = IndexedPicture(4, 3, 8);
  sBMPOptions eight;
  eight.bits = 8;
  // The file has 1090 bytes: 54 of headers, 1024 of palette and 3 rows of 4. The cuts to 40, 600
  // and 1089 below therefore end in the headers, in the palette and in the last row.
  const std::vector<u8> good = sWriteBMP(*source, eight);
  struct Case { const char* what; std::function<void(std::vector<u8>&)> edit; std::string message; };
  // The text ends in a space because the loop below puts the path straight after it.
  auto bad = [](const char* what) { return std::string("sLoadBMP() ") + what + " "; };
  // The fields patched are the file size at 2, bits offset at 10, header size at 14, width at 18,
  // height at 22, planes at 26, depth at 28 and compression at 30. Cuts made with Resize() keep
  // the size field right, so they get past that check. In the last case each side is below the
  // refused 16385, but 16384 * 16384 * 3 is 805,306,368 bytes, above the 268,435,456 of 256 MB.
  const Case cases[] = {
    { "magic", [](std::vector<u8>& f) { f[1] = 'X'; }, AssertText(1357, "bitmap") },
    { "one byte", [](std::vector<u8>& f) { f.resize(1); }, AssertText(1357, "bitmap") },
    { "file size field", [](std::vector<u8>& f) { Patch32(f, 2, u32(f.size() + 1)); }, AssertText(1358, "bitmap") },
    { "compression", [](std::vector<u8>& f) { Patch32(f, 30, 1); }, AssertText(1359, "bitmap") },
    { "planes", [](std::vector<u8>& f) { Patch16(f, 26, 2); }, AssertText(1360, "bitmap") },
    { "depth 16", [](std::vector<u8>& f) { Patch16(f, 28, 16); }, bad("unknown depth in file") },
    { "header cut", [](std::vector<u8>& f) { Resize(f, 40); }, bad("truncated file") },
    { "rows cut", [](std::vector<u8>& f) { Resize(f, f.size() - 1); }, bad("truncated file") },
    { "palette cut", [](std::vector<u8>& f) { Resize(f, 600); }, bad("truncated file") },
    { "bits offset far", [](std::vector<u8>& f) { Patch32(f, 10, 0xFFFFFFF0); }, bad("truncated file") },
    { "header size far", [](std::vector<u8>& f) { Patch32(f, 14, 0xFFFFFF00); }, bad("truncated file") },
    { "width 0", [](std::vector<u8>& f) { Patch32(f, 18, 0); }, bad("bad size in file") },
    { "width negative", [](std::vector<u8>& f) { Patch32(f, 18, u32(-4)); }, bad("bad size in file") },
    { "width above the cap", [](std::vector<u8>& f) { Patch32(f, 18, 16385); }, bad("bad size in file") },
    { "height 0", [](std::vector<u8>& f) { Patch32(f, 22, 0); }, bad("bad size in file") },
    { "height most negative", [](std::vector<u8>& f) { Patch32(f, 22, 0x80000000); }, bad("bad size in file") },
    { "rows past the end", [](std::vector<u8>& f) { Patch32(f, 22, 1000); }, bad("truncated file") },
    { "24 bits above 256 MB", [](std::vector<u8>& f) { Patch16(f, 28, 24); Patch32(f, 18, 16384); Patch32(f, 22, 16384); },
      bad("bad size in file") },
  };
  for (const Case& c : cases) {
    // The edits work in place, so each case gets a fresh copy of the good file.
    std::vector<u8> file = good;
    c.edit(file);
    std::string path = Fixture(std::string("bad-") + c.what + ".bmp", file);
    // An assertion is shown after the file's name; the loader's own texts name it.
    std::string message = c.message.back() == '\n' ? path + ": " + c.message : c.message + path;
    EXPECT_EXIT(Load(path), ExitedWithCode(1), FatalText(message)) << c.what;
  }
}

// --- The alpha pair ----------------------------------------------------------------

TEST_F(Loaders, AlphaPairJoinsColoursAndAlpha)
{
  BitmapPtr argb = PatternBitmap(ARGB8888, 5, 3);
  std::string path = Scratch("pair.bmp");
  ASSERT_TRUE(sWriteAlphaPair(path, *argb));
  // The pair is asked for by its .bmp name; the colours are in the .bmc file and the alpha in the
  // .bma file beside it.
  BitmapPtr loaded = Load(path);
  ASSERT_EQ(loaded->kind, ARGB8888);
  for (i32 y = 0; y < 3; y++)
    EXPECT_EQ(Row(*loaded, y), Row(*argb, y));

  // A 24-bit alpha picture has no alpha: 255 everywhere.
  BitmapPtr rgb = PatternBitmap(RGB888, 5, 3);
  // Replaces the .bma file only. The .bmc file written above is still needed for this second load.
  ASSERT_TRUE(sSaveBytes(Scratch("pair.bma"), sWriteBMP(*rgb)));
  loaded = Load(path);
  for (i32 y = 0; y < 3; y++)
    for (i32 x = 0; x < 5; x++)
      EXPECT_EQ(loaded->data[y * loaded->pitch + 4 * x + 3], 255);
}

TEST_F(LoadersDeathTest, AlphaPairFailures)
{
  BitmapPtr argb = PatternBitmap(ARGB8888, 4, 2);
  std::string onlyColour = Scratch("colouronly.bmp");
  ASSERT_TRUE(sSaveBytes(Scratch("colouronly.bmc"), sWriteColourPictureBMP(*argb)));
  // The text starts with the picture asked for and then names the member that could not be found.
  EXPECT_EXIT(Load(onlyColour), ExitedWithCode(1),
              FatalText(onlyColour + ": finally could not load texture <" + Scratch("colouronly.bma") + ">\n"));

  std::string onlyAlpha = Scratch("alphaonly.bmp");
  ASSERT_TRUE(sSaveBytes(Scratch("alphaonly.bma"), sWriteAlphaPictureBMP(*argb)));
  EXPECT_EXIT(Load(onlyAlpha), ExitedWithCode(1),
              FatalText(onlyAlpha + ": finally could not load texture <" + Scratch("alphaonly.bmc") + ">\n"));

  // Without either member the picture is named as asked for.
  std::string none = Scratch("none.bmp");
  EXPECT_EXIT(Load(none), ExitedWithCode(1), FatalText("finally could not load texture <" + none + ">\n"));

  // A damaged member is named itself.
  std::vector<u8> cut = sWriteAlphaPictureBMP(*argb);
  // The size field still gives the uncut length, so it is the file size check that fails.
  cut.resize(cut.size() - 1);
  std::string damaged = Scratch("cutalpha.bmp");
  ASSERT_TRUE(sSaveBytes(Scratch("cutalpha.bma"), cut));
  ASSERT_TRUE(sSaveBytes(Scratch("cutalpha.bmc"), sWriteColourPictureBMP(*argb)));
  EXPECT_EXIT(Load(damaged), ExitedWithCode(1), FatalText(Scratch("cutalpha.bma") + ": " + AssertText(1358, "bitmap")));

  // Called directly, without the dispatch on the ending. A name that does not end in .bmp is
  // reported just as it was given.
  EXPECT_EXIT(sLoadAlphaPair("textures/x.bmq"), ExitedWithCode(1), FatalText("finally could not load texture <textures/x.bmq>\n"));

  // One row more than the colours have: 4 x 3 against 4 x 2.
  BitmapPtr other = PatternBitmap(ARGB8888, 4, 3);
  std::string mixed = Scratch("mixed.bmp");
  ASSERT_TRUE(sSaveBytes(Scratch("mixed.bmc"), sWriteColourPictureBMP(*argb)));
  ASSERT_TRUE(sSaveBytes(Scratch("mixed.bma"), sWriteAlphaPictureBMP(*other)));
  EXPECT_EXIT(Load(mixed), ExitedWithCode(1),
              FatalText("sLoadAlphaPair() colour and alpha pictures of " + mixed + " differ in size"));
}

// --- PIC ---------------------------------------------------------------------------

// A picture with long runs, short runs and single pixels.
static BitmapPtr RunPicture(i32 width, i32 height)
{
  BitmapPtr b = MakeBitmap(RGB888, width, height);
  for (i32 y = 0; y < height; y++)
    for (i32 x = 0; x < width; x++) {
      u8* p = b->data + y * b->pitch + 3 * x;
      // The left half of a row has one value, y. On the right, multiples of 3 stand alone and the
      // two pixels between them are equal. Row 0 at width 7 gives 0 0 0 3 1 1 6: a run of three, a
      // single pixel, a pair and a single pixel.
      i32 v = x < width / 2 ? y : (x % 3 == 0 ? x : x / 3 + y);
      p[0] = u8(v), p[1] = u8(v * 7), p[2] = u8(v * 13);
    }
  return b;
}

TEST_F(Loaders, PICRoundTrips)
{
  // At width 300 the left half is a run of 150 equal pixels. That is more than the 128 a one-byte
  // repeat count can hold, so the long form is needed to store it as one run.
  for (i32 width : { 1, 2, 7, 130, 300 })
    for (bool alpha : { false, true }) {
      BitmapPtr source = RunPicture(width, 3);
      std::vector<u8> alphaBytes(size_t(width) * 3, 0x55);
      // One alpha byte that differs from the rest, so the first alpha row is not a single run.
      alphaBytes[0] = 1;
      BitmapPtr loaded = Load(Fixture("trip.pic", sWritePIC(*source, alpha ? alphaBytes.data() : nullptr)));
      // The result is RGB888 with alpha as well: the alpha data have to be read past without
      // reaching the colour rows.
      ASSERT_EQ(loaded->kind, RGB888);
      ASSERT_EQ(loaded->width, width);
      for (i32 y = 0; y < 3; y++)
        ASSERT_EQ(Row(*loaded, y), Row(*source, y)) << width << (alpha ? " with alpha" : "");
    }
}

// The header and packets of a w x 1 PIC without alpha, then the given runs.
static std::vector<u8> PicWithRuns(i32 width, const std::vector<u8>& runs)
{
  BitmapPtr empty = MakeBitmap(RGB888, width, 1);
  std::vector<u8> file = sWritePIC(*empty);
  // Keeps 104 bytes of header and one packet of 4 bytes, and drops the writer's own runs. With
  // alpha there would be a second packet, and the runs would start at 112.
  file.resize(108);
  file.insert(file.end(), runs.begin(), runs.end());
  return file;
}

TEST_F(Loaders, PICRunsFillTheRow)
{
  // 0x81 then one pixel: two pixels; a literal run of two completes width 4.
  BitmapPtr loaded = Load(Fixture("runs.pic", PicWithRuns(4, { 0x81, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9 })));
  EXPECT_EQ(Row(*loaded, 0), (std::vector<u8>{ 1, 2, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9 }));
  // The count after 0x80 is big-endian: 0x00 0x04 is 4 pixels. Read the other way round it would
  // be 1024, far past the width.
  loaded = Load(Fixture("long.pic", PicWithRuns(4, { 0x80, 0x00, 0x04, 9, 8, 7 })));
  EXPECT_EQ(Row(*loaded, 0), (std::vector<u8>{ 9, 8, 7, 9, 8, 7, 9, 8, 7, 9, 8, 7 }));
  // A long run of count 0 still carries its pixel, which is passed over.
  loaded = Load(Fixture("zero.pic", PicWithRuns(2, { 0x80, 0x00, 0x00, 0x7F, 0x7F, 0x7F, 0x01, 1, 2, 3, 4, 5, 6 })));
  EXPECT_EQ(Row(*loaded, 0), (std::vector<u8>{ 1, 2, 3, 4, 5, 6 }));
}

TEST_F(LoadersDeathTest, MalformedPICFiles)
{
  BitmapPtr source = RunPicture(6, 2);
  // One alpha byte for each of the 6 x 2 pixels.
  std::vector<u8> alpha(12, 9);
  const std::vector<u8> good = sWritePIC(*source);
  const std::vector<u8> goodAlpha = sWritePIC(*source, alpha.data());
  // The base is a pointer because some edits need the second packet, which only the file with
  // alpha has.
  struct Case { const char* what; const std::vector<u8>* base; std::function<void(std::vector<u8>&)> edit; };
  // The width is big-endian at 92, so 0x50 0x00 is 20,480. The first packet is at 104 to 107
  // (chained flag, size, type, channels), and the alpha packet at 108 to 111. The last three cases
  // replace the runs for a width of 6: 2 + 2 + 4 = 8 pixels by repeats and a literal, 7 literal
  // pixels in 21 bytes, and a long run of 65,535.
  const Case cases[] = {
    { "magic", &good, [](std::vector<u8>& f) { f[0] = 0; } },
    { "id", &good, [](std::vector<u8>& f) { f[91] = 'X'; } },
    { "empty", &good, [](std::vector<u8>& f) { f.clear(); } },
    { "header cut", &good, [](std::vector<u8>& f) { f.resize(95); } },
    { "packets cut", &good, [](std::vector<u8>& f) { f.resize(106); } },
    { "packet size", &good, [](std::vector<u8>& f) { f[105] = 7; } },
    { "packet type", &good, [](std::vector<u8>& f) { f[106] = 1; } },
    { "packet channels", &good, [](std::vector<u8>& f) { f[107] = 0xF0; } },
    { "alpha packet channels", &goodAlpha, [](std::vector<u8>& f) { f[111] = 0x20; } },
    { "alpha packet chained", &goodAlpha, [](std::vector<u8>& f) { f[108] = 1; } },
    { "chained without alpha packet", &good, [](std::vector<u8>& f) { f[104] = 1; } },
    { "width 0", &good, [](std::vector<u8>& f) { f[92] = 0, f[93] = 0; } },
    { "width above the cap", &good, [](std::vector<u8>& f) { f[92] = 0x50, f[93] = 0x00; } },
    { "data cut", &good, [](std::vector<u8>& f) { f.pop_back(); } },
    { "alpha data cut", &goodAlpha, [](std::vector<u8>& f) { f.pop_back(); } },
    { "repeat past the width", &good, [](std::vector<u8>& f) { f.resize(108); f.insert(f.end(), { 0x81, 1, 2, 3, 0x01, 1, 2, 3, 4, 5, 6, 0x83, 1, 2, 3 }); } },
    { "literal past the width", &good, [](std::vector<u8>& f) { f.resize(108); f.push_back(6); f.resize(f.size() + 21); } },
    { "long run past the width", &good, [](std::vector<u8>& f) { f.resize(108); f.insert(f.end(), { 0x80, 0xFF, 0xFF, 1, 2, 3 }); } },
  };
  for (const Case& c : cases) {
    std::vector<u8> file = *c.base;
    c.edit(file);
    std::string path = Fixture(std::string("bad-") + c.what + ".pic", file);
    // The cases share one message, so a failure can be told apart only by c.what and the path.
    EXPECT_EXIT(Load(path), ExitedWithCode(1), FatalText(path + ": sLoadBitmap() Error while loading .PIC")) << c.what;
  }
  // A file that cannot be opened has a text of its own, different from the one for damaged
  // contents.
  EXPECT_EXIT(Load(Scratch("missing.pic")), ExitedWithCode(1), FatalText("could not load .PIC bitmap " + Scratch("missing.pic")));
}
