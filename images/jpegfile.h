// images/jpegfile.h - the JPEG front: libjpeg decoding from memory.
//
// sLoadJPG (declared in images/bitmap.h) loads a file whole and decodes it
// here into an RGB888 bitmap. The decoder reads through a source manager of
// our own that hands out the file's bytes 4,096 at a time; library errors
// jump back into sJpegToRGB, which then gives no picture, and warnings go to
// the log and a "JPEG Error" box (the first one of each picture only).
#pragma once

#include "base/types.h"

struct jpeg_common_struct;
struct jpeg_decompress_struct;

// The memory the decoder reads; bytes are not owned.
struct sJpegMemStream {
  const u8* bytes;
  i32 position;    // next byte to hand out
  i32 size;
};

enum { JPEG_FILL_BYTES = 4096 };

// Copies min(wanted, size - position) bytes and advances; 0 at the end.
i32 sJpegMemRead(sJpegMemStream* stream, u8* buffer, i32 wanted);

// The picture as width x height x 3 bytes R, G, B, rows packed top-down
// (new[], the caller's), or null when it does not decode. width and height
// are 0 unless a buffer comes back.
u8* sJpegToRGB(sJpegMemStream* stream, i32* width, i32* height);

// The error manager's replaced methods.
[[noreturn]] void sJpegErrorExit(jpeg_common_struct* decompressor);
void sJpegOutputMessage(jpeg_common_struct* decompressor);

// One decoded row as row n of the packed buffer; grey g is stored g, g, g.
void sJpegPutRGBRow(const u8* row, i32 width, u8* buffer, i32 n);
void sJpegPutGrayRow(const u8* row, i32 width, u8* buffer, i32 n);
