// images/bitmap.cpp - the bitmap record, colour conversion and raster primitives.
#include "images/bitmap.h"

#include "base/log.h"
#include "base/math.h"

// Little-endian accessors; pixel rows are only 4-byte aligned at their start.
static inline u16 sGet16(const u8* p) { return u16(p[0] | p[1] << 8); }
static inline void sPut16(u8* p, u32 v) { p[0] = u8(v); p[1] = u8(v >> 8); }
static inline u32 sGet32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }
static inline void sPut32(u8* p, u32 v) { p[0] = u8(v); p[1] = u8(v >> 8); p[2] = u8(v >> 16); p[3] = u8(v >> 24); }

// Bytes per row, rounded up to a multiple of 4: a 5 pixel row of RGB565 takes 10 bytes and gets
// 12, one of RGB888 takes 15 and gets 16. An unknown kind yields 0.
i64 sBitmapPitch(u32 kind, i64 width)
{
  switch (kind) {
  case RGB565: case ARGB1555: case ARGB5555: return (2 * width + 3) & ~i64(3);
  case RGB888: return (3 * width + 3) & ~i64(3);
  case ARGB8888: return 4 * width;
  case INDEX8: case A8: return (width + 3) & ~i64(3);
  default: return 0;
  }
}

// Judges the size only. An unknown kind has pitch 0 and so passes the byte limit, and a zero side
// is refused here although Create accepts it.
bool sBitmapSizeOk(u32 kind, i64 width, i64 height)
{
  if (width < 1 || height < 1 || width > BITMAP_MAX_SIDE || height > BITMAP_MAX_SIDE)
    return false;
  return sBitmapPitch(kind, width) * height <= BITMAP_MAX_BYTES;
}

// --- The record ------------------------------------------------------------------

sBitmap::sBitmap() : kind(NONE), width(0), height(0), pitch(0), data(nullptr), palette(nullptr)
{
}

// The record owns both arrays. Code that points data at borrowed memory must set it back to null
// before the record dies, as DrawTexts does.
sBitmap::~sBitmap()
{
  delete[] data;
  delete[] palette;
}

void sBitmap::Create(u32 newKind, i32 newWidth, i32 newHeight)
{
  // Sizes come from files and callers alike: refuse what cannot be a picture
  // before anything is computed from it.
  if (newWidth < 0 || newHeight < 0 || newWidth > BITMAP_MAX_SIDE || newHeight > BITMAP_MAX_SIDE)
    sFatal("sBitmap::Create() bad size %d x %d", newWidth, newHeight);
  kind = newKind;
  width = newWidth;
  height = newHeight;
  // Create may be called again on a used record; pointers into its old pixels or palette are dead
  // from here on.
  delete[] data;
  delete[] palette;
  data = nullptr;
  palette = nullptr;
  if (newKind >= RGB565 && newKind <= A8)
    pitch = u32(sBitmapPitch(newKind, newWidth));
  // Multiplied in 64 bits so that the limit below tests the true size, not a wrapped one.
  i64 bytes = i64(pitch) * newHeight;
  if (bytes > BITMAP_MAX_BYTES)
    sFatal("sBitmap::Create() bad size %d x %d", newWidth, newHeight);
  // Zeroed, palette and row padding included: a record written to a file
  // (the texture cache's) carries every byte, and none may be left to chance.
  if (newKind == INDEX8)
    palette = new u32[256]();
  // A zero side still gives a non-null array, of length zero.
  data = new u8[bytes]();
}

// The caller owns the result and must delete it.
sBitmap* sNewBitmap(u32 kind, i32 width, i32 height)
{
  sBitmap* bitmap = new sBitmap;
  bitmap->Create(kind, width, height);
  return bitmap;
}

// Must match what WriteRecord emits: 32 header bytes, the palette's 1024, the pixels and 4 closing
// bytes. An INDEX8 bitmap of 5 x 2 has pitch 8 and needs 36 + 16 + 1024 = 1076.
i32 sBitmap::GetRecordSize() const
{
  return i32(36 + pitch * height + (kind == INDEX8 ? 1024 : 0));
}

// The buffer must hold GetRecordSize() bytes; nothing is checked here. Words are stored low byte
// first on any machine, and rows go out with their padding.
i32 sBitmap::WriteRecord(u8* buffer) const
{
  u8* p = buffer;
  const u32 header[8] = { 0x50414D42, 16, kind, u32(width), u32(height), pitch, 0, 0 };
  for (u32 word : header) {
    sPut32(p, word);
    p += 4;
  }
  if (palette) {
    for (i32 i = 0; i < 256; i++, p += 4)
      sPut32(p, palette[i]);
  }
  if (data) {
    sCopyMem(p, data, i32(pitch * height));
    p += pitch * height;
  }
  sPut32(p, 0x70616D62);   // "bmap"
  p += 4;
  return i32(p - buffer);
}

// Splits the index into 3 bits red, 3 green and 2 blue, each stretched to 0..255. Index 73 has the
// parts 2, 2 and 1, which give 72, 72 and 85. The palette must already exist, as it does after
// Create with INDEX8.
void sBitmap::SetDefaultPalette()
{
  if (!palette)
    sAssert(265, "bitmap");
  for (u32 i = 0; i < 256; i++) {
    u32 r = ((i >> 5) & 7) * 255 / 7;
    u32 g = ((i >> 2) & 7) * 255 / 7;
    u32 b = (i & 3) * 85;
    palette[i] = 0xFF000000 | r << 16 | g << 8 | b;
  }
}

// --- Colours and pixel values ------------------------------------------------------

u32 sColorToIndex(u32 kind, u32 color)
{
  // The colour comes in as alpha, red, green, blue from the top byte down. Low bits are cut, not
  // rounded.
  u32 a = color >> 24, r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
  switch (kind) {
  case RGB565: return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
  case ARGB1555: return (a >> 7) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
  // Despite its name this kind is packed with four bits per channel.
  case ARGB5555: return (a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4;
  // Red sits in the lowest byte, so it comes first in memory, the order PixelColour reads.
  case RGB888: return b << 16 | g << 8 | r;
  case ARGB8888: return color;
  case A8: return a;
  default: sFatal("sColorToIndex() Illegal bitmap kind %d", i32(kind));
  }
}

// Channels are masked, not clamped: 256 becomes 0.
u32 sBitmap::RGBAToIndex(u32 r, u32 g, u32 b, u32 a) const
{
  return ColorToIndex((a & 0xFF) << 24 | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF));
}

// For INDEX8 this finds the nearest palette entry by the sum of the channel differences, ignoring
// alpha; other kinds are simply packed.
u32 sBitmap::ColorToIndex(u32 color) const
{
  if (kind != INDEX8)
    return sColorToIndex(kind, color);
  if (!palette)
    sAssert(300, "bitmap");
  i32 r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
  // Above the largest possible distance, 3 * 255 = 765, so entry 0 replaces it at the latest and
  // found is a real index.
  i32 best = 10000;
  u32 found = u32(-1);
  for (u32 i = 0; i < 256; i++) {
    u32 e = palette[i];
    i32 distance = sAbs(r - i32((e >> 16) & 0xFF)) + sAbs(g - i32((e >> 8) & 0xFF)) + sAbs(b - i32(e & 0xFF));
    if (distance == 0)
      return i;
    // Strictly less, so the lowest index wins a tie.
    if (distance < best) {
      best = distance;
      found = i;
    }
  }
  return found;
}

i32 sBytesPerPixel(u32 kind)
{
  switch (kind) {
  case RGB565: case ARGB1555: case ARGB5555: return 2;
  case RGB888: return 3;
  case ARGB8888: return 4;
  case INDEX8: case A8: return 1;
  default: sAssert(388, "bitmap");
  }
}

// --- Fill and outline ------------------------------------------------------------

void sBox(u32 kind, u8* data, u32 pitch, u32 value, sRect rect)
{
  i32 bytes;
  switch (kind) {
  case RGB565: case ARGB1555: case ARGB5555: bytes = 2; break;
  case ARGB8888: bytes = 4; break;
  case INDEX8: case A8: bytes = 1; break;
  default: sFatal("sBox() illegal format (1)");
  }
  // An empty or inverted rectangle draws nothing. There is no clipping here; BoxRect does that for
  // bitmaps.
  if (rect.top >= rect.bottom || rect.left >= rect.right)
    return;
  for (i32 y = rect.top; y < rect.bottom; y++) {
    u8* p = data + i64(y) * pitch + i64(rect.left) * bytes;
    i32 count = rect.right - rect.left;
    if (bytes == 1) {
      sSetMem(p, u8(value), count);
    } else if (bytes == 2) {
      for (i32 x = 0; x < count; x++, p += 2)
        sPut16(p, value);
    } else {
      for (i32 x = 0; x < count; x++, p += 4)
        sPut32(p, value);
    }
  }
}

void sBitmap::Box(u32 value, i32 left, i32 top, i32 right, i32 bottom)
{
  BoxRect(value, sRect{ left, top, right, bottom });
}

// A rectangle wholly outside comes out inverted and is dropped by sBox: 20..30 on a width of 16
// becomes 20..16.
void sBitmap::BoxRect(u32 value, sRect rect)
{
  if (rect.left < 0)
    rect.left = 0;
  if (rect.top < 0)
    rect.top = 0;
  if (rect.right > width)
    rect.right = width;
  if (rect.bottom > height)
    rect.bottom = height;
  sBox(kind, data, pitch, value, rect);
}

// Right and bottom are exclusive. The side columns leave out the top and bottom rows, which are
// already filled.
void sBitmap::Frame(u32 value, i32 left, i32 top, i32 right, i32 bottom)
{
  Box(value, left, top, right, top + 1);
  Box(value, left, bottom - 1, right, bottom);
  Box(value, left, top + 1, left + 1, bottom - 1);
  Box(value, right - 1, top + 1, right, bottom - 1);
}

// --- Copies ------------------------------------------------------------------------

void sBlit(u32 targetKind, u8* targetData, u32 targetPitch, u32 sourceKind, const u8* sourceData,
           u32 sourcePitch, i32 srcX, i32 srcY, i32 dstX, i32 dstY, i32 width, i32 height)
{
  if (targetKind != sourceKind)
    sAssert(2018, "bitmap");
  i32 b = sBytesPerPixel(targetKind);
  // Where source and target overlap, later reads see bytes already written: copying three one-byte
  // pixels one place to the right repeats the first pixel three times.
  for (i32 y = 0; y < height; y++) {
    const u8* s = sourceData + i64(srcY + y) * sourcePitch + i64(srcX) * b;
    u8* d = targetData + i64(dstY + y) * targetPitch + i64(dstX) * b;
    // Forward byte order, also when a bitmap copies onto itself.
    for (i32 i = 0; i < width * b; i++)
      d[i] = s[i];
  }
}

// Both bitmaps must be of the same kind, since sBlit asserts on a mismatch and converts nothing.
void sBitmap::Blit(const sBitmap* source, sBlitRect r)
{
  if (!sClipBlit(r, sRect{ 0, 0, width, height }, source->width, source->height))
    return;
  sBlit(kind, data, pitch, source->kind, source->data, source->pitch, r.srcX, r.srcY, r.dstX, r.dstY,
        r.width, r.height);
}

void sBlitMono(u32 kind, u8* data, u32 pitch, const u8* bits, i32 rowBytes, u32 value, i32 srcX,
               i32 srcY, i32 dstX, i32 dstY, i32 width, i32 height)
{
  i32 bytes;
  switch (kind) {
  case RGB565: case ARGB1555: case ARGB5555: bytes = 2; break;
  case ARGB8888: bytes = 4; break;
  default: sFatal("sBlitMono() illegal depth");
  }
  // Tested before the byte range is computed, since last is meaningless for an empty run.
  if (width <= 0 || height <= 0)
    return;
  i32 first = srcX >> 3, last = (srcX + width - 1) >> 3;
  for (i32 y = 0; y < height; y++) {
    const u8* row = bits + i64(srcY + y) * rowBytes;
    u8* out = data + i64(dstY + y) * pitch;
    // Whole source bytes, the first and last cut to the run with masks.
    for (i32 byteIndex = first; byteIndex <= last; byteIndex++) {
      // With srcX 3 and width 7, byte 0 gets mask 0x1F (pixels 3 to 7) and byte 1 gets 0xC0
      // (pixels 8 and 9). A run inside one byte gets both cuts.
      u32 mask = 0xFF;
      if (byteIndex == first)
        mask &= 0xFFu >> (srcX & 7);
      if (byteIndex == last)
        mask &= 0xFF00u >> (((srcX + width - 1) & 7) + 1);
      u32 set = row[byteIndex] & mask;
      // The top bit is the leftmost pixel. The loop ends once no set bits remain, and clear bits
      // leave the target as it was.
      for (i32 bit = 0; set; bit++, set = (set << 1) & 0xFF) {
        if (!(set & 0x80))
          continue;
        u8* p = out + (i64(dstX) + byteIndex * 8 + bit - srcX) * bytes;
        if (bytes == 2)
          sPut16(p, value);
        else
          sPut32(p, value);
      }
    }
  }
}

// The source height is not passed in, so 65536 stands for it: the caller must keep the rectangle's
// rows inside bits.
void sBitmap::BlitMono(const u8* bits, i32 rowBytes, u32 value, sBlitRect r)
{
  if (!sClipBlit(r, sRect{ 0, 0, width, height }, rowBytes * 8, 65536))
    return;
  sBlitMono(kind, data, pitch, bits, rowBytes, value, r.srcX, r.srcY, r.dstX, r.dstY, r.width, r.height);
}
