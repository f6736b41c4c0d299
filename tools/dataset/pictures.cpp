// tools/dataset/pictures.cpp - the tool's pictures: the pointer
// "mouseptr.bmp" (an arrow on magenta, the overlay's colour key) and the
// menu's logo "varnolog.bmp" (160 x 40: the hidden menu's rows start below
// it, out of the top 40 rows that a stray full-screen press reaches).
#include "tools/dataset/dataset.h"
#include "tools/dataset/patterns.h"

#include "images/bitmap.h"
#include "tools/imagewrite.h"

#include <cstring>

static void sPutPixel(sBitmap& rgb, i32 x, i32 y, u32 colour)
{
  if (x < 0 || y < 0 || x >= rgb.width || y >= rgb.height)
    return;
  u8* p = rgb.data + size_t(y) * rgb.pitch + 3 * x;
  p[0] = u8(colour >> 16), p[1] = u8(colour >> 8), p[2] = u8(colour);
}

void sDrawLogoText(sBitmap& rgb, const char* text, u32 colour, i32 scale)
{
  i32 length = i32(std::strlen(text));
  i32 width = (length * 6 - 1) * scale, height = 7 * scale;
  i32 left = (rgb.width - width) / 2, top = (rgb.height - height) / 2;
  for (i32 pass = 0; pass < 2; pass++) {
    i32 shift = pass == 0 ? (scale + 1) / 2 : 0;
    u32 c = pass == 0 ? 0x100810 : colour;
    for (i32 i = 0; i < length; i++) {
      const u8* columns = sGlyphColumns(u8(text[i]));
      for (i32 cx = 0; cx < 5; cx++)
        for (i32 cy = 0; cy < 7; cy++)
          if (columns[cx] >> cy & 1)
            for (i32 k = 0; k < scale * scale; k++)
              sPutPixel(rgb, left + shift + (i * 6 + cx) * scale + k % scale, top + shift + cy * scale + k / scale, c);
    }
  }
}

// The arrow: rows of the outline (1) and the fill (2) on the key colour.
static const char* const kPointer[] = {
  "1...........", "11..........", "121.........", "1221........", "12221.......", "122221......",
  "1222221.....", "12222221....", "122222221...", "1222222221..", "12222222221.", "122222111111",
  "1221221.....", "121.1221....", "11..1221....", "1....1221...", ".....1221...", "......1221..",
  "......1221..", ".......11...",
};

static void sMakePointer(sDataSetFiles& files)
{
  std::unique_ptr<sBitmap> b(sNewBitmap(RGB888, 12, 20));
  for (i32 y = 0; y < 20; y++)
    for (i32 x = 0; x < 12; x++) {
      char c = kPointer[y][x];
      sPutPixel(*b, x, y, c == '1' ? 0x000000 : c == '2' ? 0xFFFFFF : 0xFF00FF);
    }
  files.Put("mouseptr.bmp", sWriteBMP(*b));
}

static void sMakeLogo(sDataSetFiles& files)
{
  sPattern back = {PATTERN_GRADIENT, 46, 2, {{0x182040, 0x304080, 0x6080C0}}};
  std::unique_ptr<sBitmap> b = sMakeRGB(back, 160, 40);
  sDrawLogoText(*b, "TULBRINE", 0xF0F0FF, 3);
  files.Put("varnolog.bmp", sWriteBMP(*b));
}

void sMakeToolPictures(sDataSetFiles& files)
{
  sMakePointer(files);
  sMakeLogo(files);
}
