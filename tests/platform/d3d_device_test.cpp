// The Direct3D object and device: enumeration, caps, formats, failures,
// states, the recorder, scenes and Load.
#include <cstring>

#include "tests/platform/d3d_fixture.h"

namespace {

// Passed as the ctx pointer to both callbacks below. The count and the list only grow, so a test
// that enumerates twice with one object must clear the list in between.
struct Found {
  int devices = 0;
  bool hardware = false;
  std::vector<sDDPixelFormat> formats;
};

int32_t OnDevice(const char*, const char*, const sD3DDeviceDesc* d, void* ctx)
{
  Found* f = static_cast<Found*>(ctx);
  f->devices++;
  f->hardware = (d->devCaps & D3DDEVCAPS_HWRASTERIZATION) != 0;
  return D3DENUMRET_OK;
}

int32_t OnFormat(sDDPixelFormat* p, void* ctx)
{
  static_cast<Found*>(ctx)->formats.push_back(*p);
  return D3DENUMRET_OK;
}

class DeviceTest : public sDeviceTest {};

TEST_F(DeviceTest, DefaultCardOffersOneHardwareDeviceFourTextureFormatsAndZ32)
{
  Found f;
  d3d->EnumDevices(OnDevice, &f);
  EXPECT_EQ(f.devices, 1);
  EXPECT_TRUE(f.hardware);
  d3d->EnumZBufferFormats(SD3D_HAL_DEVICE_GUID, OnFormat, &f);
  ASSERT_EQ(f.formats.size(), 1u);
  EXPECT_EQ(f.formats[0].flags, uint32_t(DDPF_ZBUFFER));
  EXPECT_EQ(f.formats[0].bitCount, 32u);
  f.formats.clear();
  dev->EnumTextureFormats(OnFormat, &f);
  ASSERT_EQ(f.formats.size(), 4u);
  // The order matters as well as the set: five bits of red at the top (565), then one, four and
  // eight bits of alpha (1555, 4444, 8888).
  EXPECT_EQ(f.formats[0].rMask, 0xF800u);
  EXPECT_EQ(f.formats[1].aMask, 0x8000u);
  EXPECT_EQ(f.formats[2].aMask, 0xF000u);
  EXPECT_EQ(f.formats[3].aMask, 0xFF000000u);
  sD3DDeviceDesc caps;
  ASSERT_EQ(dev->GetCaps(&caps), D3D_OK);
  EXPECT_FALSE(caps.triCaps.textureCaps & D3DPTEXTURECAPS_SQUAREONLY);
  EXPECT_TRUE(caps.triCaps.textureCaps & D3DPTEXTURECAPS_TRANSPARENCY);
  EXPECT_TRUE(caps.triCaps.alphaCmpCaps & D3DPCMPCAPS_GREATER);
  EXPECT_EQ(caps.maxTextureWidth, 2048u);
  EXPECT_TRUE(sGuidEqual(caps.deviceGuid, SD3D_HAL_DEVICE_GUID));
}

TEST_F(DeviceTest, TestsCanChangeTheCard)
{
  // SetUp has already built a card from the default settings. It is released so that the object
  // created below starts from the changed ones; TearDown resets them afterwards.
  Free();
  sD3DTestConfig& c = sD3DTest();
  c.hardwareDevice[0] = false;
  c.textureFormats = {sD3DFormatARGB4444()};
  c.offerZFormat = false;
  c.squareOnly = true;
  c.colorKeyCap = false;
  c.alphaGreaterCap = false;
  sD3D* o = sD3D::Create(0);
  Found f;
  o->EnumDevices(OnDevice, &f);
  EXPECT_FALSE(f.hardware);
  o->EnumZBufferFormats(SD3D_HAL_DEVICE_GUID, OnFormat, &f);
  EXPECT_TRUE(f.formats.empty());
  EXPECT_EQ(sD3D::Create(1), nullptr);              // one adapter
  sDDSurface* t = sMakeSurface(8, 8, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, sD3DFormatARGB8888());
  sD3DDevice* d = nullptr;
  ASSERT_EQ(o->CreateDevice(SD3D_HAL_DEVICE_GUID, t, &d), D3D_OK);
  sD3DDeviceDesc caps;
  d->GetCaps(&caps);
  EXPECT_TRUE(caps.triCaps.textureCaps & D3DPTEXTURECAPS_SQUAREONLY);
  EXPECT_FALSE(caps.triCaps.textureCaps & D3DPTEXTURECAPS_TRANSPARENCY);
  EXPECT_FALSE(caps.triCaps.alphaCmpCaps & D3DPCMPCAPS_GREATER);
  d->EnumTextureFormats(OnFormat, &f);
  ASSERT_EQ(f.formats.size(), 1u);
  d->Release();
  // c refers to the live configuration, so the change reaches the existing object o. d still holds
  // the pointer just released, so the null check shows that a failing call overwrites its output.
  c.failCreateDevice = true;
  EXPECT_LT(o->CreateDevice(SD3D_HAL_DEVICE_GUID, t, &d), 0);
  EXPECT_EQ(d, nullptr);
  t->Release();
  o->Release();
}

TEST_F(DeviceTest, BeginSceneCanBeMadeToFail)
{
  // The number of BeginScene calls to refuse: two fail, the third opens the scene and the fourth
  // is refused because a scene is already open.
  sD3DTest().failBeginScene = 2;
  EXPECT_LT(dev->BeginScene(), 0);
  EXPECT_LT(dev->BeginScene(), 0);
  EXPECT_EQ(dev->BeginScene(), D3D_OK);
  EXPECT_EQ(dev->BeginScene(), D3DERR_SCENE_IN_SCENE);
  EXPECT_EQ(dev->EndScene(), D3D_OK);
  EXPECT_EQ(dev->EndScene(), D3DERR_SCENE_NOT_IN_SCENE);
  sD3DTLVertex v[3] = {sV(0, 0), sV(8, 0), sV(0, 8)};
  EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX2, v, 3, 0), D3DERR_SCENE_NOT_IN_SCENE);
}

TEST_F(DeviceTest, InitialStatesAreDirect3DDefaultsAndPersist)
{
  // Make would overwrite the culling, depth function, lighting and stage 0 defaults that are
  // checked here, so the device is built by hand. It goes into the fixture's members, so TearDown
  // still releases it. The target has no Z buffer, and ZENABLE is expected to be 0.
  Free();
  d3d = sD3D::Create(0);
  target = sMakeSurface(8, 8, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, sD3DFormatARGB8888());
  ASSERT_EQ(d3d->CreateDevice(SD3D_HAL_DEVICE_GUID, target, &dev), D3D_OK);
  struct Case {
    uint32_t state, value;
  } cases[] = {{D3DRS_ZENABLE, 0},           {D3DRS_ZWRITEENABLE, 1},        {D3DRS_CULLMODE, D3DCULL_CCW},
               {D3DRS_ZFUNC, D3DCMP_LESSEQUAL}, {D3DRS_SHADEMODE, D3DSHADE_GOURAUD}, {D3DRS_SRCBLEND, D3DBLEND_ONE},
               {D3DRS_DESTBLEND, D3DBLEND_ZERO}, {D3DRS_CLIPPING, 1},           {D3DRS_LIGHTING, 1},
               {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS}, {D3DRS_FOGEND, sD3DFloatBits(1.0f)}};
  for (const Case& c : cases) {
    // None of the expected values is 0xDEAD, so a read that leaves v unwritten fails the check.
    uint32_t v = 0xDEAD;
    dev->GetRenderState(c.state, &v);
    EXPECT_EQ(v, c.value) << c.state;
  }
  uint32_t v;
  dev->GetTextureStageState(0, D3DTSS_COLOROP, &v);
  EXPECT_EQ(v, uint32_t(D3DTOP_MODULATE));
  dev->GetTextureStageState(1, D3DTSS_COLOROP, &v);
  EXPECT_EQ(v, uint32_t(D3DTOP_DISABLE));
  dev->GetTextureStageState(1, D3DTSS_TEXCOORDINDEX, &v);
  EXPECT_EQ(v, 1u);
  dev->SetRenderState(D3DRS_ZBIAS, 5);
  dev->BeginScene();
  dev->EndScene();
  dev->GetRenderState(D3DRS_ZBIAS, &v);
  EXPECT_EQ(v, 5u);
}

TEST_F(DeviceTest, RecorderKeepsCallsInOrder)
{
  // Recording starts after SetUp has made its own state calls, so the list holds just the five
  // calls below.
  sD3DRecord(true);
  dev->SetRenderState(D3DRS_ZBIAS, 3);
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
  dev->BeginScene();
  sD3DTLVertex v[3] = {sV(0, 0), sV(8, 0), sV(0, 8)};
  uint16_t idx[3] = {2, 1, 0};
  dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX2, v, 3, idx, 3, 0);
  dev->EndScene();
  const std::vector<sD3DCall>& calls = sD3DRecorded();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].kind, D3DCALL_RENDERSTATE);
  EXPECT_EQ(calls[0].a, uint32_t(D3DRS_ZBIAS));
  EXPECT_EQ(calls[0].b, 3u);
  EXPECT_EQ(calls[1].kind, D3DCALL_STAGESTATE);
  EXPECT_EQ(calls[1].stage, 1u);
  EXPECT_EQ(calls[2].kind, D3DCALL_BEGINSCENE);
  EXPECT_EQ(calls[3].kind, D3DCALL_DRAWINDEXED);
  EXPECT_EQ(calls[3].indices, std::vector<uint16_t>({2, 1, 0}));
  EXPECT_EQ(calls[3].vertices.size(), 3u);
  EXPECT_EQ(calls[4].kind, D3DCALL_ENDSCENE);
  sD3DRecord(false);
  EXPECT_TRUE(sD3DRecorded().empty());
}

TEST_F(DeviceTest, LoadCopiesTheWholeChainAndTheKey)
{
  // No level count is given, so the chain runs 8, 4, 2, 1: four levels, the last reached by three
  // NextLevel calls.
  sDDSurface* twin = sMakeSurface(8, 8, DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX,
                                  sD3DFormatARGB1555());
  sDDSurface* video = sMakeSurface(8, 8, DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX,
                                   sD3DFormatARGB1555());
  // In ARGB1555 this is opaque full blue. Adding 0x20 per level raises green by one step, 0x801F,
  // 0x803F, 0x805F, 0x807F, so a level copied to the wrong place would differ.
  uint16_t value = 0x801F;
  for (sDDSurface* l = twin; l; l = l->NextLevel()) {
    sDDSurfaceDesc d;
    l->Lock(nullptr, &d, 0, nullptr);
    for (uint32_t y = 0; y < d.height; y++)
      for (uint32_t x = 0; x < d.width; x++)
        memcpy(static_cast<uint8_t*>(d.surface) + y * d.pitch + x * 2, &value, 2);
    l->Unlock(nullptr);
    value = uint16_t(value + 0x20);
  }
  sDDColorKey key = {0x7C1F, 0x7C1F};
  twin->SetColorKey(DDCKEY_SRCBLT, &key);
  ASSERT_EQ(dev->Load(video, nullptr, twin, nullptr, 0), D3D_OK);
  EXPECT_EQ(sDDReadBack(video), sDDReadBack(twin));
  EXPECT_EQ(sDDReadBack(video->NextLevel()->NextLevel()->NextLevel()), sDDReadBack(twin->NextLevel()->NextLevel()->NextLevel()));
  sDDColorKey got;
  ASSERT_EQ(video->GetColorKey(DDCKEY_SRCBLT, &got), DD_OK);
  EXPECT_EQ(got.low, 0x7C1Fu);
  // RGB565 also has 16 bits a texel, so the texel size agrees and the error must come from the
  // format itself.
  sDDSurface* other = sMakeSurface(8, 8, DDSCAPS_TEXTURE, sD3DFormatRGB565());
  EXPECT_EQ(dev->Load(other, nullptr, twin, nullptr, 0), DDERR_INVALIDPIXELFORMAT);
  sDDTestLoseSurfaces();
  EXPECT_EQ(dev->Load(video, nullptr, twin, nullptr, 0), DDERR_SURFACELOST);
  video->Restore();
  EXPECT_EQ(dev->Load(video, nullptr, twin, nullptr, 0), D3D_OK);
  for (sDDSurface* s : {twin, video, other})
    s->Release();
  sDDRestoreAllSurfaces();
}

TEST_F(DeviceTest, ClearFillsTheViewportOnlyAndLockSeesDraws)
{
  sD3DViewport vp = {2, 2, 4, 4, 0, 1};
  dev->SetViewport(&vp);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF445566, 0.25f, 0);
  EXPECT_EQ(Px(2, 2), 0xFF445566u);
  EXPECT_EQ(Px(1, 1), 0xFF000000u);
  EXPECT_EQ(Depth(3, 3), 0.25f);
  EXPECT_EQ(Depth(7, 7), 0.0f);
  // 10 + 10 reaches past the 16-pixel target, so it is refused. Pixel (3, 3), checked below, lies
  // in the earlier viewport and would be clipped if this one had been taken.
  sD3DViewport bad = {10, 10, 10, 10, 0, 1};
  EXPECT_LT(dev->SetViewport(&bad), 0);
  Quad(0, 0, 16, 16, 0xFF0000FF, 0.5f);
  sDDSurfaceDesc d;
  ASSERT_EQ(target->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
  // pitch counts bytes and the pointer steps in 32-bit pixels, hence the division: a pitch of 64
  // gives 3 * 64 / 4 + 3 = 51.
  EXPECT_EQ(static_cast<uint32_t*>(d.surface)[3 * d.pitch / 4 + 3], 0xFF0000FFu);
  target->Unlock(nullptr);
}

} // namespace
