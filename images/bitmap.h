// images/bitmap.h - the 2D image record, its pixel kinds and raster primitives.
//
// Every 2D image is an sBitmap: loaded pictures, textures on their way to the
// card, the tool's panes and pointer, and for one frame's 2D drawing the
// locked back buffer. Raster operations take pixel values of the target's
// kind, never colours; convert a colour with ColorToIndex or RGBAToIndex.
// Conversion between kinds, halving and extension make new bitmaps; the
// picture loaders (BMP, alpha pair, PIC, JPEG) read files through sLoadFile.
#pragma once

#include "base/log.h"
#include "base/pixelkind.h"
#include "base/types.h"

// The pixel kinds (sBitmapKind) and their names (gBitmapKindNames) are the
// base library's: the display is described by them too. Multi-byte pixels
// are little-endian.

// The largest picture anything makes: a side of at most 16,384 pixels and
// at most 256 MB of pixel data.
enum : i64 {
  BITMAP_MAX_SIDE = 16384,
  BITMAP_MAX_BYTES = i64(256) << 20,
};

// Bytes of one row of the kind at this width (64 bits; the kind's rule).
i64 sBitmapPitch(u32 kind, i64 width);
// True when a width x height picture of the kind lies inside the cap
// (both sides 1 or more).
bool sBitmapSizeOk(u32 kind, i64 width, i64 height);

class sBitmap {
 public:
  u32 kind;        // sBitmapKind
  i32 width;       // pixels per row
  i32 height;      // rows
  u32 pitch;       // bytes from one row to the next, a multiple of 4
  u8* data;        // pitch x height bytes, rows top-down; owned
  u32* palette;    // 256 colours 0xAARRGGBB, INDEX8 only; owned

  // All six fields 0. A record that wraps memory it does not own clears
  // them again before it is destroyed.
  sBitmap();
  ~sBitmap();
  sBitmap(const sBitmap&) = delete;
  sBitmap& operator=(const sBitmap&) = delete;

  // (Re)shapes the record: new data and, for INDEX8, a new palette, both
  // all zero (the row padding too). NONE and MAX keep the old pitch.
  void Create(u32 kind, i32 width, i32 height);

  u8* GetData() const { return data; }
  u32* GetPalette() const { return palette; }

  // The "BMAP" record: 36 + pitch x height bytes, plus 1,024 for INDEX8.
  i32 GetRecordSize() const;
  // Writes the record at buffer (GetRecordSize bytes) and returns its size.
  i32 WriteRecord(u8* buffer) const;

  // The 3-3-2 colour cube.
  void SetDefaultPalette();
  u32 RGBAToIndex(u32 r, u32 g, u32 b, u32 a) const;
  // Pixel value of this bitmap's kind; INDEX8 takes the nearest palette entry.
  u32 ColorToIndex(u32 color) const;

  // Fill, right and bottom exclusive.
  void Box(u32 value, i32 left, i32 top, i32 right, i32 bottom);
  void BoxRect(u32 value, sRect rect);
  // One-pixel outline.
  void Frame(u32 value, i32 left, i32 top, i32 right, i32 bottom);
  // Copy from a bitmap of the same kind, clipped to both.
  void Blit(const sBitmap* source, sBlitRect rect);
  // The set bits of a 1-bit image (rowBytes per row, most significant bit
  // leftmost) drawn in one value; clear bits leave the target alone.
  void BlitMono(const u8* bits, i32 rowBytes, u32 value, sBlitRect rect);
};

sBitmap* sNewBitmap(u32 kind, i32 width, i32 height);
// For RGB565, ARGB1555, ARGB5555, RGB888, ARGB8888 and A8; channels truncate.
u32 sColorToIndex(u32 kind, u32 color);
i32 sBytesPerPixel(u32 kind);
void sBox(u32 kind, u8* data, u32 pitch, u32 value, sRect rect);
// Raw copies without clipping.
void sBlit(u32 targetKind, u8* targetData, u32 targetPitch, u32 sourceKind, const u8* sourceData,
           u32 sourcePitch, i32 srcX, i32 srcY, i32 dstX, i32 dstY, i32 width, i32 height);
void sBlitMono(u32 kind, u8* data, u32 pitch, const u8* bits, i32 rowBytes, u32 value, i32 srcX,
               i32 srcY, i32 dstX, i32 dstY, i32 width, i32 height);

// --- Kind conversion, halving, extension, colour keys ------------------------

// A new bitmap of the kind; width or height 0 means the source's. dither
// (low byte) adds one random number's noise per pixel for the 16-bit kinds.
sBitmap* sConvertBitmap(const sBitmap* source, u32 kind, i32 width, i32 height, i32 dither);
// (w + 1) / 2 x (h + 1) / 2; filter (low byte) averages ARGB1555 and ARGB8888.
sBitmap* sHalveBitmap(const sBitmap* source, i32 filter);
// At least the source's size; the source top-left, its last column and row repeated.
sBitmap* sExtendBitmap(const sBitmap* source, i32 width, i32 height);
// In place: pixels equal to the key's value get the replacement's.
void sMakeTransparentBitmap(sBitmap* bitmap, u32 key, u32 replacement);
void sMakeTransparentBitmap(sBitmap* bitmap, u32 key);

// --- Picture loaders ------------------------------------------------------------

// By the name's last four characters (any case): ".bmp", ".pic", ".jpg".
// Null only for a JPEG that is missing or does not decode.
sBitmap* sLoadBitmp(const char* name);
// INDEX8 (1, 4, 8 bits) or RGB888 (24 bits); a missing file is looked for
// as the alpha pair .bma / .bmc.
sBitmap* sLoadBMP(const char* name);
// ARGB8888: colours of the .bmc picture, alpha of the .bma picture. Without
// either member "finally could not load texture <name>" names the picture
// asked for; with one member only, the missing one is named. A fatal error
// while a file is read names that file ("<file>: <text>").
sBitmap* sLoadAlphaPair(const char* name);
// What the program adds to the message over a picture that is missing
// (name: the file looked for), after its first line: how to mend the data
// set, or "" for nothing. Without one the message is that line alone.
typedef const char* (*sMissingPictureAdvice)(const char* name);
void sSetMissingPictureAdvice(sMissingPictureAdvice advice);
// That advice over the file name, "" without one: the show's model loader
// gives it after its line over a model file that is missing.
const char* sMissingFileAdvice(const char* name);
// RGB888 from a Softimage PIC file.
sBitmap* sLoadBitmap(const char* name);
// RGB888 from a JPEG file (images/jpegfile.h).
sBitmap* sLoadJPG(const char* name);
