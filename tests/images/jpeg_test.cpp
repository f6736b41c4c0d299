// JPEG reading through libjpeg from memory, with fixtures made by libjpeg's
// compressor: colour and grey pictures, cut-off and empty data, damage.
#include "imagetest.h"

#include "images/jpegfile.h"

#include <cstdio>
#include <cstring>

#include <jpeglib.h>

// A smooth picture with some detail, so that the scan data are long.
static BitmapPtr Scenery(i32 width, i32 height)
{
  BitmapPtr b = MakeBitmap(RGB888, width, height);
  for (i32 y = 0; y < height; y++)
    for (i32 x = 0; x < width; x++) {
      // Rows are stepped by pitch and not by 3 * width, because a bitmap row may end in padding.
      u8* p = b->data + y * b->pitch + 3 * x;
      p[0] = u8(x * 255 / width);
      p[1] = u8(y * 255 / height);
      // Blue is a chequer of 4 x 4 cells: pixel (0,0) gives 40, (4,0) gives 200 and (4,4) gives 40
      // again.
      p[2] = u8(((x / 4 + y / 4) & 1) ? 200 : 40);
    }
  return b;
}

// The same bytes decoded by libjpeg's own memory source and defaults.
static std::vector<u8> ReferenceDecode(const std::vector<u8>& file, i32* width, i32* height)
{
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  // The standard error manager ends the program on a fatal error, so only files that decode may be
  // passed in.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), (unsigned long)file.size());
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  *width = i32(cinfo.output_width);
  *height = i32(cinfo.output_height);
  i32 components = cinfo.output_components;
  std::vector<u8> rgb(size_t(*width) * *height * 3);
  std::vector<u8> row(size_t(*width) * components);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[1] = { row.data() };
    // Worked out before the read, since jpeg_read_scanlines() moves output_scanline on.
    u8* out = rgb.data() + size_t(cinfo.output_scanline) * *width * 3;
    jpeg_read_scanlines(&cinfo, rows, 1);
    // A grey file has one sample per pixel. It is repeated into R, G and B so that the result can
    // be compared with an RGB888 bitmap.
    for (i32 x = 0; x < *width; x++)
      for (i32 c = 0; c < 3; c++)
        out[3 * x + c] = row[components == 3 ? 3 * x + c : x];
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return rgb;
}

// Joins the rows without their padding, which is the layout ReferenceDecode() returns.
static std::vector<u8> Packed(const sBitmap& b)
{
  std::vector<u8> out;
  for (i32 y = 0; y < b.height; y++) {
    std::vector<u8> row = Row(b, y);
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// The search goes on one character after each hit, so overlapping matches count too.
static size_t CountOf(const std::string& text, const std::string& what)
{
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    n++;
  return n;
}

static bool LogHas(const std::string& text)
{
  return std::string(gLogBuffer).find(text) != std::string::npos;
}

class Jpeg : public testing::Test {
 protected:
  // LogHas() searches the whole buffer, so a line left by an earlier test could satisfy a check.
  void SetUp() override { sResetLog(); }
};

TEST_F(Jpeg, ColourAndGreyDecodeAsTheLibraryDoes)
{
  for (bool grey : { false, true }) {
    BitmapPtr source = Scenery(21, 10);
    std::vector<u8> file = sWriteJPEG(*source, grey, 95);
    // The colour file's ending is in capitals, so this also needs sLoadBitmp() to ignore case.
    BitmapPtr loaded(sLoadBitmp(Fixture(grey ? "grey.jpg" : "colour.JPG", file).c_str()));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->kind, RGB888);
    ASSERT_EQ(loaded->width, 21);
    ASSERT_EQ(loaded->height, 10);
    // 3 * 21 = 63 bytes, rounded up to a multiple of 4.
    EXPECT_EQ(loaded->pitch, 64u);
    i32 w, h;
    // Both sides decode the same file, so they must agree exactly whatever the compression lost.
    // The source itself is met only within a tolerance, below.
    EXPECT_EQ(Packed(*loaded), ReferenceDecode(file, &w, &h)) << (grey ? "grey" : "colour");
    for (i32 y = 0; y < 10; y++)
      for (i32 x = 0; x < 21; x++) {
        const u8* p = loaded->data + y * loaded->pitch + 3 * x;
        const u8* s = source->data + y * source->pitch + 3 * x;
        if (grey) {
          ASSERT_EQ(p[0], p[1]);
          ASSERT_EQ(p[1], p[2]);
        } else {
          // Bytes R, G, B: near the source, whose red rises along x.
          ASSERT_NEAR(p[0], s[0], 24) << x << "," << y;
          ASSERT_NEAR(p[1], s[1], 24);
        }
      }
  }
}

TEST_F(Jpeg, RowsAreCopiedWithoutShear)
{
  // Width 5: pitch 16, and row 1 of the bitmap starts with decoded bytes 15-17.
  std::vector<u8> file = sWriteJPEG(*Scenery(5, 3));
  sJpegMemStream stream = { file.data(), 0, i32(file.size()) };
  i32 width = -1, height = -1;
  // The returned rows are tightly packed, 15 bytes each, and the array is the caller's to
  // delete[].
  u8* rgb = sJpegToRGB(&stream, &width, &height);
  ASSERT_NE(rgb, nullptr);
  ASSERT_EQ(width, 5);
  ASSERT_EQ(height, 3);
  BitmapPtr loaded(sLoadJPG(Fixture("five.jpg", file).c_str()));
  ASSERT_EQ(loaded->pitch, 16u);
  EXPECT_EQ(std::memcmp(loaded->data + 16, rgb + 15, 15), 0);
  // By row 2 the offsets are two bytes apart, 32 against 30, so the gap has to grow with each row.
  EXPECT_EQ(std::memcmp(loaded->data + 32, rgb + 30, 15), 0);
  delete[] rgb;
}

TEST_F(Jpeg, StreamHandsOutAtMost4096Bytes)
{
  std::vector<u8> bytes(10000);
  for (size_t i = 0; i < bytes.size(); i++)
    bytes[i] = u8(i);
  sJpegMemStream stream = { bytes.data(), 0, i32(bytes.size()) };
  std::vector<u8> buffer(4096);
  // 10000 = 4096 + 4096 + 1808. At the end further reads give 0 and leave the position where it
  // is.
  const i32 counts[] = { 4096, 4096, 1808, 0, 0 };
  i32 position = 0;
  for (i32 want : counts) {
    EXPECT_EQ(sJpegMemRead(&stream, buffer.data(), 4096), want);
    if (want) {
      EXPECT_EQ(buffer[0], u8(position));
    }
    position += want;
    EXPECT_EQ(stream.position, position);
  }
}

TEST_F(Jpeg, CutOffDataWarnsOnceAndLoads)
{
  std::vector<u8> file = sWriteJPEG(*Scenery(64, 64));
  // The half that is left still holds the header, so the size is known when the data run out and a
  // 64 x 64 picture can be made.
  file.resize(file.size() / 2);
  testing::internal::CaptureStderr();
  std::string path = Fixture("cut.jpg", file);
  BitmapPtr loaded(sLoadJPG(path.c_str()));
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->width, 64);
  EXPECT_EQ(loaded->height, 64);
  // The box names the picture.
  EXPECT_EQ(CountOf(err, "[JPEG Error]\n" + path + ": Premature end of JPEG file\n"), 1u) << err;
  // Counts boxes with any text: the check above would still pass if a second, different box were
  // shown.
  EXPECT_EQ(CountOf(err, "[JPEG Error]\n"), 1u) << err;
  EXPECT_TRUE(LogHas("JpegFile: " + path + ": Premature end of JPEG file\n")) << gLogBuffer;
}

TEST_F(Jpeg, EmptyDataGivesNoPictureAndNoBox)
{
  sJpegMemStream stream = { nullptr, 0, 0 };
  // Started at -1, so the zeros expected below must have been written by the call.
  i32 width = -1, height = -1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(sJpegToRGB(&stream, &width, &height), nullptr);
  BitmapPtr loaded(sLoadJPG(Fixture("empty.jpg", {}).c_str()));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  EXPECT_EQ(loaded, nullptr);
  EXPECT_EQ(CountOf(err, "[JPEG Error]"), 0u) << err;
  EXPECT_TRUE(LogHas("JpegFile: Empty input file\n")) << gLogBuffer;
}

TEST_F(Jpeg, MissingFileGivesNull)
{
  // A missing .jpg gives null and lets the program run on, whereas a missing .pic ends it.
  EXPECT_EQ(sLoadBitmp(Scratch("missing.jpg").c_str()), nullptr);
}

// Finds the first marker FF code in a JPEG file.
static size_t Marker(const std::vector<u8>& file, u8 code)
{
  // The bound i + 1 < size() also holds for an empty file, where size() - 1 would wrap. The result
  // is the offset of the FF byte itself.
  for (size_t i = 0; i + 1 < file.size(); i++)
    if (file[i] == 0xFF && file[i + 1] == code)
      return i;
  return std::string::npos;
}

// A file that fails, before or after its size is known, gives no picture
// (never a 0 x 0 or half-written one) and a log line naming it.
TEST_F(Jpeg, DamagedFilesGiveNoPicture)
{
  const std::vector<u8> good = sWriteJPEG(*Scenery(16, 16));
  // Counted from the FF of the frame header (C0), the precision is at +4, the height at +5 and +6
  // and the component count at +9. The table selectors are at +6 from the FF of the scan header
  // (DA). The edits below rely on these offsets.
  size_t sof = Marker(good, 0xC0), sos = Marker(good, 0xDA);
  ASSERT_NE(sof, std::string::npos);
  ASSERT_NE(sos, std::string::npos);
  struct Case { const char* what; std::vector<u8> file; };
  std::vector<Case> cases = {
    { "not a JPEG", { 'B', 'M', 0, 0, 1, 2, 3 } },
    { "header only", std::vector<u8>(good.begin(), good.begin() + long(sof)) },
    { "precision 12", good },
    { "undefined Huffman table", good },
    { "above the side cap", good },
    { "no components", good },
  };
  // The edits go by index, so a case added in the middle of the list would shift them onto the
  // wrong files.
  cases[2].file[sof + 4] = 12;
  cases[3].file[sos + 6] = 0x33;   // first component's table selectors
  cases[4].file[sof + 5] = 0x50, cases[4].file[sof + 6] = 0x00;   // height 20,480
  cases[5].file[sof + 9] = 0;
  for (const Case& c : cases) {
    // The cases share one path, so without this reset the lines of the case before would satisfy
    // the checks.
    sResetLog();
    std::string path = Fixture("damaged.jpg", c.file);
    EXPECT_EQ(sLoadBitmp(path.c_str()), nullptr) << c.what;
    EXPECT_TRUE(LogHas("sLoadJPG() could not decode " + path + "\n")) << c.what << ": " << gLogBuffer;
    EXPECT_TRUE(LogHas("JpegFile: ")) << c.what;
  }
}

// Four components (CMYK) are not stored as picture rows: no picture.
TEST_F(Jpeg, FourComponentsGiveNoPicture)
{
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the buffer with malloc and leaves it to the caller to free. Pointer and size
  // are final only after jpeg_finish_compress().
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = 8;
  cinfo.image_height = 8;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_CMYK;
  // Has to come after in_color_space is set, because the defaults are derived from it.
  jpeg_set_defaults(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  // One row of 8 pixels with 4 bytes each, written again for each of the 8 lines.
  std::vector<u8> row(32, 100);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW rows[1] = { row.data() };
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<u8> file(buffer, buffer + size);
  free(buffer);
  EXPECT_EQ(sLoadJPG(Fixture("cmyk.jpg", file).c_str()), nullptr);
  EXPECT_TRUE(LogHas("JpegFile: colour space not supported\n"));
}
