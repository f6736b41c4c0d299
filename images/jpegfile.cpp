// images/jpegfile.cpp - the JPEG front: libjpeg decoding from memory.
#include "images/jpegfile.h"

#include "base/loadsave.h"
#include "base/log.h"
#include "images/bitmap.h"
#include "platform/system/shell.h"

#include <csetjmp>
#include <cstdio>
#include <new>

#include <jpeglib.h>
#include <jerror.h>

// The library's standard error manager, then where errors jump to and the
// text of the last error (for the log line of a picture that fails).
struct sJpegErrorMgr {
  // pub has to stay the first member: the library only knows the address of pub, and
  // sJpegErrorExit casts that pointer back to the whole struct to reach jump and message.
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// A source manager that behaves as the library's file source, reading from
// an sJpegMemStream 4,096 bytes per fill.
struct sJpegSource {
  // First member for the same reason: cinfo->src points here and the callbacks cast it back to
  // sJpegSource.
  jpeg_source_mgr pub;
  sJpegMemStream* stream;
  // True until a fill has succeeded; it separates an empty input, which is fatal, from one that
  // merely ends too early.
  bool startOfFile;
  JOCTET buffer[JPEG_FILL_BYTES];
};

i32 sJpegMemRead(sJpegMemStream* stream, u8* buffer, i32 wanted)
{
  // With size 10000, position 8192 and wanted 4096 this gives 1808 bytes, and the next call gives
  // 0.
  i32 count = stream->size - stream->position;
  if (count > wanted)
    count = wanted;
  if (count <= 0)
    return 0;
  sCopyMem(buffer, stream->bytes + stream->position, count);
  stream->position += count;
  return count;
}

static void sJpegInitSource(j_decompress_ptr cinfo)
{
  reinterpret_cast<sJpegSource*>(cinfo->src)->startOfFile = true;
}

static boolean sJpegFillInput(j_decompress_ptr cinfo)
{
  sJpegSource* src = reinterpret_cast<sJpegSource*>(cinfo->src);
  i32 count = sJpegMemRead(src->stream, src->buffer, JPEG_FILL_BYTES);
  if (count <= 0) {
    // ERREXIT does not return; it ends in sJpegErrorExit, so the fake marker below is only made up
    // once some data has been read.
    if (src->startOfFile)
      ERREXIT(cinfo, JERR_INPUT_EMPTY);
    // Cut-off data: warn and end the picture with a fake end-of-image marker.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    count = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = size_t(count);
  src->startOfFile = false;
  return TRUE;
}

static void sJpegSkipInput(j_decompress_ptr cinfo, long count)
{
  jpeg_source_mgr* src = cinfo->src;
  if (count <= 0)
    return;
  // Skipping 5000 with 1000 bytes buffered uses those up, refills with 4096 and steps over 4000,
  // leaving 96. The loop also ends past the end of the data, since a fill then still supplies the
  // two marker bytes.
  while (count > long(src->bytes_in_buffer)) {
    count -= long(src->bytes_in_buffer);
    sJpegFillInput(cinfo);
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= size_t(count);
}

static void sJpegTermSource(j_decompress_ptr)
{
}

static void sJpegAttachSource(j_decompress_ptr cinfo, sJpegSource* source, sJpegMemStream* stream)
{
  source->pub.init_source = sJpegInitSource;
  source->pub.fill_input_buffer = sJpegFillInput;
  source->pub.skip_input_data = sJpegSkipInput;
  source->pub.resync_to_restart = jpeg_resync_to_restart;
  source->pub.term_source = sJpegTermSource;
  // An empty buffer makes the library call sJpegFillInput for its first byte.
  source->pub.bytes_in_buffer = 0;
  source->pub.next_input_byte = nullptr;
  source->stream = stream;
  source->startOfFile = true;
  cinfo->src = &source->pub;
}

void sJpegErrorExit(jpeg_common_struct* cinfo)
{
  sJpegErrorMgr* err = reinterpret_cast<sJpegErrorMgr*>(cinfo->err);
  (*err->pub.format_message)(cinfo, err->message);
  // The library requires that error_exit does not return; this lands in the setjmp of sJpegToRGB,
  // which cleans up.
  longjmp(err->jump, 1);
}

// The box names the picture being read, "<file>: <the library's text>".
void sJpegOutputMessage(jpeg_common_struct* cinfo)
{
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  char named[JMSG_LENGTH_MAX + 256];
  // Without a file name both the name and the ": " are left out.
  const char* file = sFileBeingRead();
  sFormat(named, sizeof(named), "%s%s%s", file ? file : "", file ? ": " : "", text);
  sLog("JpegFile: %s\n", named);
  sWinMessageBox(nullptr, named, "JPEG Error", WIN_MB_OK);
}

void sJpegPutRGBRow(const u8* row, i32 width, u8* buffer, i32 n)
{
  // The i64 cast keeps the offset of a late row in a big picture from overflowing 32 bits.
  sCopyMem(buffer + i64(n) * width * 3, row, width * 3);
}

void sJpegPutGrayRow(const u8* row, i32 width, u8* buffer, i32 n)
{
  u8* out = buffer + i64(n) * width * 3;
  for (i32 x = 0; x < width; x++, out += 3)
    out[0] = out[1] = out[2] = row[x];
}

// Ends a decode that cannot go on, with a log line saying why.
static u8* sJpegGiveUp(j_decompress_ptr cinfo, const char* why)
{
  sLog("JpegFile: %s\n", why);
  jpeg_destroy_decompress(cinfo);
  return nullptr;
}

u8* sJpegToRGB(sJpegMemStream* stream, i32* width, i32* height)
{
  *width = 0;
  *height = 0;
  jpeg_decompress_struct cinfo;
  sJpegErrorMgr err;
  sJpegSource source;
  // Volatile because it changes between setjmp and longjmp; an ordinary local would have an
  // indeterminate value after the jump.
  u8* volatile buffer = nullptr;   // freed on the error path
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = sJpegErrorExit;
  err.pub.output_message = sJpegOutputMessage;
  err.message[0] = 0;
  // Must be armed before the first library call that can fail, as sJpegErrorExit jumps here.
  if (setjmp(err.jump)) {
    delete[] buffer;
    return sJpegGiveUp(&cinfo, err.message);
  }

  jpeg_CreateDecompress(&cinfo, JPEG_LIB_VERSION, sizeof(cinfo));
  sJpegAttachSource(&cinfo, &source, stream);
  jpeg_read_header(&cinfo, TRUE);
  // Checked as soon as the header is known, before the decoder's working memory and the pixel
  // buffer are allocated.
  if (!sBitmapSizeOk(RGB888, cinfo.image_width, cinfo.image_height))
    return sJpegGiveUp(&cinfo, "picture too large");
  jpeg_start_decompress(&cinfo);
  i32 w = i32(cinfo.output_width), h = i32(cinfo.output_height), components = cinfo.output_components;
  // By default libjpeg gives 1 component for grey and 3 for colour; a CMYK picture comes out with
  // 4 and is refused.
  if (components != 1 && components != 3)
    return sJpegGiveUp(&cinfo, "colour space not supported");

  buffer = new (std::nothrow) u8[i64(w) * h * 3];
  if (!buffer) {
    sWinMessageBox(nullptr, "JpegFile :\nOut of memory", "error", WIN_MB_ICONERROR);
    jpeg_destroy_decompress(&cinfo);
    return nullptr;
  }
  // The row belongs to the library's image pool, so finishing or destroying the decoder frees it.
  JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                               JDIMENSION(w * components), 1);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Reading a row advances output_scanline, hence the - 1 below: after the first read it is 1
    // and the row goes to index 0.
    jpeg_read_scanlines(&cinfo, row, 1);
    if (components == 3)
      sJpegPutRGBRow(row[0], w, buffer, i32(cinfo.output_scanline) - 1);
    else
      sJpegPutGrayRow(row[0], w, buffer, i32(cinfo.output_scanline) - 1);
  }
  // An error in here still jumps back and drops the picture, so width and height are set only
  // afterwards.
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  *width = w;
  *height = h;
  return buffer;
}

sBitmap* sLoadJPG(const char* name)
{
  sReadingFile reading(name);
  i32 size = 0;
  u8* file = sLoadFile(name, &size);
  if (!file)
    return nullptr;
  sJpegMemStream stream = { file, 0, size };
  i32 width = 0, height = 0;
  u8* rgb = sJpegToRGB(&stream, &width, &height);
  delete[] file;
  if (!rgb) {
    sLog("sLoadJPG() could not decode %s\n", name);
    return nullptr;
  }
  sBitmap* bitmap = sNewBitmap(RGB888, width, height);
  // Copied row by row because the bitmap's pitch can differ from the packed width * 3.
  for (i32 y = 0; y < height; y++)
    sCopyMem(bitmap->data + i64(y) * bitmap->pitch, rgb + i64(y) * width * 3, width * 3);
  delete[] rgb;
  return bitmap;
}
