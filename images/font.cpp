// images/font.cpp - 1-bit bitmap fonts.
#include "images/font.h"

#include "base/loadsave.h"
#include "base/log.h"
#include "base/math.h"
#include "images/bitmap.h"

// Loads a 1-bit glyph sheet with its table of glyph records and draws text from it into a bitmap.
// Load fills the 256-entry table, so that any byte of a text finds a glyph, and SetTarget must
// name a bitmap before anything is printed. Print and GetWidth add up the same advances, which
// lets PrintInBox measure a text first and then place it.
static inline u32 sGet32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }

sFont::sFont() : bits(nullptr), sheetWidth(0), height(0), height2(0), yOffset(0), lineHeight(0),
                 target(nullptr), color(0)
{
  // Codes without a record of their own copy the default glyph, which a
  // file need not define: start from empty glyphs.
  sSetMem(glyphs, 0, sizeof(glyphs));
}

sFont::~sFont()
{
  delete[] bits;
}

// Glyph corrections, in this order: offsets outside 0-127 become 0, widths
// above 127 (unsigned) become 0, advances above 127 become width + offset + 1.
static void sSanitiseGlyph(sFontGlyph& g)
{
  if (g.xOffset < 0 || g.xOffset > 127)
    g.xOffset = 0;
  if (u16(g.width) > 127)
    g.width = 0;
  // Comes last because it uses the corrected width and offset: width 10, offset 2 and advance 200
  // give 13.
  if (g.advance > 127)
    g.advance = i16(g.width + g.xOffset + 1);
}

void sFont::Load(const char* name)
{
  sReadingFile reading(name);   // its assertions name the file
  i32 length = 0;
  u8* file = sLoadFile(name, &length);
  if (!file)
    sAssert(30, "font");
  if (length < i32(sizeof(sFontFileHeader))) {
    delete[] file;
    sFatal("sFont::Load() truncated file %s", name);
  }
  if (sGet32(file) != FONT_MAGIC)
    sAssert(34, "font");
  if (sGet32(file + 4) != FONT_VERSION)
    sAssert(35, "font");

  i64 fileWidth = sGet32(file + 8), fileHeight = sGet32(file + 12);
  i64 firstCode = i32(sGet32(file + 16)), count = sGet32(file + 20), defaultCode = sGet32(file + 24);
  // Sheet rows are padded to 32 pixels: a width of 100 becomes 128, or 16 bytes.
  i64 rowBytes = ((fileWidth + 31) & ~i64(31)) / 8;
  if (rowBytes * 8 > BITMAP_MAX_SIDE || fileHeight > BITMAP_MAX_SIDE) {
    delete[] file;
    sFatal("sFont::Load() bad size in file %s", name);
  }
  i64 sheetBytes = rowBytes * fileHeight;
  // 32 header bytes, the sheet, then 16 bytes per glyph. The sum is done in 64 bits so that a huge
  // count cannot wrap past the test.
  if (32 + sheetBytes + 16 * count > length) {
    delete[] file;
    sFatal("sFont::Load() truncated file %s", name);
  }
  // The glyph records and the default code must name entries of the table.
  if (count > 0 && (firstCode < 0 || firstCode + count > 256))
    sAssert(__LINE__, "font");
  if (defaultCode > 255)
    sAssert(__LINE__, "font");

  // The padded width, not the file's, because DrawChar derives the bytes per row from it.
  sheetWidth = i32(rowBytes * 8);
  height = height2 = i32(fileHeight);
  lineHeight = height + 1;
  yOffset = 1;
  delete[] bits;
  bits = new u8[sheetBytes];
  sCopyMem(bits, file + 32, i32(sheetBytes));

  const u8* record = file + 32 + sheetBytes;
  for (i64 i = 0; i < count; i++, record += 16) {
    sFontGlyph& g = glyphs[firstCode + i];
    g.srcX = i16(sGet32(record));
    g.xOffset = i16(sGet32(record + 4));
    g.width = i16(sGet32(record + 8));
    g.advance = i16(sGet32(record + 12));
  }
  // A copy rather than a reference, since the loop below writes to the same table.
  sFontGlyph fallback = glyphs[defaultCode];
  i64 end = count > 0 ? firstCode + count : 0;
  for (i64 code = 0; code < 256; code++) {
    if (count == 0 || code < firstCode || code >= end)
      glyphs[code] = fallback;
  }
  for (sFontGlyph& g : glyphs)
    sSanitiseGlyph(g);
  delete[] file;
}

void sFont::SetTarget(sBitmap* bitmap, u32 value)
{
  // The font does not own the target, which must outlive the drawing; value is a pixel value of
  // its kind, not a colour.
  target = bitmap;
  color = value;
}

void sFont::DrawChar(i32 x, i32 y, const sFontGlyph& glyph)
{
  sBlitRect r = { u16(glyph.srcX), 0, x + glyph.xOffset, y + yOffset, u16(glyph.width), height };
  target->BlitMono(bits, sheetWidth / 8, color, r);
}

i32 sFont::Print(i32 x, i32 y, const char* text, i32 length)
{
  if (length == -1)
    length = sStrLen(text);
  i32 pen = x;
  for (i32 i = 0; i < length; i++) {
    // The cast keeps bytes above 127 from becoming negative indices where char is signed.
    const sFontGlyph& g = glyphs[u8(text[i])];
    DrawChar(pen, y, g);
    pen += g.advance;
  }
  return pen - x;
}

i32 sFont::GetWidth(const char* text, i32 length) const
{
  if (length == -1)
    length = sStrLen(text);
  i32 width = 0;
  for (i32 i = 0; i < length; i++)
    width += glyphs[u8(text[i])].advance;
  return width;
}

i32 sFont::PrintInBox(i32 x0, i32 y0, i32 x1, i32 y1, i32 flags, const char* text, i32 length)
{
  i32 w = GetWidth(text, length);
  // Centred unless a flag says otherwise; right wins over left, and bottom over top. A box from 10
  // to 110 and a text 40 wide give x = 40; a text 120 wide starts at 0 and overhangs both sides
  // equally.
  i32 x = x0 + (x1 - x0 - w) / 2;
  if (flags & FONT_ALIGN_LEFT)
    x = x0;
  if (flags & FONT_ALIGN_RIGHT)
    x = x1 - w;
  i32 y = y0 + (y1 - y0 - lineHeight) / 2;
  if (flags & FONT_ALIGN_TOP)
    y = y0;
  if (flags & FONT_ALIGN_BOTTOM)
    y = y1 - lineHeight;
  return Print(x, y, text, length);
}
