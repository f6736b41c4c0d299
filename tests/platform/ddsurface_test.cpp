// The surface record: creation, chains, lock, blits, keys, flip, loss and
// the video-memory budget.
#include <cstring>

#include "tests/platform/d3d_fixture.h"

namespace {

// Wraps each test in resets of the global Direct3D and surface state. A test that sets a
// video-memory budget does not undo it and relies on this.
class SurfaceTest : public ::testing::Test {
protected:
  void SetUp() override { sD3DTestReset(); }
  void TearDown() override
  {
    // The hook is global, so a flip in a later test would otherwise still reach CountPresent.
    sDDSetPresentHook(nullptr);
    sD3DTestReset();
  }
};

// Supplies the size and format for a surface whose description has none, such as the primaries
// below, which give only caps and a back buffer count.
sDDSurfaceDefaults Mode(uint32_t w, uint32_t h)
{
  return {w, h, sD3DFormatARGB8888()};
}

TEST_F(SurfaceTest, MipChainHasEveryLevelOrTheCountAsked)
{
  sDDSurface* full = sMakeSurface(64, 16, DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX, sD3DFormatRGB565());
  // The longer side decides: 64, 32, 16, 8, 4, 2, 1 makes seven levels, while the shorter side
  // reaches 1 at the fifth and stays there.
  EXPECT_EQ(full->Levels(), 7u);                   // 64x16 .. 1x1
  sDDSurface* level = full;
  uint32_t sizes[7][2] = {{64, 16}, {32, 8}, {16, 4}, {8, 2}, {4, 1}, {2, 1}, {1, 1}};
  // The loop releases each level it visits, the first included. This extra reference pays for that
  // and leaves full's own for the release below.
  level->AddRef();
  for (auto& s : sizes) {
    ASSERT_NE(level, nullptr);
    sDDSurfaceDesc d;
    ASSERT_EQ(level->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    EXPECT_EQ(d.width, s[0]);
    EXPECT_EQ(d.height, s[1]);
    // A 5-6-5 pixel has two bytes; the pitch may be larger than the row but not smaller.
    EXPECT_GE(d.pitch, int32_t(s[0] * 2));
    level->Unlock(nullptr);
    // After the last level nothing is found and next stays null, which ends the walk and is
    // checked behind the loop.
    sDDSurface* next = nullptr;
    level->GetAttachedSurface(DDSCAPS_MIPMAP, &next);
    // The level is released only after the next one has been fetched through it.
    level->Release();
    level = next;
  }
  EXPECT_EQ(level, nullptr);
  full->Release();
  // The last argument asks for three levels, 64, 32 and 16, where a full chain from 64 x 64 would
  // have seven.
  sDDSurface* three = sMakeSurface(64, 64, DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX, sD3DFormatRGB565(), 3);
  EXPECT_EQ(three->Levels(), 3u);
  three->Release();
}

// The default budget: 32 MiB for textures, the display's own surfaces (Z
// buffers, render targets, the primary) on top, however large the mode.
TEST_F(SurfaceTest, DefaultBudgetKeepsTexturesShareBesideTheDisplaySurfaces)
{
  const uint32_t SHARE = 32u << 20;
  sDDSurface* z = sMakeSurface(4096, 4096, DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY, sD3DFormatZ32());   // 64 MiB
  // At 4 bytes a pixel this takes 32 MiB. Its caps do not ask for video memory, yet it must land
  // there, as the check below shows.
  sDDSurface* target = sMakeSurface(4096, 2048, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, sD3DFormatARGB8888());
  ASSERT_NE(z, nullptr);
  ASSERT_NE(target, nullptr);
  EXPECT_TRUE(target->IsVideoMemory());
  uint32_t total, left;
  sDDGetAvailableVidMem(&total, &left);
  // The two display surfaces take 96 MiB, three times the share, and still leave the share
  // untouched.
  EXPECT_EQ(left, SHARE);
  // The total grows with the display's surfaces: 32 + 64 + 32 = 128 MiB.
  EXPECT_EQ(total, SHARE + (64u << 20) + (32u << 20));
  // Textures take the share to its last byte, and no further.
  sDDSurface* big = sMakeSurface(2048, 4096, DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, sD3DFormatARGB8888());
  sDDGetAvailableVidMem(nullptr, &left);
  EXPECT_EQ(left, 0u);
  sDDSurfaceDesc d = {};
  d.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  // One pixel of four bytes is enough to fail, since nothing is left.
  d.width = d.height = 1;
  d.caps = DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY;
  d.pixelFormat = sD3DFormatARGB8888();
  sDDSurface* more = nullptr;
  EXPECT_EQ(sDDCreateSurface(&d, nullptr, &more), DDERR_OUTOFVIDEOMEMORY);
  big->Release();
  target->Release();
  z->Release();
  sDDGetAvailableVidMem(&total, &left);
  // With the display's surfaces gone, the total falls back to the bare share.
  EXPECT_EQ(total, SHARE);
  EXPECT_EQ(left, SHARE);
}

TEST_F(SurfaceTest, BudgetFailsVideoMemoryWithTheClassicResult)
{
  // A budget set by hand is exact, unlike the default one, which grows with the display's
  // surfaces.
  sDDTestSetVideoMemoryKB(100);
  uint32_t total, left;
  sDDGetAvailableVidMem(&total, &left);
  EXPECT_EQ(total, 100u * 1024);
  EXPECT_EQ(left, total);
  sDDSurface* a = sMakeSurface(128, 128, DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, sD3DFormatARGB8888());   // 64 KiB
  sDDGetAvailableVidMem(nullptr, &left);
  // 128 x 128 pixels of 4 bytes are 64 KiB, and 100 - 64 leaves 36, too little for the second
  // texture of that size.
  EXPECT_EQ(left, 36u * 1024);
  sDDSurfaceDesc d = {};
  d.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  d.width = d.height = 128;
  d.caps = DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY;
  d.pixelFormat = sD3DFormatARGB8888();
  sDDSurface* b = nullptr;
  EXPECT_EQ(sDDCreateSurface(&d, nullptr, &b), DDERR_OUTOFVIDEOMEMORY);
  // A failed creation must leave the caller's pointer null.
  EXPECT_EQ(b, nullptr);
  d.caps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;             // the twin still fits
  EXPECT_EQ(sDDCreateSurface(&d, nullptr, &b), DD_OK);
  b->Release();
  d.caps = DDSCAPS_OFFSCREENPLAIN;                             // no memory asked: falls back to system
  EXPECT_EQ(sDDCreateSurface(&d, nullptr, &b), DD_OK);
  EXPECT_TRUE(b->Caps() & DDSCAPS_SYSTEMMEMORY);
  b->Release();
  a->Release();
  sDDGetAvailableVidMem(nullptr, &left);
  EXPECT_EQ(left, 100u * 1024);
  // An exact budget counts the display's surfaces too.
  sDDSurface* z = sMakeSurface(128, 128, DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY, sD3DFormatZ32());
  sDDGetAvailableVidMem(&total, &left);
  // The Z buffer takes its 64 KiB out of the 100, and the total does not grow.
  EXPECT_EQ(total, 100u * 1024);
  EXPECT_EQ(left, 36u * 1024);
  z->Release();
}

TEST_F(SurfaceTest, BltCopiesCutsStretchesAndFills)
{
  sDDSurface* src = sMakeSurface(4, 4, DDSCAPS_OFFSCREENPLAIN, sD3DFormatARGB8888());
  sDDSurface* dst = sMakeSurface(8, 8, DDSCAPS_OFFSCREENPLAIN, sD3DFormatARGB8888());
  sDDBltFx fx = {};
  fx.fillColor = 0xFF112233;
  ASSERT_EQ(src->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
  // The right and bottom edges are exclusive, so this rectangle is the single pixel at 1, 1.
  sDDRect one = {1, 1, 2, 2};
  fx.fillColor = 0xFFAA0000;
  src->Blt(&one, nullptr, nullptr, DDBLT_COLORFILL, &fx);
  sDDRect to = {6, 6, 10, 10};                                 // cut at the destination's edge
  ASSERT_EQ(dst->Blt(&to, src, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  // The 4 x 4 target is cut to 2 x 2, and the source is cut with it instead of being squeezed: 6,
  // 6 shows source pixel 0, 0 and 7, 7 shows the marked pixel 1, 1.
  EXPECT_EQ(sDDReadPixel(dst, 6, 6), 0xFF112233u);
  EXPECT_EQ(sDDReadPixel(dst, 7, 7), 0xFFAA0000u);
  EXPECT_EQ(sDDReadPixel(dst, 5, 5), 0u);
  dst->Blt(nullptr, src, nullptr, DDBLT_WAIT, nullptr);        // 4x4 stretched to 8x8
  // Each source pixel becomes a block of 2 x 2, so the marked one covers 2, 2 to 3, 3, and 4, 4
  // already shows source pixel 2, 2.
  EXPECT_EQ(sDDReadPixel(dst, 2, 2), 0xFFAA0000u);
  EXPECT_EQ(sDDReadPixel(dst, 3, 3), 0xFFAA0000u);
  EXPECT_EQ(sDDReadPixel(dst, 4, 4), 0xFF112233u);
  // A source rectangle that leaves its surface is an error, while the destination above was simply
  // cut.
  sDDRect outside = {2, 2, 6, 6};
  EXPECT_EQ(dst->Blt(nullptr, src, &outside, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT);
  sDDSurface* other = sMakeSurface(4, 4, DDSCAPS_OFFSCREENPLAIN, sD3DFormatRGB565());
  // A blit does not convert between formats.
  EXPECT_EQ(dst->Blt(nullptr, other, nullptr, DDBLT_WAIT, nullptr), DDERR_INVALIDPIXELFORMAT);
  sDDSurface* z = sMakeSurface(4, 4, DDSCAPS_ZBUFFER, sD3DFormatZ32());
  fx.fillDepth = 0xFFFFFFFF;
  EXPECT_EQ(z->Blt(nullptr, nullptr, nullptr, DDBLT_DEPTHFILL | DDBLT_WAIT, &fx), DD_OK);
  // The largest fill depth is stored as the float 1.0, the far end of the depth range.
  EXPECT_EQ(sD3DBitsFloat(sDDReadPixel(z, 3, 3)), 1.0f);
  // A depth fill needs a Z buffer; on a colour surface it is refused.
  EXPECT_EQ(dst->Blt(nullptr, nullptr, nullptr, DDBLT_DEPTHFILL, &fx), DDERR_INVALIDPARAMS);
  for (sDDSurface* s : {src, dst, other, z})
    s->Release();
}

TEST_F(SurfaceTest, ColourKeyIsKeptAndReported)
{
  sDDSurface* s = sMakeSurface(4, 4, DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY, sD3DFormatRGB565());
  sDDColorKey k;
  EXPECT_EQ(s->GetColorKey(DDCKEY_SRCBLT, &k), DDERR_NOCOLORKEY);
  // Low and high are the same, so the key is one colour: in 5-6-5, full red and blue without
  // green.
  sDDColorKey set = {0xF81F, 0xF81F};
  EXPECT_EQ(s->SetColorKey(DDCKEY_SRCBLT, &set), DD_OK);
  EXPECT_EQ(s->GetColorKey(DDCKEY_SRCBLT, &k), DD_OK);
  EXPECT_EQ(k.low, 0xF81Fu);
  s->Release();
}

// The present hook is a plain function without a context argument, so what it saw has to be kept
// in a global.
struct Presented {
  int count = 0;
  sDDSurface* last = nullptr;
};
Presented gPresented;

void CountPresent(sDDSurface* primary, const sDDRect*)
{
  gPresented.count++;
  gPresented.last = primary;
}

TEST_F(SurfaceTest, FlipRotatesTheChainAndCallsThePresentHook)
{
  // The record outlives a test, so it is cleared before the hook is set.
  gPresented = {};
  sDDSetPresentHook(CountPresent);
  sDDSurfaceDesc d = {};
  d.flags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
  d.caps = 0x6218;
  d.backBufferCount = 2;
  sDDSurfaceDefaults mode = Mode(4, 4);
  sDDSurface* primary = nullptr;
  ASSERT_EQ(sDDCreateSurface(&d, &mode, &primary), DD_OK);
  sDDSurface* back = nullptr;
  // The pointer stays with its place in the chain: a flip moves the contents on, and back then
  // shows another buffer.
  ASSERT_EQ(primary->GetAttachedSurface(DDSCAPS_BACKBUFFER, &back), DD_OK);
  sDDBltFx fx = {};
  fx.fillColor = 0xFF0000FF;
  back->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx);
  EXPECT_EQ(gPresented.count, 0);                              // not a primary
  ASSERT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
  EXPECT_EQ(sDDReadPixel(primary, 0, 0), 0xFF0000FFu);
  EXPECT_EQ(sDDReadPixel(back, 0, 0), 0u);                     // the third buffer's old content
  EXPECT_EQ(gPresented.count, 1);
  EXPECT_EQ(gPresented.last, primary);
  primary->Flip(nullptr, DDFLIP_WAIT);
  primary->Flip(nullptr, DDFLIP_WAIT);                         // three flips: back where it was
  // With the buffers A, B, C and the fill in B, the order primary, back, third goes to B C A, then
  // C A B, then A B C, so the fill is in back again.
  EXPECT_EQ(sDDReadPixel(back, 0, 0), 0xFF0000FFu);
  // Only the head of the chain can be flipped.
  EXPECT_EQ(back->Flip(nullptr, 0), DDERR_NOTFLIPPABLE);
  back->Release();
  primary->Release();
}

TEST_F(SurfaceTest, SurfacesAreLostAtTheChosenPresentAndRestored)
{
  sDDSurfaceDesc d = {};
  d.flags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
  d.caps = 0x6218;
  d.backBufferCount = 1;
  sDDSurfaceDefaults mode = Mode(4, 4);
  sDDSurface* primary = nullptr;
  ASSERT_EQ(sDDCreateSurface(&d, &mode, &primary), DD_OK);
  sDDSurface* tex = sMakeSurface(4, 4, DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, sD3DFormatARGB8888());
  // The twin differs from tex only in its memory, and system memory is not lost.
  sDDSurface* twin = sMakeSurface(4, 4, DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY, sD3DFormatARGB8888());
  // The count starts here: the first flip succeeds, and the second loses the surfaces and reports
  // it itself.
  sDDTestLoseAtPresent(2);
  EXPECT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
  EXPECT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DDERR_SURFACELOST);
  EXPECT_EQ(tex->IsLost(), DDERR_SURFACELOST);
  EXPECT_EQ(twin->IsLost(), DD_OK);
  sDDSurfaceDesc ld;
  EXPECT_EQ(tex->Lock(nullptr, &ld, 0, nullptr), DDERR_SURFACELOST);
  // The loss lasts until the surfaces are restored; it is not reported just once.
  EXPECT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DDERR_SURFACELOST);
  sDDRestoreAllSurfaces();
  EXPECT_EQ(tex->IsLost(), DD_OK);
  EXPECT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
  tex->Release();
  twin->Release();
  primary->Release();
}

TEST_F(SurfaceTest, AttachedZIsFoundAndHeld)
{
  sDDSurface* s = sMakeSurface(8, 8, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, sD3DFormatARGB8888());
  sDDSurface* z = sMakeSurface(8, 8, DDSCAPS_ZBUFFER, sD3DFormatZ32());
  sDDSurface* small = sMakeSurface(4, 4, DDSCAPS_ZBUFFER, sD3DFormatZ32());
  // A 4 x 4 Z buffer is too small for an 8 x 8 surface.
  EXPECT_EQ(s->AddAttachedSurface(small), DDERR_CANNOTATTACHSURFACE);
  EXPECT_EQ(s->AddAttachedSurface(z), DD_OK);
  EXPECT_EQ(s->AddAttachedSurface(z), DDERR_SURFACEALREADYATTACHED);
  // Release returns the references that remain: the test's own is gone, and the one taken by
  // attaching is left.
  EXPECT_EQ(z->Release(), 1u);                                 // the surface keeps it
  sDDSurface* found = nullptr;
  ASSERT_EQ(s->GetAttachedSurface(DDSCAPS_ZBUFFER, &found), DD_OK);
  EXPECT_EQ(found, z);
  // This returns the reference that GetAttachedSurface added. The test has none of its own on z
  // after that, so z is not released again below.
  found->Release();
  s->Release();
  small->Release();
}

} // namespace
