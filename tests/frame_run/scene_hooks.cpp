// The show's hooks of the test programs frame_scene and frame_scene_post: a
// small fixed scene drawn by the real engine. A lit, textured torus turning
// with the frame count, a textured terrain grid partly cut by the view's
// edges, a point light, an additive sprite and a line batch drawn through
// the immediate operations. frame_scene_post (the variant settings) also
// sets a post effect per pair of frames: kKinds[k] for frames 2k and 2k + 1.
#include <vector>

#include "base/input.h"
#include "engine/engine.h"
#include "tests/testscene.h"
#include "tools/shapes.h"

namespace {

const u32 kTexture = 0x7E570001;   // textures/7e570001.bmp, white
std::vector<u32> gChain;
u32 gFrame = 0;
i32 gSpriteBuffer = 0, gLineBuffer = 0;

}  // namespace

void sShowInit() {}
void sShowExit() {}

void sShowLoad()
{
  sModelWriter w;
  sShapeStyle style;
  style.slot = 0;
  style.textureAttributes = 0x40;
  style.textureId = kTexture;
  style.colour = 0xFF203040;
  sWriteTorus(w, 24, 12, 200, 70, {1}, style);
  style.groupFlags |= RF_LINEAR;
  style.extraFlags = EXTRA_TWO_SIDED;
  style.colour = 0xFF203020;
  sWriteGrid(w, 16, 80, 30, {2}, style);
  gChain = w.Finish();
  gEngine.AddModels(reinterpret_cast<sModelData*>(gChain.data()), i32(gChain.size() * 4), "frame scene");
  sObject& torus = gObjects[1];
  torus.Reset();
  torus.flags |= OBJ_VISIBLE;
  torus.position[1] = 120 << 16;
  torus.lightType = 0;
  sObject& terrain = gObjects[2];
  terrain.Reset();
  terrain.flags |= OBJ_VISIBLE;
  terrain.lightType = 0;
  sObject& light = sPlaceTestLight();
  light.lightColor[0] = 255;
  light.lightColor[1] = 200;
  light.lightColor[2] = 120;
  sIndexBufferKey key;
  key.Set(RF_TRIANGLES | RF_GOURAUD | RF_BLEND_ADD, nullptr, nullptr);
  gSpriteBuffer = gEngine.FindIndexBuffer(&key);
  key.Set(RF_LINELIST | RF_GOURAUD, nullptr, nullptr);
  gLineBuffer = gEngine.FindIndexBuffer(&key);
  sPlaceTestCamera(0xFF101828);
}

void sShowDraw(i32 view)
{
  sObject& light = gObjects[FIRST_LIGHT_OBJECT];
  gEngine.ComputeObjectMatrix(&light, &gViews[view]);
  gEngine.SelectIndexBuffer(gSpriteBuffer);
  const i32 centre[3] = {0, 0, 0};
  gEngine.AddSprite(centre, &light, &gViews[view], 8 << 15, 0xFF806040);
  // A square frame of lines around the torus, in the torus's model units.
  sObject& torus = gObjects[1];
  gEngine.ComputeObjectMatrix(&torus, &gViews[view]);
  sImmediateVertex v[4] = {};
  const i32 xz[4][2] = {{-300, -300}, {300, -300}, {300, 300}, {-300, 300}};
  for (int k = 0; k < 4; k++) {
    v[k].x = xz[k][0];
    v[k].z = xz[k][1];
    v[k].colour = 0xFFFFFF00 - u32(k) * 0x3F00;
  }
  if (gEngine.AddVertices(4, v, &torus)) {
    gEngine.SelectIndexBuffer(gLineBuffer);
    for (int k = 0; k < 4; k++)
      gEngine.AddLine(k, (k + 1) & 3);
  }
}

void sRemapTextureId(u32&) {}

void sShowFrame()
{
  while (sGetKey()) {
  }
  // The torus turns by a fixed step per frame: frames depend on the count only.
  gObjects[1].rotation.SetRotation(i32(gFrame * 0x300), 0x800, 0);
#ifdef SHOW_VARIANT_POST
  static const u8 kKinds[] = {0, 2, 3, 4, 5, 6, 7, 8, 1, 9};
  u32 slot = gFrame / 2;
  u8 kind = slot < sizeof(kKinds) ? kKinds[slot] : 0;
  gEngine.SetPostEffect(kind, 0, 0x8000 * i32(1 + slot % 3));
#endif
  gFrame++;
}
