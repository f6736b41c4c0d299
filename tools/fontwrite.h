// tools/fontwrite.h - the "FONT" file writer (".scl") for tests and the data set.
//
// A font is a 1-bit sheet of glyphs side by side and one record per code
// from firstCode on. The writer stores the sheet rows at the reader's
// rounded width (a multiple of 32 pixels).
#pragma once

#include "base/types.h"
#include "images/font.h"

#include <vector>

struct sFontSheet {
  u32 sheetWidth = 0;                 // pixels as written in the header
  u32 height = 0;                     // rows
  u32 firstCode = 32;
  u32 defaultCode = 63;
  std::vector<u8> pixels;             // sheetWidth x height, 0 or 1, rows top-down
  std::vector<sFontFileGlyph> glyphs; // codes firstCode, firstCode + 1, ...

  // The sheet as 0/1 pixels of the given size, all clear.
  void Resize(u32 width, u32 rows);
  void SetPixel(u32 x, u32 y) { pixels[size_t(y) * sheetWidth + x] = 1; }
};

std::vector<u8> sWriteFont(const sFontSheet& sheet);
