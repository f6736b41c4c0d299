// One frame of a small textured, lit scene through the 3D device and through
// the engine's own software path: the same models cover the same pixels.
// (The scene holds no lines and no blended buffers, which the software path
// does not draw.)
#include <gtest/gtest.h>

#include <vector>

#include "base/display.h"
#include "images/bitmap.h"
#include "platform/device/testcard.h"
#include "tests/datafolder.h"
#include "tests/engine/engine_test.h"
#include "tests/testscene.h"
#include "tools/shapes.h"

namespace {

const u32 kTexture = 0x50F70001;
const u32 kClear = 0xFF101828;

std::vector<u32> gChain;

// The scene, built afresh at every load as the show does (the load rewrites
// the streams in place).
void LoadScene()
{
  sModelWriter w;
  sShapeStyle style;
  style.slot = 0;
  style.textureAttributes = 0x40;
  style.textureId = kTexture;
  style.colour = 0xFF406080;
  sWriteTorus(w, 24, 12, 200, 70, {1}, style);
  style.colour = 0xFF305030;
  sWriteTorus(w, 16, 10, 260, 90, {2}, style);
  gChain = w.Finish();
  gEngine.AddModels(reinterpret_cast<sModelData*>(gChain.data()), i32(gChain.size() * 4), "soft scene");
  for (i32 o : {1, 2}) {
    gObjects[o].Reset();
    gObjects[o].flags |= OBJ_VISIBLE;
    gObjects[o].lightType = 0;
  }
  gObjects[1].position[1] = 120 << 16;
  gObjects[1].rotation.SetRotation(0x1800, 0x800, 0);
  // The second one crosses the view's left edge and comes near the camera.
  gObjects[2].position[0] = -(560 << 16);
  gObjects[2].position[2] = -(300 << 16);
  gObjects[2].rotation.SetRotation(0x400, 0x2000, 0x600);
  sPlaceTestLight();
  sPlaceTestCamera(kClear);
}

std::vector<u32> Frame()
{
  gEngine.Load();
  gEngine.Render();
  return sDDReadBack(gDisplay.backBuffer);
}

} // namespace

TEST(SoftScene, SameModelsAsThroughTheDevice)
{
  sTestStartDisplay();
  sBitmap* picture = sNewBitmap(RGB888, 64, 64);
  for (i32 y = 0; y < 64; y++)
    for (i32 x = 0; x < 64; x++) {
      u8* p = picture->data + y * picture->pitch + 3 * x;
      bool light = ((x / 8) ^ (y / 8)) & 1;
      p[0] = light ? 240 : 90, p[1] = light ? 220 : 60, p[2] = light ? 160 : 40;
    }
  sTestWriteTexture(kTexture, *picture);
  delete picture;
  gTestHooks.onLoad = LoadScene;
  std::vector<u32> device = Frame();
  gSoftwareRendering = 1;
  std::vector<u32> software = Frame();
  gSoftwareRendering = 0;
  if (const char* dump = std::getenv("SOFT_SCENE_DUMP")) {
    std::vector<u32> rgb(device.size());
    for (size_t i = 0; i < device.size(); i++)
      rgb[i] = device[i] & 0xFFFFFF;
    sDDWritePng((std::string(dump) + "/device.png").c_str(), rgb.data(), 640, 480);
    for (size_t i = 0; i < software.size(); i++)
      rgb[i] = software[i] & 0xFFFFFF;
    sDDWritePng((std::string(dump) + "/software.png").c_str(), rgb.data(), 640, 480);
  }
  ASSERT_EQ(device.size(), software.size());
  i32 either = 0, both = 0;
  for (size_t i = 0; i < device.size(); i++) {
    bool d = device[i] != kClear, s = software[i] != kClear;
    either += d || s;
    both += d && s;
  }
  EXPECT_GT(either, 640 * 480 / 4);
  EXPECT_GE(f64(both), 0.99 * either) << both << " of " << either;
  // Textured: the checker's bright and dark texels both show (the page
  // holds the texture once, so repeats beyond its width read cleared texels).
  i32 bright = 0, dark = 0;
  for (u32 p : software) {
    u32 sum = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
    bright += p != kClear && sum > 250;
    dark += p != kClear && sum > 0 && sum < 150;
  }
  EXPECT_GT(bright, 1000);
  EXPECT_GT(dark, 1000);
  sTestStopDisplay();
}
