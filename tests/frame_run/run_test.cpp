// frame_scene and frame_scene_post run headless: the dumped frames show the
// scene drawn (lit models, the effects' sprite and lines), the same bytes on
// every run and for any thread count; each post effect changes its frames;
// one frame of each program keeps a stored hash.
//
// When the drawing changes on purpose, run
//   build/tests/frame_run/test_frame_run
// and put the hashes it prints into kFrameHash and kPostFrameHash below.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "images/bitmap.h"
#include "tests/framerun.h"
#include "tools/imagewrite.h"

namespace {

const char* const kFrameHash = "ab1b61098066a50a";
const char* const kPostFrameHash = "e38900b16f4ef83f";   // frame 11 of frame_scene_post

// A data folder with the scene's white texture; the program run in it.
class FrameRun : public ::testing::Test {
 protected:
  sProgramRun run_{std::string("frame_run_") + ::testing::UnitTest::GetInstance()->current_test_info()->name()};

  void SetUp() override
  {
    sBitmap* white = sNewBitmap(RGB888, 8, 8);
    std::memset(white->data, 0xFF, size_t(white->pitch) * 8);
    std::vector<u8> bmp = sWriteBMP(*white);
    delete white;
    ASSERT_TRUE(sSaveBytes((run_.dir / "textures" / "7e570001.bmp").string(), bmp));
  }

  // Runs the program for `frames` frames into folder `out`; its exit code.
  int Run(const char* program, const std::string& args, int frames, const std::string& out, int threads = 1)
  {
    return run_.Run(program, args, frames, out, "PLATFORM_THREADS=" + std::to_string(threads));
  }
  sPicture Frame(const std::string& out, int n) { return run_.Frame(out, n); }
};

TEST_F(FrameRun, TheSceneIsDrawnTheSameForAnyThreadCount)
{
  ASSERT_EQ(Run(FRAME_SCENE, "-w", 3, "one"), 0);
  ASSERT_EQ(Run(FRAME_SCENE, "-w", 3, "four", 4), 0);
  sPicture a = Frame("one", 2), b = Frame("four", 2);
  ASSERT_EQ(a.width, 640);
  ASSERT_EQ(a.height, 480);
  EXPECT_EQ(a.pixels, b.pixels);
  // Drawn: many colours other than the clear colour, the clear colour in a corner.
  EXPECT_EQ(a.At(0, 0), 0xFF101828u);
  int drawn = 0;
  for (uint32_t v : a.pixels)
    drawn += v != 0xFF101828u;
  EXPECT_GT(drawn, 640 * 480 / 4);
  // Frames differ as the torus turns.
  EXPECT_NE(Frame("one", 0).pixels, a.pixels);
}

TEST_F(FrameRun, StoredHash)
{
  ASSERT_EQ(Run(FRAME_SCENE, "-w", 3, "out"), 0);
  sPicture p = Frame("out", 2);
  ASSERT_FALSE(p.pixels.empty());
  EXPECT_EQ(sPictureHash(p), kFrameHash) << "frame 2 of frame_scene -w";
}

// frame_scene_post sets post effect kind[k] for frames 2k and 2k + 1 (in
// scene_hooks.cpp): none, the seven effects 2-8, then the unknown kinds 1
// and 9, which are no effect.
TEST_F(FrameRun, EachPostEffectChangesItsFrameAndUnknownKindsNone)
{
  ASSERT_EQ(Run(FRAME_SCENE_POST, "-f 640 480 32", 20, "post"), 0);
  ASSERT_EQ(Run(FRAME_SCENE, "-f 640 480 32", 20, "plain"), 0);
  for (int k = 0; k < 10; k++) {
    SCOPED_TRACE(k);
    sPicture post = Frame("post", 2 * k + 1), plain = Frame("plain", 2 * k + 1);
    ASSERT_EQ(post.pixels.size(), size_t(640 * 480));
    bool effect = k >= 1 && k <= 7;
    EXPECT_EQ(post.pixels != plain.pixels, effect);
  }
  EXPECT_EQ(sPictureHash(Frame("post", 11)), kPostFrameHash) << "frame 11 (radial blur) of frame_scene_post";
}

}  // namespace
