/*
 * Converts single pixels between mask-described layouts and 0xAARRGGBB, and fills rectangles with
 * a value already in the surface's own layout. Both directions take a channel's shift from its
 * mask's lowest set bit and its maximum from the mask shifted down, so each mask must be one
 * unbroken run of bits. No state is kept between calls.
 */
#include "platform/device/raster/formats.h"

#include <cstring>

namespace {

uint32_t sShiftOf(uint32_t mask)
{
  // __builtin_ctz is undefined for 0, hence the test.
  return mask ? uint32_t(__builtin_ctz(mask)) : 0;
}

uint32_t sUnpackChannel(uint32_t pixel, uint32_t mask, uint32_t absent)
{
  if (!mask)
    return absent;
  uint32_t max = mask >> sShiftOf(mask);
  uint32_t v = (pixel & mask) >> sShiftOf(mask);
  // Half of max rounds to nearest: 5-bit 16 gives (4080 + 15) / 31 = 132, which sPackChannel turns
  // back into 16.
  return (v * 255 + (max >> 1)) / max;
}

uint32_t sPackChannel(uint32_t c, uint32_t mask)
{
  if (!mask)
    return 0;
  // The product is 64-bit because a wide mask times 255 would overflow 32 bits.
  uint32_t max = mask >> sShiftOf(mask);
  return (((uint64_t(c) * max + 127) / 255) << sShiftOf(mask)) & mask;
}

} // namespace

sRasterKind sRasterKindOf(const sDDPixelFormat& f)
{
  if (!(f.flags & DDPF_RGB))
    return RK_GENERIC;
  // An alpha mask counts only with its flag, so 1555 masks without DDPF_ALPHAPIXELS end as
  // RK_GENERIC.
  uint32_t a = (f.flags & DDPF_ALPHAPIXELS) ? f.aMask : 0;
  if (f.bitCount == 16 && f.rMask == 0xF800 && f.gMask == 0x07E0 && f.bMask == 0x001F && a == 0)
    return RK_RGB565;
  if (f.bitCount == 16 && f.rMask == 0x7C00 && f.gMask == 0x03E0 && f.bMask == 0x001F && a == 0x8000)
    return RK_ARGB1555;
  if (f.bitCount == 16 && f.rMask == 0x0F00 && f.gMask == 0x00F0 && f.bMask == 0x000F && a == 0xF000)
    return RK_ARGB4444;
  if (f.bitCount == 32 && f.rMask == 0xFF0000 && f.gMask == 0xFF00 && f.bMask == 0xFF) {
    if (a == 0xFF000000)
      return RK_ARGB8888;
    if (a == 0)
      return RK_XRGB8888;
  }
  return RK_GENERIC;
}

uint32_t sRasterUnpack(const sDDPixelFormat& f, uint32_t pixel)
{
  uint32_t aMask = (f.flags & DDPF_ALPHAPIXELS) ? f.aMask : 0;
  return sUnpackChannel(pixel, aMask, 255) << 24 | sUnpackChannel(pixel, f.rMask, 0) << 16 |
         sUnpackChannel(pixel, f.gMask, 0) << 8 | sUnpackChannel(pixel, f.bMask, 0);
}

uint32_t sRasterPack(const sDDPixelFormat& f, uint32_t argb)
{
  uint32_t aMask = (f.flags & DDPF_ALPHAPIXELS) ? f.aMask : 0;
  return sPackChannel(argb >> 24, aMask) | sPackChannel((argb >> 16) & 0xFF, f.rMask) |
         sPackChannel((argb >> 8) & 0xFF, f.gMask) | sPackChannel(argb & 0xFF, f.bMask);
}

void sRasterFillRect(uint8_t* bits, int32_t pitch, uint32_t bpp, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                     uint32_t value)
{
  for (int32_t y = y0; y < y1; y++) {
    // Bounds are not clipped here; the caller keeps them inside the surface.
    uint8_t* row = bits + int64_t(y) * pitch + int64_t(x0) * bpp;
    int32_t n = x1 - x0;
    if (bpp == 4) {
      uint32_t* p = reinterpret_cast<uint32_t*>(row);
      for (int32_t i = 0; i < n; i++)
        p[i] = value;
    } else if (bpp == 2) {
      uint16_t* p = reinterpret_cast<uint16_t*>(row);
      for (int32_t i = 0; i < n; i++)
        p[i] = uint16_t(value);
    } else {
      // Copies the value's low bytes on a little-endian machine; bpp must not exceed 4, the size
      // of value.
      for (int32_t i = 0; i < n; i++)
        std::memcpy(row + int64_t(i) * bpp, &value, bpp);
    }
  }
}
