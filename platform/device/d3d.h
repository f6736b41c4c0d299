// platform/device/d3d.h - the Direct3D 7 object and device.
//
// Stands in for IDirect3D7 and IDirect3DDevice7 of a 2000-era card that draws
// pre-transformed vertices only. Backed by our own software rasteriser
// (platform/device/raster/raster.h), deterministic to the bit: the same calls give the same
// bytes whatever the thread count. State and value numbers are Direct3D 7's,
// so the engine's tables and logs read as they do on the card. Results are
// negative on failure.
//
// The card by default: one adapter with one hardware-rasterising device;
// texture formats RGB565, ARGB1555, ARGB4444, ARGB8888 (in that order); one
// 32-bit Z-only format; no square-only textures; colour-key transparency;
// alpha compare GREATER; texture sides powers of two up to 2048.
// platform/testcard.h lets tests change all of it.
#pragma once

#include <cstdint>

#include "platform/display/ddsurface.h"

enum : int32_t {
  D3D_OK = 0,
  D3DERR_INVALIDCALL = int32_t(0x80070057),
  D3DERR_SCENE_IN_SCENE = int32_t(0x887602EE),
  D3DERR_SCENE_NOT_IN_SCENE = int32_t(0x887602EF),
  D3DERR_SCENE_BEGIN_FAILED = int32_t(0x887602F0),
  D3DERR_SCENE_END_FAILED = int32_t(0x887602F1),
  D3DERR_INVALIDPRIMITIVETYPE = int32_t(0x887602C6),
  D3DERR_INVALIDVERTEXTYPE = int32_t(0x887602C7),
  D3DERR_INITFAILED = int32_t(0x887602C2),
};

enum { D3DENUMRET_CANCEL = 0, D3DENUMRET_OK = 1 };

// --- Caps (D3DDEVICEDESC7) ----------------------------------------------------

enum : uint32_t {
  D3DDEVCAPS_FLOATTLVERTEX = 0x1,
  D3DDEVCAPS_TLVERTEXSYSTEMMEMORY = 0x40,
  D3DDEVCAPS_TEXTUREVIDEOMEMORY = 0x200,
  D3DDEVCAPS_DRAWPRIMTLVERTEX = 0x400,
  D3DDEVCAPS_CANRENDERAFTERFLIP = 0x800,
  D3DDEVCAPS_HWRASTERIZATION = 0x80000,

  D3DPMISCCAPS_MASKZ = 0x2,
  D3DPMISCCAPS_CULLNONE = 0x10,
  D3DPMISCCAPS_CULLCCW = 0x40,

  D3DPRASTERCAPS_DITHER = 0x1,
  D3DPRASTERCAPS_ZTEST = 0x10,
  D3DPRASTERCAPS_FOGTABLE = 0x100,
  D3DPRASTERCAPS_MIPMAPLODBIAS = 0x2000,
  D3DPRASTERCAPS_ZBIAS = 0x4000,

  D3DPCMPCAPS_GREATER = 0x10,
  D3DPCMPCAPS_GREATEREQUAL = 0x40,
  D3DPCMPCAPS_ALWAYS = 0x80,

  D3DPBLENDCAPS_ZERO = 0x1,
  D3DPBLENDCAPS_ONE = 0x2,
  D3DPBLENDCAPS_SRCALPHA = 0x10,
  D3DPBLENDCAPS_INVSRCALPHA = 0x20,

  D3DPSHADECAPS_COLORFLATRGB = 0x8,
  D3DPSHADECAPS_COLORGOURAUDRGB = 0x200,
  D3DPSHADECAPS_ALPHAFLATBLEND = 0x1000,
  D3DPSHADECAPS_ALPHAGOURAUDBLEND = 0x4000,
  D3DPSHADECAPS_FOGFLAT = 0x40000,
  D3DPSHADECAPS_FOGGOURAUD = 0x80000,

  D3DPTEXTURECAPS_PERSPECTIVE = 0x1,
  D3DPTEXTURECAPS_POW2 = 0x2,
  D3DPTEXTURECAPS_ALPHA = 0x4,
  D3DPTEXTURECAPS_TRANSPARENCY = 0x8,
  D3DPTEXTURECAPS_SQUAREONLY = 0x20,

  D3DPTFILTERCAPS_MINFPOINT = 0x100,
  D3DPTFILTERCAPS_MINFLINEAR = 0x200,
  D3DPTFILTERCAPS_MIPFPOINT = 0x10000,
  D3DPTFILTERCAPS_MIPFLINEAR = 0x20000,
  D3DPTFILTERCAPS_MAGFPOINT = 0x1000000,
  D3DPTFILTERCAPS_MAGFLINEAR = 0x2000000,

  D3DPTADDRESSCAPS_WRAP = 0x1,
  D3DPTADDRESSCAPS_MIRROR = 0x2,
  D3DPTADDRESSCAPS_CLAMP = 0x4,
  D3DPTADDRESSCAPS_INDEPENDENTUV = 0x10,

  D3DTEXOPCAPS_DISABLE = 0x1,
  D3DTEXOPCAPS_SELECTARG1 = 0x2,
  D3DTEXOPCAPS_SELECTARG2 = 0x4,
  D3DTEXOPCAPS_MODULATE = 0x8,
  D3DTEXOPCAPS_MODULATE2X = 0x10,
  D3DTEXOPCAPS_ADD = 0x40,
};

struct sD3DPrimCaps {           // D3DPRIMCAPS
  uint32_t miscCaps, rasterCaps, zCmpCaps, srcBlendCaps, destBlendCaps, alphaCmpCaps;
  uint32_t shadeCaps, textureCaps, textureFilterCaps, textureBlendCaps, textureAddressCaps;
  uint32_t stippleWidth, stippleHeight;
};

struct sD3DDeviceDesc {         // D3DDEVICEDESC7
  uint32_t devCaps;
  sD3DPrimCaps lineCaps, triCaps;
  uint32_t renderBitDepth, zBufferBitDepth;
  uint32_t minTextureWidth, minTextureHeight, maxTextureWidth, maxTextureHeight;
  uint32_t maxTextureRepeat, maxTextureAspectRatio, maxAnisotropy;
  float guardBandLeft, guardBandTop, guardBandRight, guardBandBottom;
  float extentsAdjust;
  uint32_t stencilCaps, fvfCaps, textureOpCaps;
  uint16_t maxTextureBlendStages, maxSimultaneousTextures;
  uint32_t maxActiveLights;
  float maxVertexW;
  sGuid deviceGuid;
  uint16_t maxUserClipPlanes, maxVertexBlendMatrices;
  uint32_t vertexProcessingCaps;
};

// --- Vertices, primitives, viewport --------------------------------------------

enum : uint32_t {
  D3DFVF_XYZRHW = 0x4,
  D3DFVF_DIFFUSE = 0x40,
  D3DFVF_SPECULAR = 0x80,
  D3DFVF_TEX2 = 0x200,
  D3DFVF_TLVERTEX2 = 0x2C4,     // the one format the device draws
};

// A vertex of format 0x2C4, 40 bytes. Colours are 0xAARRGGBB.
struct sD3DTLVertex {
  float x, y, z, rhw;
  uint32_t diffuse, specular;
  float u0, v0, u1, v1;
};

enum : uint32_t {               // D3DPRIMITIVETYPE
  D3DPT_POINTLIST = 1,
  D3DPT_LINELIST = 2,
  D3DPT_LINESTRIP = 3,
  D3DPT_TRIANGLELIST = 4,
  D3DPT_TRIANGLESTRIP = 5,
  D3DPT_TRIANGLEFAN = 6,
};

enum { D3D_MAX_VERTICES = 32768 };   // the most vertices one draw may name

struct sD3DViewport {           // D3DVIEWPORT7
  uint32_t x, y, width, height;
  float minZ, maxZ;
};

enum : uint32_t {               // Clear flags
  D3DCLEAR_TARGET = 0x1,
  D3DCLEAR_ZBUFFER = 0x2,
  D3DCLEAR_STENCIL = 0x4,
};

struct sD3DRect {               // D3DRECT: x2, y2 exclusive
  int32_t x1, y1, x2, y2;
};

enum : uint32_t {               // D3DTRANSFORMSTATETYPE
  D3DTRANSFORMSTATE_WORLD = 1,
  D3DTRANSFORMSTATE_VIEW = 2,
  D3DTRANSFORMSTATE_PROJECTION = 3,
};

// --- Render states (D3DRENDERSTATETYPE) ----------------------------------------

enum : uint32_t {
  D3DRS_TEXTUREPERSPECTIVE = 4,
  D3DRS_ZENABLE = 7,
  D3DRS_FILLMODE = 8,
  D3DRS_SHADEMODE = 9,
  D3DRS_ZWRITEENABLE = 14,
  D3DRS_ALPHATESTENABLE = 15,
  D3DRS_LASTPIXEL = 16,
  D3DRS_SRCBLEND = 19,
  D3DRS_DESTBLEND = 20,
  D3DRS_CULLMODE = 22,
  D3DRS_ZFUNC = 23,
  D3DRS_ALPHAREF = 24,
  D3DRS_ALPHAFUNC = 25,
  D3DRS_DITHERENABLE = 26,
  D3DRS_ALPHABLENDENABLE = 27,
  D3DRS_FOGENABLE = 28,
  D3DRS_SPECULARENABLE = 29,
  D3DRS_FOGCOLOR = 34,
  D3DRS_FOGTABLEMODE = 35,
  D3DRS_FOGSTART = 36,
  D3DRS_FOGEND = 37,
  D3DRS_FOGDENSITY = 38,
  D3DRS_COLORKEYENABLE = 41,
  D3DRS_ZBIAS = 47,
  D3DRS_TEXTUREFACTOR = 60,
  D3DRS_WRAP0 = 128,
  D3DRS_WRAP1 = 129,
  D3DRS_CLIPPING = 136,
  D3DRS_LIGHTING = 137,
  D3DRS_EXTENTS = 138,
  D3DRS_AMBIENT = 139,
  D3D_RENDERSTATE_COUNT = 160,
};

enum : uint32_t {
  D3DZB_FALSE = 0, D3DZB_TRUE = 1,
  D3DSHADE_FLAT = 1, D3DSHADE_GOURAUD = 2,
  D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3,
  D3DCMP_NEVER = 1, D3DCMP_LESS = 2, D3DCMP_EQUAL = 3, D3DCMP_LESSEQUAL = 4,
  D3DCMP_GREATER = 5, D3DCMP_NOTEQUAL = 6, D3DCMP_GREATEREQUAL = 7, D3DCMP_ALWAYS = 8,
  D3DBLEND_ZERO = 1, D3DBLEND_ONE = 2, D3DBLEND_SRCALPHA = 5, D3DBLEND_INVSRCALPHA = 6,
  D3DFOG_NONE = 0, D3DFOG_LINEAR = 3,
  D3DWRAP_U = 1, D3DWRAP_V = 2,
};

// --- Texture-stage states (D3DTEXTURESTAGESTATETYPE) ---------------------------

enum : uint32_t {
  D3DTSS_COLOROP = 1,
  D3DTSS_COLORARG1 = 2,
  D3DTSS_COLORARG2 = 3,
  D3DTSS_ALPHAOP = 4,
  D3DTSS_ALPHAARG1 = 5,
  D3DTSS_ALPHAARG2 = 6,
  D3DTSS_TEXCOORDINDEX = 11,
  D3DTSS_ADDRESS = 12,
  D3DTSS_ADDRESSU = 13,
  D3DTSS_ADDRESSV = 14,
  D3DTSS_BORDERCOLOR = 15,
  D3DTSS_MAGFILTER = 16,
  D3DTSS_MINFILTER = 17,
  D3DTSS_MIPFILTER = 18,
  D3DTSS_MIPMAPLODBIAS = 19,
  D3DTSS_MAXMIPLEVEL = 20,
  D3D_STAGESTATE_COUNT = 25,
  D3D_MAX_STAGES = 8,           // stages that hold states; stages 0-2 are drawn
};

enum : uint32_t {
  D3DTOP_DISABLE = 1, D3DTOP_SELECTARG1 = 2, D3DTOP_SELECTARG2 = 3, D3DTOP_MODULATE = 4,
  D3DTOP_ADD = 7,
  D3DTA_DIFFUSE = 0, D3DTA_CURRENT = 1, D3DTA_TEXTURE = 2, D3DTA_TFACTOR = 3,
  D3DTA_SELECTMASK = 0xF, D3DTA_COMPLEMENT = 0x10,
  D3DTADDRESS_WRAP = 1, D3DTADDRESS_MIRROR = 2, D3DTADDRESS_CLAMP = 3,
  D3DTFG_POINT = 1, D3DTFG_LINEAR = 2,       // MAGFILTER
  D3DTFN_POINT = 1, D3DTFN_LINEAR = 2,       // MINFILTER
  D3DTFP_NONE = 1, D3DTFP_POINT = 2, D3DTFP_LINEAR = 3,   // MIPFILTER
};

// Float states (FOGSTART, FOGEND, MIPMAPLODBIAS) travel as their bits.
inline uint32_t sD3DFloatBits(float f)
{
  union { float f; uint32_t u; } v;
  v.f = f;
  return v.u;
}
inline float sD3DBitsFloat(uint32_t u)
{
  union { float f; uint32_t u; } v;
  v.u = u;
  return v.f;
}

// --- The device ----------------------------------------------------------------

typedef int32_t (*sD3DEnumTextureFormatsCallback)(sDDPixelFormat* format, void* context);

struct sD3DDeviceState;        // platform/device/d3d.cpp

class sD3DDevice {
public:
  uint32_t AddRef();
  uint32_t Release();

  int32_t GetCaps(sD3DDeviceDesc* desc) const;
  int32_t EnumTextureFormats(sD3DEnumTextureFormatsCallback callback, void* context) const;

  int32_t BeginScene();
  int32_t EndScene();

  // Clear: count 0 = the whole viewport; else the rectangles cut to it.
  int32_t Clear(uint32_t count, const sD3DRect* rects, uint32_t flags, uint32_t color, float z, uint32_t stencil);

  // The target's attached Z buffer becomes the device's depth buffer.
  int32_t SetRenderTarget(sDDSurface* target, uint32_t flags);
  int32_t GetRenderTarget(sDDSurface** target) const;
  int32_t SetViewport(const sD3DViewport* viewport);
  int32_t GetViewport(sD3DViewport* viewport) const;
  int32_t SetTransform(uint32_t type, const float* matrix);   // accepted, no effect

  int32_t SetRenderState(uint32_t state, uint32_t value);
  int32_t GetRenderState(uint32_t state, uint32_t* value) const;
  int32_t SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value);
  int32_t GetTextureStageState(uint32_t stage, uint32_t type, uint32_t* value) const;
  int32_t SetTexture(uint32_t stage, sDDSurface* texture);    // holds a reference
  int32_t GetTexture(uint32_t stage, sDDSurface** texture) const;

  // Pre-transformed vertices of format 0x2C4. DrawIndexedPrimitive touches
  // only the vertices its indices name; an index at or above vertexCount
  // skips its primitive.
  int32_t DrawPrimitive(uint32_t type, uint32_t fvf, const void* vertices, uint32_t vertexCount, uint32_t flags);
  int32_t DrawIndexedPrimitive(uint32_t type, uint32_t fvf, const void* vertices, uint32_t vertexCount,
                               const uint16_t* indices, uint32_t indexCount, uint32_t flags);

  // Copies a system-memory twin's whole mip chain and its colour key into
  // the texture (point and rectangle must be null: whole surfaces).
  int32_t Load(sDDSurface* dst, const void* dstPoint, sDDSurface* src, const sDDRect* srcRect, uint32_t flags);

private:
  friend class sD3D;
  sD3DDevice() = default;
  ~sD3DDevice();
  sD3DDeviceState* s = nullptr;
  uint32_t refCount = 1;
};

// --- The object ----------------------------------------------------------------

typedef int32_t (*sD3DEnumDevicesCallback)(const char* description, const char* name,
                                           const sD3DDeviceDesc* desc, void* context);
typedef int32_t (*sD3DEnumZBufferFormatsCallback)(sDDPixelFormat* format, void* context);

class sD3D {
public:
  // The Direct3D object of adapter `adapter` (0 = the first; see testcard.h).
  static sD3D* Create(uint32_t adapter);
  uint32_t AddRef();
  uint32_t Release();

  int32_t EnumDevices(sD3DEnumDevicesCallback callback, void* context) const;
  int32_t EnumZBufferFormats(const sGuid& device, sD3DEnumZBufferFormatsCallback callback, void* context) const;
  int32_t CreateDevice(const sGuid& device, sDDSurface* target, sD3DDevice** out);

private:
  sD3D() = default;
  uint32_t adapter = 0;
  uint32_t refCount = 1;
};

// PLATFORM_SOFTWARE=1: the program is asked to draw through its own software
// rasteriser instead of this device (read once).
bool sD3DSoftwareRequested();

// The device GUID the default card reports.
extern const sGuid SD3D_HAL_DEVICE_GUID;
