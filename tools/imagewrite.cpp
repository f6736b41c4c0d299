// tools/imagewrite.cpp - BMP, alpha pair, PIC and JPEG writers.
#include "tools/imagewrite.h"

#include "images/bitmap.h"

#include <cstdio>
#include <cstring>

#include <jpeglib.h>

static void sPut16LE(std::vector<u8>& out, u32 v)
{
  out.push_back(u8(v));
  out.push_back(u8(v >> 8));
}

static void sPut32LE(std::vector<u8>& out, u32 v)
{
  sPut16LE(out, v & 0xFFFF);
  sPut16LE(out, v >> 16);
}

static void sPut16BE(std::vector<u8>& out, u32 v)
{
  out.push_back(u8(v >> 8));
  out.push_back(u8(v));
}

static void sPut32BE(std::vector<u8>& out, u32 v)
{
  sPut16BE(out, v >> 16);
  sPut16BE(out, v & 0xFFFF);
}

static u32 sBMPRowBytes(i32 bits, i32 w)
{
  // BMP rows end on a 4-byte boundary, so the width is rounded before it becomes bytes. Five
  // pixels take 4 bytes at 1 and at 4 bits, 8 at 8 bits and 16 at 24 bits.
  switch (bits) {
  case 1: return u32(((w + 31) & ~31) / 8);
  case 4: return u32(((w + 7) & ~7) / 2);
  case 8: return u32((w + 3) & ~3);
  default: return u32((3 * w + 3) & ~3);
  }
}

// --- BMP -----------------------------------------------------------------------

std::vector<u8> sWriteBMP(const sBitmap& bitmap, const sBMPOptions& options)
{
  i32 bits = options.bits, w = bitmap.width, h = bitmap.height;
  u32 paletteCount = 0;
  if (bits <= 8) {
    // A coloursUsed of 0 means the depth's full palette, 16 entries at 4 bits. The clamp below
    // keeps the palette loop within 256 entries.
    paletteCount = options.coloursUsed ? options.coloursUsed : 1u << bits;
    if (paletteCount > 256)
      paletteCount = 256;
  }
  u32 rowBytes = sBMPRowBytes(bits, w);
  // The pixels follow the 14-byte file header, the 40-byte info header and 4 bytes per palette
  // entry: offset 1078 with a full 8-bit palette.
  u32 bitsOffset = 54 + 4 * paletteCount;
  u32 fileSize = bitsOffset + rowBytes * u32(h);

  std::vector<u8> out;
  out.reserve(fileSize);
  out.push_back('B');
  out.push_back('M');
  sPut32LE(out, fileSize);
  sPut32LE(out, 0);
  sPut32LE(out, bitsOffset);
  sPut32LE(out, 40);
  sPut32LE(out, u32(w));
  // The cast keeps the sign in two's complement, so a top-down height of 2 is stored as
  // 0xFFFFFFFE.
  sPut32LE(out, u32(options.topDown ? -h : h));
  sPut16LE(out, 1);
  sPut16LE(out, u32(bits));
  sPut32LE(out, 0);                       // no compression
  sPut32LE(out, rowBytes * u32(h));
  sPut32LE(out, 2835);
  sPut32LE(out, 2835);
  sPut32LE(out, options.coloursUsed);
  sPut32LE(out, 0);
  for (u32 i = 0; i < paletteCount; i++) {
    // Without a palette the entries are written black, so the pixel offset in the header still
    // holds.
    u32 c = bitmap.palette ? bitmap.palette[i] : 0;
    out.push_back(u8(c));
    out.push_back(u8(c >> 8));
    out.push_back(u8(c >> 16));
    out.push_back(0);
  }
  for (i32 n = 0; n < h; n++) {
    // Bottom-up order writes row h - 1 first.
    i32 y = options.topDown ? n : h - 1 - n;
    const u8* s = bitmap.data + size_t(y) * bitmap.pitch;
    // The row starts at zero because the 1- and 4-bit cases OR into it, and the bytes after the
    // last pixel stay as padding.
    std::vector<u8> row(rowBytes, 0);
    for (i32 x = 0; x < w; x++) {
      switch (bits) {
      case 1: row[x >> 3] |= u8((s[x] & 1) << (7 - (x & 7))); break;
      // The even pixel goes into the high half of the byte. The mask keeps an index above 15 from
      // spilling into its neighbour.
      case 4: row[x >> 1] |= u8((x & 1) ? s[x] & 15 : (s[x] & 15) << 4); break;
      case 8: row[x] = s[x]; break;
      // The bitmap holds red, green, blue, while the file wants blue first.
      default: row[3 * x] = s[3 * x + 2]; row[3 * x + 1] = s[3 * x + 1]; row[3 * x + 2] = s[3 * x]; break;
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// --- The alpha pair --------------------------------------------------------------

std::vector<u8> sWriteColourPictureBMP(const sBitmap& argb)
{
  sBitmap rgb;
  rgb.Create(RGB888, argb.width, argb.height);
  for (i32 y = 0; y < argb.height; y++) {
    const u8* s = argb.data + size_t(y) * argb.pitch;
    u8* d = rgb.data + size_t(y) * rgb.pitch;
    for (i32 x = 0; x < argb.width; x++) {
      // A 32-bit pixel is read as blue, green, red, alpha in memory. The colours are turned round
      // to RGB888 here, and sWriteBMP turns them back for the file.
      d[3 * x] = s[4 * x + 2];
      d[3 * x + 1] = s[4 * x + 1];
      d[3 * x + 2] = s[4 * x];
    }
  }
  return sWriteBMP(rgb);
}

std::vector<u8> sWriteAlphaPictureBMP(const sBitmap& argb)
{
  sBitmap grey;
  grey.Create(INDEX8, argb.width, argb.height);
  for (u32 i = 0; i < 256; i++)
    grey.palette[i] = 0xFF000000 | i << 16 | i << 8 | i;
  for (i32 y = 0; y < argb.height; y++) {
    const u8* s = argb.data + size_t(y) * argb.pitch;
    u8* d = grey.data + size_t(y) * grey.pitch;
    for (i32 x = 0; x < argb.width; x++)
      d[x] = s[4 * x + 3];
  }
  sBMPOptions options;
  options.bits = 8;
  return sWriteBMP(grey, options);
}

bool sWriteAlphaPair(const std::string& bmpName, const sBitmap& argb)
{
  if (bmpName.empty())
    return false;
  // Just the last character is replaced: "x.bmp" gives the stem "x.bm", then "x.bmc" and "x.bma".
  // If the colour file fails, the alpha file is not written.
  std::string stem = bmpName.substr(0, bmpName.size() - 1);
  return sSaveBytes(stem + "c", sWriteColourPictureBMP(argb)) && sSaveBytes(stem + "a", sWriteAlphaPictureBMP(argb));
}

// --- PIC --------------------------------------------------------------------------

// One row of pixels of pixelBytes each in mixed run-length coding.
static void sWritePICRuns(std::vector<u8>& out, const u8* row, i32 n, i32 pixelBytes)
{
  auto same = [&](i32 a, i32 b) { return std::memcmp(row + a * pixelBytes, row + b * pixelBytes, pixelBytes) == 0; };
  i32 i = 0;
  while (i < n) {
    i32 run = 1;
    while (i + run < n && run < 65535 && same(i, i + run))
      run++;
    // A run of 2 to 128 pixels is one control byte, 127 + run, so 5 equal pixels give 132 and one
    // pixel value. Longer runs use the control byte 128 and a 16-bit count, which is why the
    // search stops at 65535.
    if (run >= 2) {
      if (run <= 128) {
        out.push_back(u8(127 + run));
      } else {
        out.push_back(128);
        sPut16BE(out, u32(run));
      }
      out.insert(out.end(), row + i * pixelBytes, row + (i + 1) * pixelBytes);
      i += run;
      continue;
    }
    i32 count = 1;
    // Literals stop in front of two equal pixels, so that the next pass can code these as a run. A
    // B C C becomes 1, A, B and then 129, C. The limit of 128 keeps the control byte, count - 1,
    // below the run codes.
    while (i + count < n && count < 128 && !(i + count + 1 < n && same(i + count, i + count + 1)))
      count++;
    out.push_back(u8(count - 1));
    out.insert(out.end(), row + i * pixelBytes, row + (i + count) * pixelBytes);
    i += count;
  }
}

std::vector<u8> sWritePIC(const sBitmap& rgb, const u8* alpha)
{
  std::vector<u8> out;
  sPut32BE(out, 0x5380F634);
  f32 version = 3.71f;
  u32 versionBits;
  // Copying the bits gives the float's pattern as an integer, which can then be written high byte
  // first.
  std::memcpy(&versionBits, &version, 4);
  sPut32BE(out, versionBits);
  out.resize(out.size() + 80, 0);          // comment
  sPut32BE(out, 0x50494354);               // "PICT"
  sPut16BE(out, u32(rgb.width));
  sPut16BE(out, u32(rgb.height));
  f32 ratio = 1.0f;
  u32 ratioBits;
  std::memcpy(&ratioBits, &ratio, 4);
  sPut32BE(out, ratioBits);
  sPut16BE(out, 3);                        // fields: both
  sPut16BE(out, 0);
  // The first byte is 1 when another packet follows, so it has to agree with the alpha packet
  // below. Then come 8 bits per channel, the mixed run-length type and the mask of the red, green
  // and blue channels.
  const u8 colourPacket[4] = { u8(alpha ? 1 : 0), 8, 2, 0xE0 };
  out.insert(out.end(), colourPacket, colourPacket + 4);
  if (alpha) {
    const u8 alphaPacket[4] = { 0, 8, 2, 0x10 };
    out.insert(out.end(), alphaPacket, alphaPacket + 4);
  }
  for (i32 y = 0; y < rgb.height; y++) {
    // Each row is coded by itself, its colours first and then its alpha, so no run crosses a row
    // or a packet. The alpha rows lie width bytes apart, without the bitmap's pitch.
    sWritePICRuns(out, rgb.data + size_t(y) * rgb.pitch, rgb.width, 3);
    if (alpha)
      sWritePICRuns(out, alpha + size_t(y) * rgb.width, rgb.width, 1);
  }
  return out;
}

// --- JPEG -------------------------------------------------------------------------

std::vector<u8> sWriteJPEG(const sBitmap& rgb, bool grey, i32 quality)
{
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  // The error manager must be in place before the compressor is created. The standard one ends the
  // process on a fatal error, so such an error does not come back to the caller.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer libjpeg allocates the memory itself. buffer and size are final only after
  // jpeg_finish_compress.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = JDIMENSION(rgb.width);
  cinfo.image_height = JDIMENSION(rgb.height);
  cinfo.input_components = grey ? 1 : 3;
  cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on in_color_space, so they are set after it, and the quality after them.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<u8> row(size_t(rgb.width) * 3);
  // jpeg_write_scanlines advances next_scanline, which moves this loop on.
  while (cinfo.next_scanline < cinfo.image_height) {
    const u8* s = rgb.data + size_t(cinfo.next_scanline) * rgb.pitch;
    for (i32 x = 0; x < rgb.width; x++) {
      if (grey)
        row[x] = u8((s[3 * x] + s[3 * x + 1] + s[3 * x + 2]) / 3);
      else
        std::memcpy(&row[3 * x], s + 3 * x, 3);
    }
    JSAMPROW rows[1] = { row.data() };
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<u8> out(buffer, buffer + size);
  // jpeg_destroy_compress leaves the memory destination's buffer to the caller, so it is freed
  // here once copied.
  free(buffer);
  return out;
}

bool sSaveBytes(const std::string& path, const std::vector<u8>& bytes)
{
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f)
    return false;
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The file is closed even after a short write, and a failure that shows up only when the buffer
  // is flushed counts too.
  return std::fclose(f) == 0 && ok;
}
