// frame_scene (the frame-drawing test scene) run headless with its texture
// as a BMP, a JPEG and a .bma/.bmc alpha pair: every form reaches the
// screen; one frame keeps a stored hash. The same scene through the engine's
// own software path (PLATFORM_SOFTWARE=1) draws the same torus: that path
// has no lines, no blending and no two-sided faces, so the lines, the
// sprite's blend and the two-sided terrain (seen from below its front) are
// the device's alone.
//
// When the drawing changes on purpose, run
//   build/tests/texture_run/test_texture_run --gtest_filter=TextureRun.StoredHash
// and put the hash it prints into kFrameHash below.
#include <gtest/gtest.h>

#include <filesystem>

#include "images/bitmap.h"
#include "tests/framerun.h"
#include "tools/imagewrite.h"

namespace {

const char* const kFrameHash = "f742d5c31fe06337";
const uint32_t kClear = 0xFF101828;

// A 64 x 64 checker of red and blue squares.
sBitmap* Checker(uint32_t kind)
{
  sBitmap* b = sNewBitmap(kind, 64, 64);
  int bytes = sBytesPerPixel(kind);
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++) {
      bool red = ((x / 8) ^ (y / 8)) & 1;
      uint8_t* p = b->data + y * b->pitch + bytes * x;
      uint8_t r = red ? 230 : 30, g = 40, bl = red ? 30 : 230;
      if (kind == RGB888)
        p[0] = r, p[1] = g, p[2] = bl;
      else
        p[0] = bl, p[1] = g, p[2] = r, p[3] = 255;
    }
  return b;
}

enum class Form { BMP, JPEG, ALPHA_PAIR };

void WriteTexture(const sProgramRun& run, Form form)
{
  std::string stem = (run.dir / "textures" / "7e570001").string();
  sBitmap* picture = Checker(form == Form::ALPHA_PAIR ? ARGB8888 : RGB888);
  if (form == Form::BMP)
    sSaveBytes(stem + ".bmp", sWriteBMP(*picture));
  else if (form == Form::JPEG)
    sSaveBytes(stem + ".jpg", sWriteJPEG(*picture, false, 95));
  else
    sWriteAlphaPair(stem + ".bmp", *picture);
  delete picture;
}

// Pixels clearly red and clearly blue: the checker shows.
void ExpectChecker(const sPicture& p, const char* what)
{
  int red = 0, blue = 0;
  for (uint32_t v : p.pixels) {
    int r = (v >> 16) & 0xFF, b = v & 0xFF;
    red += r > b + 60;
    blue += b > r + 60;
  }
  EXPECT_GT(red, 2000) << what;
  EXPECT_GT(blue, 2000) << what;
}

} // namespace

TEST(TextureRun, EveryPictureFormReachesTheScreen)
{
  const struct {
    Form form;
    const char* what;
  } forms[] = {{Form::BMP, "bmp"}, {Form::JPEG, "jpeg"}, {Form::ALPHA_PAIR, "alpha pair"}};
  for (const auto& f : forms) {
    sProgramRun run("texture_run");
    WriteTexture(run, f.form);
    ASSERT_EQ(run.Run(FRAME_SCENE, "-w", 3, "out"), 0) << f.what;
    sPicture frame = run.Frame("out", 2);
    ASSERT_EQ(frame.width, 640) << f.what;
    ExpectChecker(frame, f.what);
  }
}

TEST(TextureRun, StoredHash)
{
  sProgramRun run("texture_hash");
  WriteTexture(run, Form::BMP);
  ASSERT_EQ(run.Run(FRAME_SCENE, "-w", 3, "out"), 0);
  sPicture p = run.Frame("out", 2);
  ASSERT_FALSE(p.pixels.empty());
  EXPECT_EQ(sPictureHash(p), kFrameHash) << "frame 2 of frame_scene -w, checker texture";
}

TEST(TextureRun, SoftwarePathShowsTheSameModels)
{
  sProgramRun run("texture_soft");
  WriteTexture(run, Form::BMP);
  ASSERT_EQ(run.Run(FRAME_SCENE, "-w", 3, "device"), 0);
  ASSERT_EQ(run.Run(FRAME_SCENE, "-w", 3, "soft", "PLATFORM_SOFTWARE=1"), 0);
  sPicture device = run.Frame("device", 2), soft = run.Frame("soft", 2);
  ASSERT_EQ(soft.pixels.size(), device.pixels.size());
  ASSERT_FALSE(soft.pixels.empty());
  EXPECT_NE(soft.pixels, device.pixels);   // another rasteriser drew it
  // What the software path covers, the device covers too.
  int covered = 0, both = 0;
  for (size_t i = 0; i < soft.pixels.size(); i++) {
    bool d = device.pixels[i] != kClear, s = soft.pixels[i] != kClear;
    covered += s;
    both += d && s;
  }
  EXPECT_GT(covered, 640 * 480 / 8);
  EXPECT_GE(double(both), 0.99 * covered) << both << " of " << covered;
  ExpectChecker(soft, "software path");
}
