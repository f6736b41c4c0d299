// tools/fontwrite.cpp - the "FONT" file writer.
#include "tools/fontwrite.h"

static void sPut32LE(std::vector<u8>& out, u32 v)
{
  for (i32 i = 0; i < 4; i++)
    out.push_back(u8(v >> (8 * i)));
}

void sFontSheet::Resize(u32 width, u32 rows)
{
  // assign replaces the whole content, so a second call also wipes the pixels set before.
  sheetWidth = width;
  height = rows;
  pixels.assign(size_t(width) * rows, 0);
}

std::vector<u8> sWriteFont(const sFontSheet& sheet)
{
  // Rows are padded to whole 32-bit units: 33 pixels become 64 bits, 8 bytes. The header still
  // carries the unrounded width.
  u32 rowBytes = ((sheet.sheetWidth + 31) & ~31u) / 8;
  std::vector<u8> out;
  const u32 header[8] = { FONT_MAGIC, FONT_VERSION, sheet.sheetWidth, sheet.height, sheet.firstCode,
                          u32(sheet.glyphs.size()), sheet.defaultCode, 0 };
  for (u32 word : header)
    sPut32LE(out, word);
  for (u32 y = 0; y < sheet.height; y++) {
    std::vector<u8> row(rowBytes, 0);
    for (u32 x = 0; x < sheet.sheetWidth; x++) {
      // The leftmost pixel takes the top bit: x = 10 sets 0x20 in byte 1.
      if (sheet.pixels[size_t(y) * sheet.sheetWidth + x])
        row[x >> 3] |= u8(0x80 >> (x & 7));
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  for (const sFontFileGlyph& g : sheet.glyphs) {
    sPut32LE(out, u32(g.srcX));
    sPut32LE(out, u32(g.xOffset));
    sPut32LE(out, u32(g.width));
    sPut32LE(out, u32(g.advance));
  }
  return out;
}
