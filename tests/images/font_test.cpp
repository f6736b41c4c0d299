// Bitmap fonts: the "FONT" file, glyph corrections, drawing and layout.
#include "imagetest.h"

#include "images/font.h"
#include "tools/fontwrite.h"

#include <functional>

using testing::ExitedWithCode;

// A sheet 100 pixels wide (rows of 16 bytes in the file), 5 rows: glyph 'A'
// a full 3 x 5 block at column 0, 'B' the top row of columns 3-4, '?' the
// left column at 10, and glyph 228 one pixel at column 20.
static sFontSheet TestSheet()
{
  sFontSheet sheet;
  sheet.Resize(100, 5);
  for (u32 y = 0; y < 5; y++) {
    for (u32 x = 0; x < 3; x++)
      sheet.SetPixel(x, y);
    sheet.SetPixel(10, y);
  }
  sheet.SetPixel(3, 0);
  sheet.SetPixel(4, 0);
  sheet.SetPixel(20, 2);
  sheet.SetPixel(99, 4);
  sheet.firstCode = 32;
  sheet.defaultCode = 63;
  sheet.glyphs.assign(256 - 32, sFontFileGlyph{ 50, 0, 2, 3 });
  sheet.glyphs['A' - 32] = { 0, 0, 3, 4 };
  sheet.glyphs['B' - 32] = { 3, 1, 2, 4 };
  sheet.glyphs['?' - 32] = { 10, 0, 1, 2 };
  sheet.glyphs[228 - 32] = { 20, 0, 1, 2 };
  return sheet;
}

static std::unique_ptr<sFont> LoadFont(const sFontSheet& sheet, const char* name = "test.scl")
{
  std::unique_ptr<sFont> font(new sFont);
  font->Load(Fixture(name, sWriteFont(sheet)).c_str());
  return font;
}

// Set pixels of an INDEX8 canvas as a picture of '#' and '.'.
static std::string Picture(const sBitmap& b)
{
  std::string out;
  for (i32 y = 0; y < b.height; y++) {
    for (i32 x = 0; x < b.width; x++)
      out += b.data[y * b.pitch + x] ? '#' : '.';
    out += '\n';
  }
  return out;
}

static BitmapPtr Canvas(i32 width, i32 height)
{
  BitmapPtr b = MakeBitmap(RGB565, width, height);
  std::fill(b->data, b->data + b->pitch * height, 0);
  return b;
}

// The leftmost column with a set pixel, or -1.
static i32 LeftEdge(const sBitmap& b)
{
  for (i32 x = 0; x < b.width; x++)
    for (i32 y = 0; y < b.height; y++)
      if (b.data[y * b.pitch + 2 * x])
        return x;
  return -1;
}

static i32 TopEdge(const sBitmap& b)
{
  for (i32 y = 0; y < b.height; y++)
    for (i32 x = 0; x < b.width; x++)
      if (b.data[y * b.pitch + 2 * x])
        return y;
  return -1;
}

TEST(Font, LoadsTheSheetAtTheRoundedWidth)
{
  std::unique_ptr<sFont> font = LoadFont(TestSheet());
  EXPECT_EQ(font->sheetWidth, 128);
  EXPECT_EQ(font->height, 5);
  EXPECT_EQ(font->height2, 5);
  EXPECT_EQ(font->lineHeight, 6);
  EXPECT_EQ(font->yOffset, 1);
  EXPECT_EQ(font->bits[0], 0xF8);           // A's block and B's top row
  EXPECT_EQ(font->bits[4 * 16 + 12], 0x10); // pixel 99 of row 4
  // The glyph records follow the 16-byte rows: 'A' reads as written.
  EXPECT_EQ(font->glyphs['A'].srcX, 0);
  EXPECT_EQ(font->glyphs['A'].width, 3);
  EXPECT_EQ(font->glyphs['A'].advance, 4);
  EXPECT_EQ(font->glyphs['B'].srcX, 3);
  EXPECT_EQ(font->glyphs['B'].xOffset, 1);
}

TEST(Font, CodesWithoutRecordsDrawTheDefaultGlyph)
{
  sFontSheet sheet = TestSheet();
  sheet.glyphs.resize(96);   // codes 32-127
  std::unique_ptr<sFont> font = LoadFont(sheet, "ascii.scl");
  for (i32 code : { 0, 31, 128, 228, 255 }) {
    EXPECT_EQ(font->glyphs[code].srcX, 10) << code;
    EXPECT_EQ(font->glyphs[code].width, 1);
    EXPECT_EQ(font->glyphs[code].advance, 2);
  }
  EXPECT_EQ(font->glyphs[127].srcX, 50);

  // A default code without a record of its own: empty glyphs, not garbage.
  sheet.firstCode = 65;
  sheet.defaultCode = 200;
  sheet.glyphs.resize(2);
  font = LoadFont(sheet, "sparse.scl");
  EXPECT_EQ(font->glyphs[0].width, 0);
  EXPECT_EQ(font->glyphs[0].advance, 0);
  EXPECT_EQ(font->glyphs[64].srcX, 0);
  EXPECT_EQ(font->glyphs[66].width, 2);
}

TEST(Font, GlyphRecordsAreCorrected)
{
  struct Case { sFontFileGlyph record; sFontGlyph want; };
  const Case cases[] = {
    { { 5, -3, 4, 5 }, { 5, 4, 0, 5 } },            // negative offset
    { { 5, 128, 4, 5 }, { 5, 4, 0, 5 } },           // offset above 127
    { { 5, 1, 6, 200 }, { 5, 6, 1, 8 } },           // advance 200: width + offset + 1
    { { 5, 0, 0x8000, 3 }, { 5, 0, 0, 3 } },        // width 0x8000
    { { 5, 2, 128, 300 }, { 5, 0, 2, 3 } },         // corrections in order
    { { 5, 0, 3, -2 }, { 5, 3, 0, -2 } },           // negative advances stay
    { { 0x12345, 0x10001, 0x20003, 0x30004 }, { 0x2345, 3, 1, 4 } },   // low 16 bits
  };
  for (const Case& c : cases) {
    sFontSheet sheet = TestSheet();
    sheet.glyphs['A' - 32] = c.record;
    std::unique_ptr<sFont> font = LoadFont(sheet, "fix.scl");
    const sFontGlyph& g = font->glyphs['A'];
    EXPECT_EQ(g.srcX, c.want.srcX) << c.record.xOffset << " " << c.record.width << " " << c.record.advance;
    EXPECT_EQ(g.width, c.want.width);
    EXPECT_EQ(g.xOffset, c.want.xOffset);
    EXPECT_EQ(g.advance, c.want.advance);
  }
}

TEST(Font, PrintDrawsGlyphsOneRowDown)
{
  std::unique_ptr<sFont> font = LoadFont(TestSheet());
  BitmapPtr canvas = MakeBitmap(INDEX8, 12, 7);
  std::fill(canvas->data, canvas->data + canvas->pitch * 7, 0);
  // INDEX8 is not a BlitMono kind; draw into RGB565 and mirror it.
  BitmapPtr target = Canvas(12, 7);
  font->SetTarget(target.get(), 0xFFFF);
  EXPECT_EQ(font->Print(1, 0, "AB\xE4", -1), 10);
  for (i32 y = 0; y < 7; y++)
    for (i32 x = 0; x < 12; x++)
      canvas->data[y * canvas->pitch + x] = target->data[y * target->pitch + 2 * x];
  EXPECT_EQ(Picture(*canvas),
            "............\n"
            ".###..##....\n"
            ".###........\n"
            ".###.....#..\n"
            ".###........\n"
            ".###........\n"
            "............\n");
}

TEST(Font, DrawingIsClippedToTheTarget)
{
  std::unique_ptr<sFont> font = LoadFont(TestSheet());
  BitmapPtr target = Canvas(4, 3);
  font->SetTarget(target.get(), 0x1234);
  // 'A' at pens -2, 2 and 6, rows -2 to 2: what lies inside stays.
  EXPECT_EQ(font->Print(-2, -3, "AAA", 3), 12);
  BitmapPtr canvas = MakeBitmap(INDEX8, 4, 3);
  for (i32 y = 0; y < 3; y++)
    for (i32 x = 0; x < 4; x++)
      canvas->data[y * canvas->pitch + x] = target->data[y * target->pitch + 2 * x];
  EXPECT_EQ(Picture(*canvas), "#.##\n#.##\n#.##\n");
}

TEST(Font, WidthsAndEmptyTexts)
{
  std::unique_ptr<sFont> font = LoadFont(TestSheet());
  BitmapPtr target = Canvas(8, 8);
  font->SetTarget(target.get(), 0xFFFF);
  EXPECT_EQ(font->Print(0, 0, "", -1), 0);
  EXPECT_EQ(LeftEdge(*target), -1);
  EXPECT_EQ(font->GetWidth("AB", 0), 0);
  EXPECT_EQ(font->GetWidth("AB", -5), 0);
  EXPECT_EQ(font->GetWidth("AB", -1), 8);
  EXPECT_EQ(font->GetWidth("AB?", 3), 10);
  EXPECT_EQ(font->GetWidth("\xE4", -1), 2);   // glyph 228, not a negative index
}

TEST(Font, PrintInBoxAlignment)
{
  sFontSheet sheet = TestSheet();
  sheet.glyphs['W' - 32] = { 0, 0, 3, 10 };   // a text of width 10
  sheet.glyphs['X' - 32] = { 0, 0, 3, 18 };   // wider than its box of 15 by 3
  struct Case { const char* text; i32 x0, y0, x1, y1, flags; i32 left, top; };
  const Case cases[] = {
    { "W", 0, 0, 15, 20, 0, 2, 8 },      // centred: 0 + (15 - 10) / 2, 0 + (20 - 6) / 2 + 1
    { "X", 4, 0, 19, 20, 0, 3, 8 },      // (15 - 18) / 2 = -1: one pixel left of x0
    { "W", 0, 0, 15, 20, 1, 0, 8 },      // left
    { "W", 0, 0, 15, 20, 2, 5, 8 },      // right
    { "W", 0, 0, 15, 20, 3, 5, 8 },      // both: right wins
    { "W", 0, 2, 15, 20, 4, 2, 3 },      // top
    { "W", 0, 2, 15, 20, 12, 2, 15 },    // both: bottom wins
    { "W", 0, 5, 15, 0, 0, 2, 1 },       // (0 - 5 - 6) / 2 truncates toward zero: y = 0
  };
  std::unique_ptr<sFont> font = LoadFont(sheet, "box.scl");
  for (const Case& c : cases) {
    BitmapPtr target = Canvas(30, 30);
    font->SetTarget(target.get(), 0xFFFF);
    EXPECT_EQ(font->PrintInBox(c.x0, c.y0, c.x1, c.y1, c.flags, c.text, -1), font->GetWidth(c.text, -1));
    EXPECT_EQ(LeftEdge(*target), c.left) << c.text << " flags " << c.flags;
    EXPECT_EQ(TopEdge(*target), c.top) << c.text << " flags " << c.flags;
  }
}

static void Patch32(std::vector<u8>& file, size_t offset, u32 v)
{
  for (i32 i = 0; i < 4; i++)
    file[offset + i] = u8(v >> (8 * i));
}

TEST(FontDeathTest, MalformedFiles)
{
  const std::vector<u8> good = sWriteFont(TestSheet());
  sFont font;
  EXPECT_EXIT(font.Load(Scratch("missing.scl").c_str()), ExitedWithCode(1),
              FatalText(Scratch("missing.scl") + ": " + AssertText(30, "font")));
  struct Case { const char* what; std::function<void(std::vector<u8>&)> edit; std::string message; };
  const Case cases[] = {
    { "magic", [](std::vector<u8>& f) { f[0] = 'X'; }, AssertText(34, "font") },
    { "version", [](std::vector<u8>& f) { Patch32(f, 4, 1); }, AssertText(35, "font") },
    { "empty", [](std::vector<u8>& f) { f.clear(); }, "sFont::Load() truncated file " },
    { "header cut", [](std::vector<u8>& f) { f.resize(31); }, "sFont::Load() truncated file " },
    { "records cut", [](std::vector<u8>& f) { f.pop_back(); }, "sFont::Load() truncated file " },
    { "sheet past the end", [](std::vector<u8>& f) { Patch32(f, 12, 0x7FFFFFFF); }, "sFont::Load() bad size in file " },
    { "sheet too wide", [](std::vector<u8>& f) { Patch32(f, 8, 0xFFFFFFF0); }, "sFont::Load() bad size in file " },
    { "count past the end", [](std::vector<u8>& f) { Patch32(f, 20, 0xFFFFFFFF); }, "sFont::Load() truncated file " },
  };
  for (const Case& c : cases) {
    std::vector<u8> file = good;
    c.edit(file);
    std::string path = Fixture(std::string("bad-") + c.what + ".scl", file);
    // An assertion is shown after the file's name; the loader's own texts name it.
    std::string message = c.message.back() == '\n' ? path + ": " + c.message : c.message + path;
    EXPECT_EXIT(font.Load(path.c_str()), ExitedWithCode(1), FatalText(message)) << c.what;
  }
}

// Records or a default code outside the 256-entry table are refused.
TEST(FontDeathTest, CodesOutsideTheTable)
{
  struct Case { const char* what; u32 firstCode, count, defaultCode; };
  const Case cases[] = {
    { "records past 255", 200, 57, 63 },
    { "negative first code", u32(-1), 2, 63 },
    { "default above 255", 32, 10, 256 },
    { "default negative", 32, 10, u32(-1) },
  };
  for (const Case& c : cases) {
    sFontSheet sheet = TestSheet();
    sheet.firstCode = c.firstCode;
    sheet.defaultCode = c.defaultCode;
    sheet.glyphs.resize(c.count);
    std::string path = Fixture("table.scl", sWriteFont(sheet));
    sFont font;
    EXPECT_EXIT(font.Load(path.c_str()), ExitedWithCode(1),
                testing::ContainsRegex("\\[Loader\\]\n" + path + ": Assertion in line [0-9]+, file font\n")) << c.what;
  }
  // Exactly up to code 255 is fine.
  sFontSheet full = TestSheet();
  full.firstCode = 200;
  full.glyphs.resize(56);
  EXPECT_EQ(LoadFont(full, "full.scl")->glyphs[255].srcX, 50);
}
