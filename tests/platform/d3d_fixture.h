// A small 3D card set-up for the device tests: a render target of a chosen
// format with a Z buffer, a device on it, and helpers for vertices.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/device/d3d.h"
#include "platform/device/testcard.h"
#include "platform/device/raster/raster.h"

// With levels 0 the mip count flag is left out, so a surface with the mipmap caps gets a full
// chain down to 1 x 1. A failed creation is only reported; the function still returns what s
// holds. The caller owns the surface and must release it.
inline sDDSurface* sMakeSurface(uint32_t w, uint32_t h, uint32_t caps, const sDDPixelFormat& f, uint32_t levels = 0)
{
  sDDSurfaceDesc d = {};
  d.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT | (levels ? uint32_t(DDSD_MIPMAPCOUNT) : 0u);
  d.width = w;
  d.height = h;
  d.caps = caps;
  d.pixelFormat = f;
  d.mipMapCount = levels;
  sDDSurface* s = nullptr;
  EXPECT_EQ(sDDCreateSurface(&d, nullptr, &s), DD_OK);
  return s;
}

// The default depth 0.5 passes against the cleared 0, and rhw 1 means no perspective. One u and
// one v fill both coordinate sets; a test that needs them apart changes u1 afterwards.
inline sD3DTLVertex sV(float x, float y, uint32_t c = 0xFFFFFFFF, float z = 0.5f, float rhw = 1.0f, float u = 0,
                       float v = 0)
{
  sD3DTLVertex o = {};
  o.x = x;
  o.y = y;
  o.z = z;
  o.rhw = rhw;
  o.diffuse = c;
  o.u0 = o.u1 = u;
  o.v0 = o.v1 = v;
  return o;
}

class sDeviceTest : public ::testing::Test {
public:
  sD3D* d3d = nullptr;
  sDDSurface* target = nullptr;
  sDDSurface* z = nullptr;
  sD3DDevice* dev = nullptr;
  uint32_t W = 16, H = 16;

  // The configuration is reset before the card is made, so that creation sees the defaults. The
  // recorder and the forced general path outlive a test, so both are switched off here.
  void SetUp() override
  {
    sD3DTestReset();
    sD3DRecord(false);
    sRasterForceGeneral(false);
    Make(16, 16, sD3DFormatARGB8888());
  }
  void TearDown() override
  {
    Free();
    sD3DTestReset();
  }
  // Releases the device before the surfaces it draws to, and the object last. The pointers are
  // cleared, so Make, a test and TearDown may each call it in turn without a second release.
  void Free()
  {
    if (dev)
      dev->Release();
    if (z)
      z->Release();
    if (target)
      target->Release();
    if (d3d)
      d3d->Release();
    dev = nullptr;
    z = target = nullptr;
    d3d = nullptr;
  }
  void Make(uint32_t w, uint32_t h, const sDDPixelFormat& f)
  {
    Free();
    W = w;
    H = h;
    d3d = sD3D::Create(0);
    target = sMakeSurface(w, h, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, f);
    z = sMakeSurface(w, h, DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY, sD3DFormatZ32());
    ASSERT_EQ(target->AddAttachedSurface(z), DD_OK);
    ASSERT_EQ(d3d->CreateDevice(SD3D_HAL_DEVICE_GUID, target, &dev), D3D_OK);
    // The engine's usual frame: no culling, depth reversed, untextured.
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Larger depth is nearer, so the clear below sets 0, the farthest value, and anything in front
    // of it passes.
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATEREQUAL);
    dev->SetRenderState(D3DRS_LIGHTING, 0);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 0.0f, 0);
  }
  void Tri(const sD3DTLVertex& a, const sD3DTLVertex& b, const sD3DTLVertex& c)
  {
    sD3DTLVertex v[3] = {a, b, c};
    dev->BeginScene();
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX2, v, 3, 0), D3D_OK);
    dev->EndScene();
  }
  // A quad over x0..x1, y0..y1 with uv 0..u1, 0..v1 (strip order).
  void Quad(float x0, float y0, float x1, float y1, uint32_t c = 0xFFFFFFFF, float z0 = 0.5f, float u1 = 1,
            float v1 = 1)
  {
    sD3DTLVertex v[4] = {sV(x0, y0, c, z0, 1, 0, 0), sV(x1, y0, c, z0, 1, u1, 0), sV(x0, y1, c, z0, 1, 0, v1),
                         sV(x1, y1, c, z0, 1, u1, v1)};
    dev->BeginScene();
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_TLVERTEX2, v, 4, 0), D3D_OK);
    dev->EndScene();
  }
  uint32_t Px(uint32_t x, uint32_t y) const { return sDDReadPixel(target, x, y); }
  float Depth(uint32_t x, uint32_t y) const { return sD3DBitsFloat(sDDReadPixel(z, x, y)); }
  uint32_t Count(uint32_t color) const
  {
    uint32_t n = 0;
    for (uint32_t p : sDDReadBack(target))
      n += p == color;
    return n;
  }
  // A texture (video memory, one level or a full chain) filled per level by fn(level, x, y).
  template <typename F>
  sDDSurface* Texture(uint32_t w, uint32_t h, bool mips, F fn, const sDDPixelFormat& f = sD3DFormatARGB8888())
  {
    sDDSurface* t = sMakeSurface(w, h, DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY | (mips ? DDSCAPS_MIPMAP | DDSCAPS_COMPLEX : 0), f);
    sDDSurface* level = t;
    // The loop releases each level it leaves, the top one included; this extra reference keeps t
    // alive for the caller. next stays null past the last level, which ends the loop.
    level->AddRef();
    for (uint32_t l = 0; level; l++) {
      sDDSurfaceDesc d;
      EXPECT_EQ(level->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
      for (uint32_t y = 0; y < d.height; y++)
        for (uint32_t x = 0; x < d.width; x++) {
          uint32_t v = fn(l, x, y);
          // Copies the low bytes of v, two for a 16-bit format, so fn must return texels already
          // packed in format f.
          memcpy(static_cast<uint8_t*>(d.surface) + y * d.pitch + x * (f.bitCount / 8), &v, f.bitCount / 8);
        }
      level->Unlock(nullptr);
      sDDSurface* next = nullptr;
      level->GetAttachedSurface(DDSCAPS_MIPMAP, &next);
      level->Release();
      level = next;
    }
    return t;
  }
  // Colour and alpha are both texture times diffuse, so white vertices show the texels unchanged.
  // The mip filter and address modes stay as they were. The tests unbind the texture before they
  // release it.
  void UseTexture(sDDSurface* t, bool linear = false)
  {
    dev->SetTexture(0, t);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(0, D3DTSS_MAGFILTER, linear ? D3DTFG_LINEAR : D3DTFG_POINT);
    dev->SetTextureStageState(0, D3DTSS_MINFILTER, linear ? D3DTFN_LINEAR : D3DTFN_POINT);
  }
};
