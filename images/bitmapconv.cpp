// images/bitmapconv.cpp - kind conversion, halving, extension and colour keys.
//
// Part of the bitmap module (its assertions name "bitmap"). Every operation
// but the colour key makes a new bitmap and leaves its source unchanged.
#include "images/bitmap.h"

#include "base/log.h"
#include "base/math.h"

// Makes new bitmaps by converting the pixel kind, halving or extending, and recolours key pixels
// in place. A conversion takes one of two routes: an INDEX8 source is mapped through a table
// worked out once per palette entry, while other kinds are decoded pixel by pixel into four 8-bit
// channels, dithered on request and encoded again. Where the target is larger than the source, the
// last column is repeated during the row pass and the last row afterwards. Multi-byte pixels are
// put together from single bytes, low byte first, so neither alignment nor the machine's byte
// order matters.
static inline u16 sGet16(const u8* p) { return u16(p[0] | p[1] << 8); }
static inline void sPut16(u8* p, u32 v) { p[0] = u8(v); p[1] = u8(v >> 8); }
static inline u32 sGet32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }
static inline void sPut32(u8* p, u32 v) { p[0] = u8(v); p[1] = u8(v >> 8); p[2] = u8(v >> 16); p[3] = u8(v >> 24); }

// The top bits are repeated in the low ones so that the full range is reached: 31 becomes 248 | 7
// = 255, 16 becomes 128 | 4 = 132, and 0 stays 0.
static inline i32 sWiden5(u32 v) { return i32(v << 3 | v >> 2); }
static inline i32 sWiden6(u32 v) { return i32(v << 2 | v >> 4); }
static inline i32 sWiden4(u32 v) { return i32(v * 17); }

// The four channels a conversion passes every pixel through.
struct sChannels {
  i32 a, r, g, b;
};

// Writes only the channels the kind has. RGB565 and RGB888 leave c.a as the caller set it, so the
// caller must start it at 255 for an opaque result. ARGB5555 is read as four bits per channel.
static void sDecodePixel(u32 kind, const u8* p, sChannels& c)
{
  u32 v;
  switch (kind) {
  case RGB565:
    v = sGet16(p);
    c.r = sWiden5(v >> 11); c.g = sWiden6((v >> 5) & 63); c.b = sWiden5(v & 31);
    break;
  case ARGB1555:
    v = sGet16(p);
    c.a = (v & 0x8000) ? 255 : 0;
    c.r = sWiden5((v >> 10) & 31); c.g = sWiden5((v >> 5) & 31); c.b = sWiden5(v & 31);
    break;
  case ARGB5555:
    v = sGet16(p);
    c.a = sWiden4(v >> 12); c.r = sWiden4((v >> 8) & 15); c.g = sWiden4((v >> 4) & 15); c.b = sWiden4(v & 15);
    break;
  case RGB888:
    c.r = p[0]; c.g = p[1]; c.b = p[2];
    break;
  case ARGB8888:
    c.a = p[3]; c.r = p[2]; c.g = p[1]; c.b = p[0];
    break;
  case A8:
    c.a = p[0]; c.r = 255; c.g = 255; c.b = 255;
    break;
  default:
    sFatal("sConvertBitmap: wrong bitmap kind (3)");
  }
}

static i32 sClampChannel(i32 v)
{
  return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// One sRandom number of noise for the 16-bit kinds; the clamped values stay.
static void sDitherPixel(u32 kind, sChannels& c)
{
  // The noise spans one step of the target's channel, so that the truncation in sEncodePixel falls
  // on either side at random. For e = 0 to 7, five-bit channels move by -3 to +4; RGB565's green
  // has steps half as large and moves by -1 to +2. Four-bit channels move by -7 to +8.
  i32 e = sRandom();
  if (kind == RGB565) {
    e &= 7;
    c.r += e - 3; c.g += (e >> 1) - 1; c.b += e - 3;
  } else if (kind == ARGB1555) {
    e &= 7;
    c.r += e - 3; c.g += e - 3; c.b += e - 3;
  } else {
    e &= 15;
    c.r += e - 7; c.g += e - 7; c.b += e - 7;
  }
  c.r = sClampChannel(c.r);
  c.g = sClampChannel(c.g);
  c.b = sClampChannel(c.b);
}

// The channels must already lie in 0 to 255, or they would spill into their neighbours in the
// packed colour. For INDEX8 the result's palette must be filled beforehand, because RGBAToIndex
// works against it.
static void sEncodePixel(const sBitmap* result, u8* p, const sChannels& c)
{
  u32 color = u32(c.a) << 24 | u32(c.r) << 16 | u32(c.g) << 8 | u32(c.b);
  switch (result->kind) {
  case RGB565: case ARGB1555: case ARGB5555:
    sPut16(p, sColorToIndex(result->kind, color));
    break;
  case RGB888:
    p[0] = u8(c.r); p[1] = u8(c.g); p[2] = u8(c.b);
    break;
  case ARGB8888:
    sPut32(p, color);
    break;
  case INDEX8:
    p[0] = u8(result->RGBAToIndex(c.r, c.g, c.b, c.a));
    break;
  case A8:
    p[0] = u8(c.a);
    break;
  default:
    sFatal("sConvertBitmap: wrong bitmap kind (4)");
  }
}

static void sStorePixelValue(u32 kind, u8* p, u32 value)
{
  switch (sBytesPerPixel(kind)) {
  case 1: p[0] = u8(value); break;
  case 2: sPut16(p, value); break;
  case 3: p[0] = u8(value); p[1] = u8(value >> 8); p[2] = u8(value >> 16); break;
  default: sPut32(p, value); break;
  }
}

static sBitmap* sCopyBitmap(const sBitmap* source)
{
  sBitmap* copy = sNewBitmap(source->kind, source->width, source->height);
  if (source->palette && copy->palette)
    sCopyMem(copy->palette, source->palette, 1024);
  // One copy takes all rows with their padding, which relies on both bitmaps having the same
  // pitch.
  sCopyMem(copy->data, source->data, i32(source->pitch * source->height));
  return copy;
}

// An INDEX8 source through a 256-entry table of result values.
static void sConvertIndexedRows(const sBitmap* source, sBitmap* result, i32 rows)
{
  // An INDEX8 result keeps the indices as they are, since sConvertBitmap has given it the source's
  // palette. A8 takes the mean of red, green and blue, so entry 0xFFFF8000 gives (255 + 128 + 0) /
  // 3 = 127; the entry's own alpha is not used.
  u32 table[256];
  for (i32 i = 0; i < 256; i++) {
    u32 e = source->palette[i];
    switch (result->kind) {
    case INDEX8: table[i] = u32(i); break;
    case A8: table[i] = (((e >> 16) & 0xFF) + ((e >> 8) & 0xFF) + (e & 0xFF)) / 3; break;
    case RGB565: case ARGB1555: case ARGB5555: case RGB888: case ARGB8888:
      table[i] = sColorToIndex(result->kind, e);
      break;
    default: sFatal("sConvertBitmap: wrong bitmap kind (1)");
    }
  }
  i32 b = sBytesPerPixel(result->kind);
  i32 mapped = sMin(source->width, result->width);
  for (i32 y = 0; y < rows; y++) {
    const u8* s = source->data + i64(y) * source->pitch;
    u8* d = result->data + i64(y) * result->pitch;
    // Keeps the last mapped value once x passes the source's width, which repeats the last column.
    u32 value = 0;
    for (i32 x = 0; x < result->width; x++) {
      if (x < mapped)
        value = table[s[x]];
      sStorePixelValue(result->kind, d + i64(x) * b, value);
    }
  }
}

static void sConvertPixelRows(const sBitmap* source, sBitmap* result, i32 rows, bool dither)
{
  // A kind outside the table is reported by the decoding or the encoding.
  i32 sb = source->kind > NONE && source->kind < MAX ? sBytesPerPixel(source->kind) : 1;
  i32 db = result->kind > NONE && result->kind < MAX ? sBytesPerPixel(result->kind) : 1;
  bool noisy = dither && (result->kind == RGB565 || result->kind == ARGB1555 || result->kind == ARGB5555);
  // Declared outside the loops on purpose: alpha stays 255 for sources without one, and columns
  // past the source's width encode the last pixel's channels again. With dithering, those columns
  // add fresh noise to channels that already carry some.
  sChannels c = { 255, 255, 255, 255 };
  for (i32 y = 0; y < rows; y++) {
    const u8* s = source->data + i64(y) * source->pitch;
    u8* d = result->data + i64(y) * result->pitch;
    for (i32 x = 0; x < result->width; x++) {
      if (x < source->width)
        sDecodePixel(source->kind, s + i64(x) * sb, c);
      if (noisy)
        sDitherPixel(result->kind, c);
      sEncodePixel(result, d + i64(x) * db, c);
    }
  }
}

// Rows from the first one not filled down to height repeat the row above; a
// bitmap without filled rows gets a black first row to repeat.
static void sRepeatLastRow(sBitmap* bitmap, i32 rows, i32 height)
{
  if (rows <= 0 && height > 0) {
    sSetMem(bitmap->data, 0, i32(bitmap->pitch));
    rows = 1;
  }
  // Must run downwards, because each row copies the one just completed above it.
  for (i32 y = rows; y < height; y++)
    sCopyMem(bitmap->data + i64(y) * bitmap->pitch, bitmap->data + i64(y - 1) * bitmap->pitch, i32(bitmap->pitch));
}

// Cropping and growing happen together with the conversion. A 4 x 3 source made 6 x 5 converts
// rows 0 to 2, fills columns 4 and 5 from column 3, then copies row 2 into rows 3 and 4.
sBitmap* sConvertBitmap(const sBitmap* source, u32 kind, i32 width, i32 height, i32 dither)
{
  if (width == 0)
    width = source->width;
  if (height == 0)
    height = source->height;
  // Tested after the zero sizes are replaced, so a call with 0, 0 and the source's own kind ends
  // here as a plain copy, without dithering.
  if (kind == source->kind && width == source->width && height == source->height)
    return sCopyBitmap(source);

  sBitmap* result = sNewBitmap(kind, width, height);
  // The palette has to be in place before any row is converted, as the encoding looks colours up
  // in it.
  if (kind == INDEX8) {
    if (source->kind == INDEX8)
      sCopyMem(result->palette, source->palette, 1024);
    else
      result->SetDefaultPalette();
  }
  i32 rows = sMin(source->height, height);
  if (source->kind == INDEX8)
    sConvertIndexedRows(source, result, rows);
  else
    sConvertPixelRows(source, result, rows, (dither & 0xFF) != 0);

  sRepeatLastRow(result, rows, height);
  return result;
}

// --- Halving ---------------------------------------------------------------------

// Channel means of ARGB1555 and ARGB8888 pixels (n = 2 or 4 of them).
static u32 sMeanPixel(u32 kind, const u32* v, i32 n)
{
  // Adding half of n before the shift rounds halves up: 10 and 11 give (21 + 1) >> 1 = 11.
  i32 round = n / 2, shift = n == 4 ? 2 : 1;
  if (kind == ARGB8888) {
    u32 out = 0;
    for (i32 s = 0; s < 32; s += 8) {
      u32 sum = 0;
      for (i32 i = 0; i < n; i++)
        sum += (v[i] >> s) & 0xFF;
      out |= ((sum + round) >> shift) << s;
    }
    return out;
  }
  // The single alpha bit is not averaged: it survives only if all n pixels have it set.
  u32 out = 0x8000;
  for (i32 i = 0; i < n; i++)
    out &= v[i];
  for (i32 s = 0; s < 15; s += 5) {
    u32 sum = 0;
    for (i32 i = 0; i < n; i++)
      sum += (v[i] >> s) & 31;
    out |= ((sum + round) >> shift) << s;
  }
  return out;
}

// Reads anything but ARGB8888 as two bytes, so it serves only the two kinds that sHalveBitmap
// filters.
static u32 sReadPixelValue(const sBitmap* b, i32 x, i32 y)
{
  const u8* p = b->data + i64(y) * b->pitch;
  return b->kind == ARGB8888 ? sGet32(p + i64(x) * 4) : sGet16(p + i64(x) * 2);
}

static void sHalveFiltered(const sBitmap* source, sBitmap* result)
{
  i32 w = source->width, h = source->height, bytes = sBytesPerPixel(source->kind);
  for (i32 y = 0; y < result->height; y++) {
    u8* d = result->data + i64(y) * result->pitch;
    for (i32 x = 0; x < result->width; x++) {
      i32 sx = 2 * x, sy = 2 * y;
      // With an odd side the last column or row has no partner. In a source 5 wide, x = 2 reads
      // column 4 and averages it only with the pixel below; the bottom right corner of an odd by
      // odd source is taken unchanged.
      bool right = sx + 1 < w, below = sy + 1 < h;
      u32 v[4] = { sReadPixelValue(source, sx, sy), 0, 0, 0 };
      u32 value = v[0];
      if (right && below) {
        v[1] = sReadPixelValue(source, sx + 1, sy);
        v[2] = sReadPixelValue(source, sx, sy + 1);
        v[3] = sReadPixelValue(source, sx + 1, sy + 1);
        value = sMeanPixel(source->kind, v, 4);
      } else if (below) {
        v[1] = sReadPixelValue(source, sx, sy + 1);
        value = sMeanPixel(source->kind, v, 2);
      } else if (right) {
        v[1] = sReadPixelValue(source, sx + 1, sy);
        value = sMeanPixel(source->kind, v, 2);
      }
      if (bytes == 4)
        sPut32(d + i64(x) * 4, value);
      else
        sPut16(d + i64(x) * 2, value);
    }
  }
}

// Keeps the top-left pixel of each 2 x 2 block, copied as bytes, so it works for palette indices,
// which cannot be averaged.
static void sHalveTopLeft(const sBitmap* source, sBitmap* result)
{
  i32 b = sBytesPerPixel(source->kind);
  for (i32 y = 0; y < result->height; y++) {
    const u8* s = source->data + i64(2 * y) * source->pitch;
    u8* d = result->data + i64(y) * result->pitch;
    for (i32 x = 0; x < result->width; x++)
      for (i32 i = 0; i < b; i++)
        d[i64(x) * b + i] = s[i64(2 * x) * b + i];
  }
}

sBitmap* sHalveBitmap(const sBitmap* source, i32 filter)
{
  u32 kind = source->kind;
  if (kind != RGB565 && kind != ARGB1555 && kind != ARGB5555 && kind != ARGB8888 && kind != INDEX8 &&
      kind != A8) {
    sFatal("sHalveBitmap() illegal bitmap kind");
  }
  // Rounding up keeps a side of 1 at 1, and 2 * x and 2 * y still stay inside the source.
  sBitmap* result = sNewBitmap(kind, (source->width + 1) / 2, (source->height + 1) / 2);
  if (kind == INDEX8)
    sCopyMem(result->palette, source->palette, 1024);
  // For the other kinds the filter request is ignored without a message.
  if ((filter & 0xFF) && (kind == ARGB1555 || kind == ARGB8888))
    sHalveFiltered(source, result);
  else
    sHalveTopLeft(source, result);
  return result;
}

// --- Extension and colour keys ------------------------------------------------------

sBitmap* sExtendBitmap(const sBitmap* source, i32 width, i32 height)
{
  // The row copies below are not clipped, so the target must be at least as large in both
  // directions.
  if (width < source->width || height < source->height)
    sAssert(1034, "bitmap");
  u32 kind = source->kind;
  // RGB888 is refused because the repeated pixel is fetched as 1, 2 or 4 bytes.
  if (kind == NONE || kind == RGB888 || kind >= MAX)
    sAssert(1131, "bitmap");
  sBitmap* result = sNewBitmap(kind, width, height);
  if (kind == INDEX8)
    sCopyMem(result->palette, source->palette, 1024);
  i32 b = sBytesPerPixel(kind);
  for (i32 y = 0; y < source->height; y++) {
    const u8* s = source->data + i64(y) * source->pitch;
    u8* d = result->data + i64(y) * result->pitch;
    // Copies the pixels only, not the pitch, since the wider target has its own row length.
    sCopyMem(d, s, source->width * b);
    u32 last = 0;
    if (source->width > 0)
      last = b == 1 ? s[source->width - 1] : (b == 2 ? sGet16(s + (source->width - 1) * 2) : sGet32(s + (source->width - 1) * 4));
    for (i32 x = source->width; x < width; x++)
      sStorePixelValue(kind, d + i64(x) * b, last);
  }
  sRepeatLastRow(result, source->height, height);
  return result;
}

// Compares whole pixel values, alpha included, so an ARGB8888 key must match in all four channels.
// In the 16-bit kinds several colours share one value, and the key catches all of them.
void sMakeTransparentBitmap(sBitmap* bitmap, u32 key, u32 replacement)
{
  u32 from = bitmap->ColorToIndex(key);
  u32 to = bitmap->ColorToIndex(replacement);
  u32 kind = bitmap->kind;
  if (kind != RGB565 && kind != ARGB1555 && kind != ARGB5555 && kind != ARGB8888)
    sFatal("sMakeTransparentBitmap() Illegal Bitmap Kind %d", i32(kind));
  i32 b = sBytesPerPixel(kind);
  for (i32 y = 0; y < bitmap->height; y++) {
    u8* p = bitmap->data + i64(y) * bitmap->pitch;
    for (i32 x = 0; x < bitmap->width; x++, p += b) {
      if (b == 2 && sGet16(p) == from)
        sPut16(p, to);
      else if (b == 4 && sGet32(p) == from)
        sPut32(p, to);
    }
  }
}

void sMakeTransparentBitmap(sBitmap* bitmap, u32 key)
{
  // Colour 0 has all four channels zero; RGB565, which stores no alpha, simply gets black.
  sMakeTransparentBitmap(bitmap, key, 0);
}
