// The load hook's materials: with the effects faked, the load's own index
// buffers stand first, in the order the load makes them, then the tool's
// overlay buffer (the panes are made before the effects' materials), then
// the effects' three.
#include "tests/hooks/calls/effect_fakes.h"
#include "tests/hooks/hooks_test.h"

#include "engine/engine.h"
#include "scene/director.h"
#include "show/hooks.h"

namespace {

struct sMaterialRow {
  u16 flags;
  i32 texture, texture2;   // texture ids, -1 none
};

// In the order the load makes them; the engine's own buffers follow.
const sMaterialRow kMaterials[] = {
  {0x4000, -1, -1},   // index buffer 0: planar shadows
  {0x4051, 2, 1},
  {0x4041, 0, -1},
  {0x5014, -1, -1},   // the line buffer
  {0x4053, 4, -1},
  {0x4051, 5, -1},
  {0, 0, 0},          // the tool's overlay buffer, not checked here
  {0x4047, 232, -1},  // the effects' three
  {0x4045, 233, -1},
  {0x4045, 234, -1},
};

i32 TextureId(const sTexture* t)
{
  return t ? i32(t->id) : -1;
}

TEST_F(HooksTest, MaterialsComeFirstInTheirOrder)
{
  StartUp();
  const sEngine& e = gEngine;
  ASSERT_GE(e.indexBufferCount, i32(std::size(kMaterials)));
  EXPECT_EQ(gDirector->overlayBuffer, 6);
  for (size_t i = 0; i < std::size(kMaterials); i++) {
    if (i == 6)
      continue;
    SCOPED_TRACE(i);
    const sIndexBuffer& b = e.indexBuffers[i];
    EXPECT_EQ(b.flags, kMaterials[i].flags);
    EXPECT_EQ(b.extraFlags, 0);
    EXPECT_EQ(b.sortKey, (b.flags & RF_SORT_LATE) ? SORT_IMMEDIATE_LATE : SORT_IMMEDIATE);
    EXPECT_EQ(TextureId(b.texture), kMaterials[i].texture);
    EXPECT_EQ(TextureId(b.texture2), kMaterials[i].texture2);
  }
  EXPECT_EQ(gLineBuffer, 3);
  for (i32 i = 0; i < 256; i++)
    ASSERT_EQ(gObjects[i].lineBuffer, 3) << i;
  EXPECT_EQ(gObjects[16].flags, 0u);
  EXPECT_EQ(gObjects[17].flags, 0u);
  EXPECT_EQ(gViews[1].active, 1);
}

} // namespace
