// tools/imagewrite.h - picture writers for tests and the data-set builder.
//
// The system only reads pictures; these make the files it reads: Windows
// BMP (1, 4, 8 and 24 bits, bottom-up or top-down), the .bma / .bmc alpha
// pair, Softimage PIC (mixed run-length coded) and JPEG through libjpeg's
// compressor. Each writer returns the file's bytes; sSaveBytes puts them on
// disk. Malformed files for tests are made by editing the bytes.
#pragma once

#include "base/types.h"

#include <string>
#include <vector>

class sBitmap;

struct sBMPOptions {
  i32 bits = 24;            // 1, 4, 8 (from an INDEX8 bitmap) or 24 (from RGB888)
  bool topDown = false;     // a negative height: the first file row is the top row
  u32 coloursUsed = 0;      // the header field; 0 writes the depth's full palette
};

// The BMP of the bitmap. Indices must fit the depth; palette entries past
// the written ones are dropped.
std::vector<u8> sWriteBMP(const sBitmap& bitmap, const sBMPOptions& options = sBMPOptions());

// The alpha pair of an ARGB8888 bitmap for a picture named "x.bmp": "x.bmc"
// (24-bit colours) and "x.bma" (8-bit, grey palette index = alpha).
std::vector<u8> sWriteAlphaPictureBMP(const sBitmap& argb);
std::vector<u8> sWriteColourPictureBMP(const sBitmap& argb);
bool sWriteAlphaPair(const std::string& bmpName, const sBitmap& argb);

// A PIC of an RGB888 bitmap; with alpha (width x height bytes, rows top-down)
// the file carries the second, alpha channel packet.
std::vector<u8> sWritePIC(const sBitmap& rgb, const u8* alpha = nullptr);

// A baseline JPEG of an RGB888 bitmap, in colour or as greyscale (the mean
// of R, G and B), at the given quality (1-100).
std::vector<u8> sWriteJPEG(const sBitmap& rgb, bool grey = false, i32 quality = 90);

// Writes the bytes to path (folders must exist); false on failure.
bool sSaveBytes(const std::string& path, const std::vector<u8>& bytes);
