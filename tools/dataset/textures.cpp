// tools/dataset/textures.cpp - every texture of the data set, in every
// picture form the loaders read.
//
// The hardware path asks for "textures/%08x.jpg" first and "%08x.bmp"
// second; the software path reads only the ".bmp". So a texture kept as
// JPEG (colour or grey) also gets a 24-bit BMP of the same picture, and the
// others are BMPs of 1, 4, 8 or 24 bits (either row order), an alpha pair
// (".bma" / ".bmc", found through the ".bmp" name), a colour-keyed BMP
// (magenta holes) or a picture whose sides are no powers of two.
#include "tools/dataset/dataset.h"
#include "tools/dataset/patterns.h"

#include "images/bitmap.h"
#include "tools/imagewrite.h"

#include <cstdio>

enum sTextureForm {
  FORM_JPEG,          // colour JPEG + 24-bit BMP
  FORM_JPEG_GREY,     // grey JPEG + 24-bit BMP of the same greys
  FORM_BMP1,          // two colours
  FORM_BMP4,          // 16 colours
  FORM_BMP8,          // 256 colours (64 used)
  FORM_BMP8_GREY,     // 8 bits of grey levels: an alpha texture made from a palette
  FORM_BMP24,
  FORM_BMP24_TOPDOWN,
  FORM_ALPHA_PAIR,    // ".bma" + ".bmc" only
  FORM_KEYED,         // 24-bit BMP, value 0 painted magenta (0xFF00FF)
};

struct sTextureSpec {
  u32 id;
  sTextureForm form;
  i32 width, height;
  sPattern pattern;
};

static const sTextureSpec kTextures[] = {
  // The show's own materials and effects.
  {0, FORM_BMP4, 128, 128, {PATTERN_TILES, 11, 4, {{0x202830, 0x506070, 0x90A0B0}}}},
  {1, FORM_JPEG_GREY, 128, 128, {PATTERN_NOISE, 12, 4, {{0x303030, 0xA0A0A0}}}},
  {2, FORM_JPEG, 256, 256, {PATTERN_GRADIENT, 13, 4, {{0x0A1840, 0x3070C0, 0xE0E8FF, 0x806040, 0x201008}}}},
  {3, FORM_BMP8, 64, 64, {PATTERN_BLOB, 14, 4, {{0x000000, 0x806040, 0xE0C090}}}},
  {4, FORM_BMP8_GREY, 64, 64, {PATTERN_BLOB, 15, 4, {{0x000000, 0xFFFFFF}}}},
  {5, FORM_BMP24, 128, 128, {PATTERN_METAL, 16, 4, {{0x303438, 0x8890A0, 0xD0D8E0}}}},
  {192, FORM_JPEG, 128, 128, {PATTERN_NOISE, 17, 4, {{0x002040, 0x2070A0, 0x90D0F0}}}},
  {193, FORM_BMP24, 32, 32, {PATTERN_BLOB, 18, 2, {{0x000000, 0x6090C0, 0xFFFFFF}}}},
  {194, FORM_BMP8, 64, 64, {PATTERN_RING, 19, 2, {{0x000000, 0x80B0D0, 0xFFFFFF}}}},
  {195, FORM_JPEG_GREY, 128, 128, {PATTERN_CLOUDS, 20, 4, {{0x101010, 0x909090, 0xF0F0F0}}}},
  {196, FORM_BMP1, 32, 32, {PATTERN_CHECKER, 21, 4, {{0x000000, 0xFFFFFF}}}},
  {206, FORM_JPEG, 256, 256, {PATTERN_NOISE, 22, 8, {{0x2A3A1C, 0x5A6A30, 0x8A7A50, 0xC8C0B0}}}},
  {225, FORM_BMP8, 128, 128, {PATTERN_CLOUDS, 23, 4, {{0x000000, 0x404858, 0xB0B8C8, 0xFFFFFF}}}},
  {232, FORM_ALPHA_PAIR, 64, 64, {PATTERN_BLOB, 24, 4, {{0xFF8020, 0xFFD080, 0xFFFFF0}}}},
  {233, FORM_JPEG, 64, 64, {PATTERN_BLOB, 25, 4, {{0x000000, 0x2060FF, 0xC0E0FF}}}},
  {234, FORM_BMP24_TOPDOWN, 64, 64, {PATTERN_RING, 26, 4, {{0x000000, 0xFF6020, 0xFFE0A0}}}},
  {0xEC010000, FORM_JPEG, 128, 128, {PATTERN_PLATES, 27, 4, {{0x18181C, 0x707888, 0xC8C0A0}}}},

  // The model files' pictures.
  {TEX_METAL, FORM_JPEG, 128, 128, {PATTERN_METAL, 31, 4, {{0x40444C, 0x9098A8, 0xE0E8F0}}}},
  {TEX_WOOD, FORM_JPEG, 128, 128, {PATTERN_WOOD, 32, 6, {{0x4A2A10, 0x8A5A28, 0xC89050}}}},
  {TEX_STRIPES, FORM_BMP4, 64, 64, {PATTERN_STRIPES, 33, 4, {{0x101010, 0xF0C000}}}},
  {TEX_CHECKER, FORM_BMP1, 64, 64, {PATTERN_CHECKER, 34, 8, {{0x181818, 0xE8E8E8}}}},
  {TEX_RUST, FORM_JPEG_GREY, 128, 128, {PATTERN_NOISE, 35, 8, {{0x202020, 0x808080, 0xD0D0D0}}}},
  {TEX_ROCK, FORM_JPEG, 128, 128, {PATTERN_NOISE, 37, 4, {{0x302820, 0x706050, 0xB0A890}}}},
  {TEX_GRILLE, FORM_KEYED, 64, 64, {PATTERN_GRILLE, 38, 4, {{0x202020, 0x606870, 0xB0B8C0}}}},
  {TEX_PANEL, FORM_BMP8, 128, 128, {PATTERN_PLATES, 39, 2, {{0x101418, 0x384048, 0x8890A0}}}},
  {TEX_SKIN, FORM_JPEG, 128, 128, {PATTERN_SCALES, 40, 8, {{0x103018, 0x408040, 0xA0D070}}}},
  {TEX_GLOW, FORM_BMP24, 32, 32, {PATTERN_BLOB, 41, 2, {{0x200000, 0xFF4000, 0xFFFF80}}}},
  {TEX_STONE, FORM_JPEG_GREY, 128, 128, {PATTERN_TILES, 42, 2, {{0x101010, 0x505050, 0x989898}}}},
  {TEX_FUR, FORM_JPEG, 128, 128, {PATTERN_WOOD, 43, 16, {{0x301808, 0x805030, 0xD0A070}}}},
  {TEX_FLOOR, FORM_BMP8, 128, 128, {PATTERN_TILES, 44, 4, {{0x181818, 0x605850, 0xA09888}}}},
};

static void sPutBMP(sDataSetFiles& files, const std::string& base, const sBitmap& b, const sBMPOptions& options)
{
  files.Put(base + ".bmp", sWriteBMP(b, options));
}

// The logo texture: the word on a gradient, 200 x 72.
static void sMakeLogoTexture(sDataSetFiles& files)
{
  char base[32];
  std::snprintf(base, sizeof base, "textures/%08x", TEX_LOGO);
  sPattern back = {PATTERN_GRADIENT, 45, 2, {{0x301040, 0x802060, 0xF08040}}};
  std::unique_ptr<sBitmap> b = sMakeRGB(back, 200, 72);
  sDrawLogoText(*b, "TULBRINE", 0xFFF0C0, 4);
  files.Put(std::string(base) + ".jpg", sWriteJPEG(*b));
  sPutBMP(files, base, *b, sBMPOptions());
}

void sMakeTextures(sDataSetFiles& files)
{
  for (const sTextureSpec& t : kTextures) {
    char base[32];
    std::snprintf(base, sizeof base, "textures/%08x", t.id);
    switch (t.form) {
    case FORM_JPEG:
    case FORM_JPEG_GREY: {
      std::unique_ptr<sBitmap> b = sMakeRGB(t.pattern, t.width, t.height);
      files.Put(std::string(base) + ".jpg", sWriteJPEG(*b, t.form == FORM_JPEG_GREY));
      sPutBMP(files, base, *b, sBMPOptions());
      break;
    }
    case FORM_BMP1:
    case FORM_BMP4:
    case FORM_BMP8:
    case FORM_BMP8_GREY: {
      i32 bits = t.form == FORM_BMP1 ? 1 : t.form == FORM_BMP4 ? 4 : 8;
      i32 levels = bits == 1 ? 2 : bits == 4 ? 16 : 64;
      std::unique_ptr<sBitmap> b = sMakeIndexed(t.pattern, t.width, t.height, levels);
      sBMPOptions options;
      options.bits = bits;
      options.coloursUsed = u32(levels);   // a full header: the loader logs nothing
      sPutBMP(files, base, *b, options);
      break;
    }
    case FORM_BMP24:
    case FORM_BMP24_TOPDOWN: {
      sBMPOptions options;
      options.topDown = t.form == FORM_BMP24_TOPDOWN;
      sPutBMP(files, base, *sMakeRGB(t.pattern, t.width, t.height), options);
      break;
    }
    case FORM_ALPHA_PAIR: {
      std::unique_ptr<sBitmap> b = sMakeARGB(t.pattern, t.width, t.height);
      files.Put(std::string(base) + ".bma", sWriteAlphaPictureBMP(*b));
      files.Put(std::string(base) + ".bmc", sWriteColourPictureBMP(*b));
      break;
    }
    case FORM_KEYED: {
      std::unique_ptr<sBitmap> b = sMakeRGB(t.pattern, t.width, t.height);
      for (i32 y = 0; y < t.height; y++)
        for (i32 x = 0; x < t.width; x++)
          if (sPatternValue(t.pattern, x, y, t.width, t.height) == 0) {
            u8* p = b->data + size_t(y) * b->pitch + 3 * x;
            p[0] = 0xFF, p[1] = 0, p[2] = 0xFF;
          }
      sPutBMP(files, base, *b, sBMPOptions());
      break;
    }
    }
  }
  sMakeLogoTexture(files);
}
