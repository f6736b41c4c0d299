// images/bitmapload.cpp - the picture loaders: dispatch, BMP, alpha pair, PIC.
//
// Part of the bitmap module (its assertions name "bitmap"). Files come whole
// through sLoadFile. Every size and offset a file gives is checked against
// the cap and the file's length before anything is read from it.
#include "images/bitmap.h"

#include "base/loadsave.h"
#include "base/log.h"
#include "base/math.h"

#include <string>

static inline u32 sGet16(const u8* p) { return u32(p[0] | p[1] << 8); }
static inline u32 sGet32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }

sBitmap* sLoadBitmp(const char* name)
{
  i32 length = sStrLen(name);
  if (length > 3) {
    const char* ending = name + length - 4;
    if (sStrICmp(ending, ".bmp") == 0)
      return sLoadBMP(name);
    if (sStrICmp(ending, ".pic") == 0)
      return sLoadBitmap(name);
    if (sStrICmp(ending, ".jpg") == 0)
      return sLoadJPG(name);
    sFatal("sLoadBitmp() unknown format %s", ending);
  }
  sFatal("sLoadBitmp() unknown format %s", name);
}

// --- BMP -----------------------------------------------------------------------------

[[noreturn]] static void sBMPTruncated(u8* file, const char* name)
{
  delete[] file;
  sFatal("sLoadBMP() truncated file %s", name);
}

// The palette of a 1-, 4- or 8-bit file: n entries B, G, R, unused; the rest
// opaque black.
static void sReadBMPPalette(sBitmap* bitmap, const u8* entries, i64 n)
{
  for (i64 i = 0; i < 256; i++) {
    const u8* e = entries + 4 * i;
    bitmap->palette[i] = i < n ? 0xFF000000 | u32(e[2]) << 16 | u32(e[1]) << 8 | e[0] : 0xFF000000;
  }
}

static void sReadBMPRow(sBitmap* bitmap, i32 bits, const u8* s, u8* d)
{
  i32 w = bitmap->width;
  for (i32 x = 0; x < w; x++) {
    switch (bits) {
    case 1: d[x] = (s[x >> 3] >> (7 - (x & 7))) & 1; break;
    case 4: d[x] = (x & 1) ? s[x >> 1] & 15 : s[x >> 1] >> 4; break;
    case 8: d[x] = s[x]; break;
    default: d[3 * x] = s[3 * x + 2]; d[3 * x + 1] = s[3 * x + 1]; d[3 * x + 2] = s[3 * x]; break;
    }
  }
}

// Logs a bits offset that does not follow the header and palette; the rows
// are read from the bits offset all the same.
static void sCheckBitsOffset(i64 bitsOffset, i64 headerSize, i64 coloursUsed, i32 bits, const char* name)
{
  i64 difference = bitsOffset - (14 + headerSize + 4 * coloursUsed);
  if (difference == 0)
    return;
  if (difference == 1024) {
    if (bits == 24)
      sLog("24Bit bmp with palette and corrupt header: %s\n", name);
    else if (bits == 8)
      sLog("8Bit bmp with corrupt header: %s\n", name);
    return;
  }
  sLog("strange bitmap format: %s\n", name);
}

static sBitmap* sDecodeBMP(u8* file, i32 length, const char* name)
{
  if (length < 2 || file[0] != 'B' || file[1] != 'M')
    sAssert(1357, "bitmap");
  if (length < 54)
    sBMPTruncated(file, name);
  if (sGet32(file + 2) != u32(length))
    sAssert(1358, "bitmap");
  if (sGet32(file + 30) != 0)
    sAssert(1359, "bitmap");
  if (sGet16(file + 26) != 1)
    sAssert(1360, "bitmap");

  i64 bitsOffset = sGet32(file + 10);
  i64 headerSize = sGet32(file + 14);
  if (headerSize == 0)
    headerSize = 40;
  i64 width = i32(sGet32(file + 18));
  i64 height = i32(sGet32(file + 22));
  i64 rows = height < 0 ? -height : height;
  i32 bits = i32(sGet16(file + 28));
  i64 coloursUsed = sGet32(file + 46);
  if (coloursUsed == 0 && bits == 8)
    coloursUsed = 256;
  if (coloursUsed == 0 && bits == 4)
    coloursUsed = 16;
  sCheckBitsOffset(bitsOffset, headerSize, coloursUsed, bits, name);

  i64 rowBytes, maxColours = 0;
  switch (bits) {
  case 1: rowBytes = ((width + 31) & ~i64(31)) / 8; maxColours = 2; break;
  case 4: rowBytes = ((width + 7) & ~i64(7)) / 2; maxColours = 16; break;
  case 8: rowBytes = (width + 3) & ~i64(3); maxColours = 256; break;
  case 24: rowBytes = (3 * width + 3) & ~i64(3); break;
  default: delete[] file; sFatal("sLoadBMP() unknown depth in file %s", name);
  }
  u32 kind = bits == 24 ? RGB888 : INDEX8;
  if (!sBitmapSizeOk(kind, width, rows)) {
    delete[] file;
    sFatal("sLoadBMP() bad size in file %s", name);
  }
  i64 paletteEntries = coloursUsed == 0 ? maxColours : (coloursUsed < maxColours ? coloursUsed : maxColours);
  if (14 + headerSize + 4 * paletteEntries > length || bitsOffset + rowBytes * rows > length)
    sBMPTruncated(file, name);

  sBitmap* bitmap = sNewBitmap(kind, i32(width), i32(rows));
  if (kind == INDEX8)
    sReadBMPPalette(bitmap, file + 14 + headerSize, paletteEntries);
  for (i64 n = 0; n < rows; n++) {
    i64 y = height < 0 ? n : rows - 1 - n;   // positive heights store the bottom row first
    sReadBMPRow(bitmap, bits, file + bitsOffset + n * rowBytes, bitmap->data + y * bitmap->pitch);
  }
  return bitmap;
}

// Decodes a loaded BMP file and frees it; a fatal error meanwhile names it.
static sBitmap* sReadBMP(u8* file, i32 length, const char* name)
{
  sReadingFile reading(name);
  sBitmap* bitmap = sDecodeBMP(file, length, name);
  delete[] file;
  return bitmap;
}

sBitmap* sLoadBMP(const char* name)
{
  i32 length = 0;
  u8* file = sLoadFile(name, &length);
  if (!file)
    return sLoadAlphaPair(name);
  return sReadBMP(file, length, name);
}

// --- The alpha pair ------------------------------------------------------------------

// One member of the pair: the name with its last character replaced, and
// the file when it exists.
struct sPairMember {
  char name[256];
  u8* file;
  i32 length;
};

static void sLoadPairMember(sPairMember& m, const char* picture, char last)
{
  sStrCopy(m.name, picture, sizeof(m.name));
  m.name[sStrLen(m.name) - 1] = last;
  m.length = 0;
  m.file = sLoadFile(m.name, &m.length);
}

static sMissingPictureAdvice gMissingPictureAdvice = nullptr;

void sSetMissingPictureAdvice(sMissingPictureAdvice advice)
{
  gMissingPictureAdvice = advice;
}

const char* sMissingFileAdvice(const char* name)
{
  return gMissingPictureAdvice ? gMissingPictureAdvice(name) : "";
}

// Ends the program over the picture asked for, naming the file it lacks
// (the picture itself, or one member of its pair, after the picture's
// name), with the program's advice after that line.
[[noreturn]] static void sMissingPicture(const char* asked, const char* missing)
{
  std::string text = missing == asked ? "" : std::string(asked) + ": ";
  text += std::string("finally could not load texture <") + missing + ">\n";
  text += sMissingFileAdvice(missing);
  sFatalExit(text.c_str());
}

sBitmap* sLoadAlphaPair(const char* name)
{
  sReadingFile reading(name);
  char picture[256];
  sStrCopy(picture, name, sizeof(picture));
  i32 length = sStrLen(picture);
  if (length == 0 || (picture[length - 1] != 'p' && picture[length - 1] != 'P'))
    sMissingPicture(name, name);

  // Without either member the picture is missing and is named as asked
  // for; with one of them only, the missing member is named.
  sPairMember alphaMember, colourMember;
  sLoadPairMember(alphaMember, picture, 'a');
  sLoadPairMember(colourMember, picture, 'c');
  if (!alphaMember.file || !colourMember.file) {
    const char* missing = !colourMember.file ? colourMember.name : alphaMember.name;
    if (!alphaMember.file && !colourMember.file)
      missing = name;
    delete[] alphaMember.file;
    delete[] colourMember.file;
    sMissingPicture(name, missing);
  }
  sBitmap* alphaPicture = sReadBMP(alphaMember.file, alphaMember.length, alphaMember.name);
  sBitmap* colourPicture = sReadBMP(colourMember.file, colourMember.length, colourMember.name);
  if (alphaPicture->width != colourPicture->width || alphaPicture->height != colourPicture->height) {
    delete alphaPicture;
    delete colourPicture;
    sFatal("sLoadAlphaPair() colour and alpha pictures of %s differ in size", name);
  }
  if (!sBitmapSizeOk(ARGB8888, colourPicture->width, colourPicture->height)) {
    delete alphaPicture;
    delete colourPicture;
    sFatal("sLoadAlphaPair() bad size in %s", name);
  }

  sBitmap* colour = sConvertBitmap(colourPicture, ARGB8888, 0, 0, 0);
  sBitmap* alpha = sConvertBitmap(alphaPicture, A8, 0, 0, 0);
  for (i32 y = 0; y < colour->height; y++) {
    u8* c = colour->data + i64(y) * colour->pitch;
    const u8* a = alpha->data + i64(y) * alpha->pitch;
    for (i32 x = 0; x < colour->width; x++)
      c[4 * x + 3] = a[x];
  }
  delete alphaPicture;
  delete colourPicture;
  delete alpha;
  return colour;
}

// --- Softimage PIC ------------------------------------------------------------------
//
// Read state of the one PIC being loaded. A read past the end leaves the
// cursor beyond gPicSize, which every step tests.

static u8* gPicBuffer;
static i32 gPicSize;
static i32 gPicCursor;

static bool sPicTake(i32 count)
{
  if (gPicCursor > gPicSize || count > gPicSize - gPicCursor) {
    gPicCursor = gPicSize + 1;
    return false;
  }
  gPicCursor += count;
  return true;
}

static u32 sPicReadByte()
{
  return sPicTake(1) ? gPicBuffer[gPicCursor - 1] : 0;
}

static u32 sPicReadShort()
{
  if (!sPicTake(2))
    return 0;
  const u8* p = gPicBuffer + gPicCursor - 2;
  return u32(p[0]) << 8 | p[1];
}

static u32 sPicReadLong()
{
  if (!sPicTake(4))
    return 0;
  const u8* p = gPicBuffer + gPicCursor - 4;
  return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3];
}

static f32 sPicReadFloat()
{
  u32 bits = sPicReadLong();
  f32 value;
  sCopyMem(&value, &bits, 4);
  return value;
}

static void sPicSkip(i32 count)
{
  sPicTake(count);
}

static bool sPicFailed()
{
  return gPicCursor > gPicSize;
}

// One row of one channel packet: runs of mixed run-length coding until the
// row's width is reached. pixelBytes is 3 (red, green, blue) or 1 (alpha);
// out is null when the channel is skipped.
static bool sPicReadRuns(i32 width, i32 pixelBytes, u8* out)
{
  i32 x = 0;
  while (x < width) {
    u32 c = sPicReadByte();
    i32 count = c < 128 ? i32(c) + 1 : (c == 128 ? i32(sPicReadShort()) : i32(c) - 127);
    if (sPicFailed() || count > width - x)
      return false;
    bool literal = c < 128;
    const u8* pixel = gPicBuffer + gPicCursor;
    // A repeat carries its pixel even when its count is 0.
    if (!literal && !sPicTake(pixelBytes))
      return false;
    for (i32 i = 0; i < count; i++, x++) {
      if (literal) {
        pixel = gPicBuffer + gPicCursor;
        if (!sPicTake(pixelBytes))
          return false;
      }
      if (out)
        sCopyMem(out + i64(x) * pixelBytes, pixel, pixelBytes);
    }
  }
  return true;
}

// The channel packets: red, green and blue, and optionally alpha.
static bool sPicReadPackets(bool& hasAlpha)
{
  u32 chained = sPicReadByte(), size = sPicReadByte(), type = sPicReadByte(), channels = sPicReadByte();
  if (sPicFailed() || size != 8 || type != 2 || channels != 0xE0)
    return false;
  hasAlpha = chained != 0;
  if (!hasAlpha)
    return true;
  chained = sPicReadByte(), size = sPicReadByte(), type = sPicReadByte(), channels = sPicReadByte();
  return !sPicFailed() && chained == 0 && size == 8 && type == 2 && channels == 0x10;
}

static sBitmap* sPicDecode()
{
  if (sPicReadLong() != 0x5380F634)
    return nullptr;
  sPicReadFloat();   // the version, not used
  sPicSkip(80);
  if (sPicReadLong() != 0x50494354)   // "PICT"
    return nullptr;
  i32 width = i32(sPicReadShort());
  i32 height = i32(sPicReadShort());
  sPicSkip(8);
  if (sPicFailed() || !sBitmapSizeOk(RGB888, width, height))
    return nullptr;
  bool hasAlpha = false;
  if (!sPicReadPackets(hasAlpha))
    return nullptr;
  sBitmap* bitmap = sNewBitmap(RGB888, width, height);
  for (i32 y = 0; y < height; y++) {
    if (!sPicReadRuns(width, 3, bitmap->data + i64(y) * bitmap->pitch) ||
        (hasAlpha && !sPicReadRuns(width, 1, nullptr))) {
      delete bitmap;
      return nullptr;
    }
  }
  return bitmap;
}

sBitmap* sLoadBitmap(const char* name)
{
  sReadingFile reading(name);
  gPicBuffer = sLoadFile(name, &gPicSize);
  if (!gPicBuffer)
    sFatal("could not load .PIC bitmap %s", name);
  gPicCursor = 0;
  sBitmap* bitmap = sPicDecode();
  delete[] gPicBuffer;
  gPicBuffer = nullptr;
  gPicSize = 0;
  gPicCursor = 0;
  if (!bitmap)
    sFatal("sLoadBitmap() Error while loading .PIC");
  return bitmap;
}
