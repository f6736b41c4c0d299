// platform/device/raster/formats.h - pixel formats as the rasteriser sees them.
//
// Any RGB format described by masks converts to and from 0xAARRGGBB with
// exact rounding (a channel of n bits v becomes (v * 255 + max / 2) / max and
// back (c * max + 127) / 255); a format without alpha reads alpha 0xFF. The
// common formats get kinds of their own so that the drawing loops can use
// tables made from these same rules.
#pragma once

#include <cstdint>

#include "platform/display/ddsurface.h"

enum sRasterKind : uint32_t {
  RK_GENERIC,
  RK_RGB565,
  RK_ARGB1555,
  RK_ARGB4444,
  RK_ARGB8888,
  RK_XRGB8888,                  // 32 bits without alpha
};

sRasterKind sRasterKindOf(const sDDPixelFormat& format);
uint32_t sRasterUnpack(const sDDPixelFormat& format, uint32_t pixel);
uint32_t sRasterPack(const sDDPixelFormat& format, uint32_t argb);

// Fills x0..x1, y0..y1 (exclusive) with a pixel value of bpp bytes.
void sRasterFillRect(uint8_t* bits, int32_t pitch, uint32_t bpp, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                     uint32_t value);
