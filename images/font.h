// images/font.h - 1-bit bitmap fonts of 256 glyphs.
//
// A font is read from a "FONT" file (".scl") and paints the set pixels of
// its glyphs in one pixel value into a target sBitmap, clipped to it. The
// tool lays out lines lineHeight apart.
#pragma once

#include "base/types.h"

class sBitmap;

enum : u32 {
  FONT_MAGIC = 0x544E4F46,    // "FONT"
  FONT_VERSION = 0,
};

// The file's header, eight little-endian words at offset 0; the sheet
// (rows of sAlignUp(sheetWidth, 32) / 8 bytes, most significant bit
// leftmost) follows, then count glyph records.
struct sFontFileHeader {
  u32 magic;
  u32 version;
  u32 sheetWidth;    // pixels; rounded up to a multiple of 32 for the rows
  u32 height;        // sheet rows = the height of every glyph
  u32 firstCode;     // code of the first glyph record
  u32 count;         // number of glyph records
  u32 defaultCode;   // stands in for codes without a record
  u32 reserved;
};
static_assert(sizeof(sFontFileHeader) == 32);

// One glyph record of the file: four words of which the low 16 bits count.
struct sFontFileGlyph {
  i32 srcX;       // first sheet column
  i32 xOffset;    // added to the pen position
  i32 width;      // columns drawn
  i32 advance;    // pen movement after the glyph
};
static_assert(sizeof(sFontFileGlyph) == 16);

struct sFontGlyph {
  i16 srcX;
  i16 width;
  i16 xOffset;
  i16 advance;
};

// PrintInBox flags: the text's left, right, top or bottom at the box's edge;
// centred otherwise.
enum {
  FONT_ALIGN_LEFT = 1,
  FONT_ALIGN_RIGHT = 2,
  FONT_ALIGN_TOP = 4,
  FONT_ALIGN_BOTTOM = 8,
};

class sFont {
 public:
  u8* bits;               // the sheet, sheetWidth x height / 8 bytes; owned
  i32 sheetWidth;         // pixels, a multiple of 32
  i32 height;             // glyph rows
  i32 height2;            // a second copy of height
  i32 yOffset;            // 1: glyphs are drawn one row below the y given
  i32 lineHeight;         // height + 1
  sFontGlyph glyphs[256];
  sBitmap* target;        // not owned
  u32 color;              // pixel value of the target's kind

  sFont();
  ~sFont();
  sFont(const sFont&) = delete;
  sFont& operator=(const sFont&) = delete;

  void Load(const char* name);
  void SetTarget(sBitmap* bitmap, u32 value);
  void DrawChar(i32 x, i32 y, const sFontGlyph& glyph);
  // The sum of the advances; length -1 means up to the terminating zero.
  i32 Print(i32 x, i32 y, const char* text, i32 length);
  i32 PrintInBox(i32 x0, i32 y0, i32 x1, i32 y1, i32 flags, const char* text, i32 length);
  // The sum of the advances; 0 for a length of 0 or less.
  i32 GetWidth(const char* text, i32 length) const;
};
