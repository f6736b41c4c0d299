/*
 * Answers a Direct3D 7 style interface in software. An sD3D describes one adapter and creates
 * devices; a device keeps its render, stage and texture states as raw values, and each draw turns
 * them into an sRasterState that goes to the rasteriser with the vertices. Draws are accepted only
 * between BeginScene and EndScene, and sRasterFinish is called before surfaces that queued draws
 * may use are released or overwritten. One global holds the test configuration, which decides what
 * is offered and which calls fail, and the optional recording of calls.
 */
#include "platform/device/d3d.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/device/testcard.h"
#include "platform/device/raster/raster.h"
#include "platform/system/settings.h"

// The one device id in use: sDeviceDesc reports it, and EnumZBufferFormats and CreateDevice refuse
// a different one.
const sGuid SD3D_HAL_DEVICE_GUID = {0x5344332D, 0x4841, 0x4C37, {0x73, 0x6F, 0x66, 0x74, 0x72, 0x61, 0x73, 0x74}};

namespace {

// State shared by all sD3D objects and devices of the process; nothing here locks it.
struct sD3DGlobals {
  sD3DTestConfig config;
  bool configReady = false;
  bool recording = false;
  std::vector<sD3DCall> calls;
};

sD3DGlobals gD3D;

sDDPixelFormat sRGBFormat(uint32_t flags, uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
  sDDPixelFormat f = {};
  f.flags = flags;
  f.bitCount = bits;
  f.rMask = r;
  f.gMask = g;
  f.bMask = b;
  f.aMask = a;
  return f;
}

sD3DTestConfig& sConfig()
{
  // The defaults are filled in on first use. The flag is cleared again by sD3DTestReset, and the
  // object is assigned in place, so references from sD3DTest stay valid across a reset.
  if (!gD3D.configReady) {
    gD3D.configReady = true;
    gD3D.config = sD3DTestConfig();
    // EnumTextureFormats offers the formats in this order, so a caller that takes the first match
    // depends on it.
    gD3D.config.textureFormats = {sD3DFormatRGB565(), sD3DFormatARGB1555(), sD3DFormatARGB4444(),
                                  sD3DFormatARGB8888()};
  }
  return gD3D.config;
}

// Appends an empty record and returns it for the caller to fill in, or null while recording is
// off, which is why callers wrap it in an if. The pointer holds only until the next record, since
// the vector may move its elements.
sD3DCall* sRecord(sD3DCallKind kind)
{
  if (!gD3D.recording)
    return nullptr;
  gD3D.calls.emplace_back();
  sD3DCall* c = &gD3D.calls.back();
  *c = sD3DCall{};
  c->kind = kind;
  return c;
}

// Built anew from the configuration on each call, so a change made through sD3DTest shows in the
// next query. The hardware flag only adds two capability bits.
sD3DDeviceDesc sDeviceDesc(bool hardware)
{
  const sD3DTestConfig& cfg = sConfig();
  sD3DDeviceDesc d = {};
  d.devCaps = D3DDEVCAPS_FLOATTLVERTEX | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX |
              D3DDEVCAPS_CANRENDERAFTERFLIP | (hardware ? D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_TEXTUREVIDEOMEMORY : 0);
  sD3DPrimCaps p = {};
  p.miscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCCW;
  p.rasterCaps = D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGTABLE |
                 D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_ZBIAS;
  p.zCmpCaps = 0xFF;            // every compare
  p.srcBlendCaps = p.destBlendCaps = D3DPBLENDCAPS_ZERO | D3DPBLENDCAPS_ONE | D3DPBLENDCAPS_SRCALPHA |
                                     D3DPBLENDCAPS_INVSRCALPHA;
  // All compare functions are reported, or all but GREATER when the configuration withholds it.
  // This affects the report only: the draw path passes on whatever alpha function is set.
  p.alphaCmpCaps = cfg.alphaGreaterCap ? 0xFF : (0xFF & ~D3DPCMPCAPS_GREATER);
  p.shadeCaps = D3DPSHADECAPS_COLORFLATRGB | D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_ALPHAFLATBLEND |
                D3DPSHADECAPS_ALPHAGOURAUDBLEND | D3DPSHADECAPS_FOGFLAT | D3DPSHADECAPS_FOGGOURAUD;
  p.textureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_ALPHA |
                  (cfg.colorKeyCap ? uint32_t(D3DPTEXTURECAPS_TRANSPARENCY) : 0u) | (cfg.squareOnly ? uint32_t(D3DPTEXTURECAPS_SQUAREONLY) : 0u);
  p.textureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFPOINT |
                        D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
  p.textureBlendCaps = 0;
  p.textureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                         D3DPTADDRESSCAPS_INDEPENDENTUV;
  d.lineCaps = d.triCaps = p;
  d.renderBitDepth = 0x500;     // DDBD_16 | DDBD_32
  d.zBufferBitDepth = 0x100;    // DDBD_32
  d.minTextureWidth = d.minTextureHeight = 1;
  d.maxTextureWidth = d.maxTextureHeight = cfg.maxTextureSide;
  d.maxTextureRepeat = 32768;
  // A square-only device allows no ratio but 1:1; otherwise a texture may be as long as
  // maxTextureSide and one pixel wide.
  d.maxTextureAspectRatio = cfg.squareOnly ? 1 : cfg.maxTextureSide;
  d.maxAnisotropy = 1;
  d.guardBandLeft = d.guardBandTop = -4194304.0f;
  d.guardBandRight = d.guardBandBottom = 4194304.0f;
  d.fvfCaps = 2;                // two texture-coordinate sets
  d.textureOpCaps = D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 |
                    D3DTEXOPCAPS_MODULATE | D3DTEXOPCAPS_ADD;
  // The same constant bounds the stage loop in sResolveState, so the report matches what is drawn.
  // States can be stored for D3D_MAX_STAGES stages.
  d.maxTextureBlendStages = RASTER_STAGES;
  d.maxSimultaneousTextures = RASTER_STAGES;
  d.maxVertexW = 1e10f;
  d.deviceGuid = SD3D_HAL_DEVICE_GUID;
  return d;
}

} // namespace

// --- Test controls -----------------------------------------------------------------

sD3DTestConfig& sD3DTest()
{
  return sConfig();
}

// Restores the default configuration and passes 0 to the two DirectDraw test controls. The
// recording and its switch are left as they are.
void sD3DTestReset()
{
  gD3D.configReady = false;
  sConfig();
  sDDTestSetVideoMemoryKB(0);
  sDDTestLoseAtPresent(0);
}

sDDPixelFormat sD3DFormatRGB565()
{
  return sRGBFormat(DDPF_RGB, 16, 0xF800, 0x07E0, 0x001F, 0);
}
sDDPixelFormat sD3DFormatARGB1555()
{
  return sRGBFormat(DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0x7C00, 0x03E0, 0x001F, 0x8000);
}
sDDPixelFormat sD3DFormatARGB4444()
{
  return sRGBFormat(DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0x0F00, 0x00F0, 0x000F, 0xF000);
}
sDDPixelFormat sD3DFormatARGB8888()
{
  return sRGBFormat(DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
}
// The 32 bits of a depth value hold a float: Clear writes float bit patterns and sResolveState
// hands the surface on as float*.
sDDPixelFormat sD3DFormatZ32()
{
  sDDPixelFormat f = {};
  f.flags = DDPF_ZBUFFER;
  f.bitCount = 32;
  f.zMask = 0xFFFFFFFF;
  return f;
}

// Switching in either direction empties the list, so read sD3DRecorded before turning the
// recording off.
void sD3DRecord(bool on)
{
  gD3D.recording = on;
  gD3D.calls.clear();
}

const std::vector<sD3DCall>& sD3DRecorded()
{
  return gD3D.calls;
}

// --- The object ------------------------------------------------------------------------

sD3D* sD3D::Create(uint32_t adapter)
{
  // Adapters are numbered from 0; with an adapterCount of 2, adapters 0 and 1 exist and 2 gives
  // null.
  if (adapter >= sConfig().adapterCount)
    return nullptr;
  sD3D* d = new sD3D();
  d->adapter = adapter;
  return d;
}

uint32_t sD3D::AddRef()
{
  return ++refCount;
}

uint32_t sD3D::Release()
{
  // The count is kept in a local because the object, refCount included, is gone after delete.
  uint32_t left = --refCount;
  if (left == 0)
    delete this;
  return left;
}

int32_t sD3D::EnumDevices(sD3DEnumDevicesCallback callback, void* context) const
{
  if (!callback)
    return DDERR_INVALIDPARAMS;
  // The table is only indexed for the first four adapters; later ones count as software devices.
  bool hardware = adapter < 4 ? sConfig().hardwareDevice[adapter] : false;
  sD3DDeviceDesc desc = sDeviceDesc(hardware);
  // There is one device per adapter, so the callback runs once and its result has nothing to stop.
  callback(hardware ? "Direct3D HAL" : "Direct3D software", hardware ? "HAL" : "RGB Emulation", &desc, context);
  return D3D_OK;
}

int32_t sD3D::EnumZBufferFormats(const sGuid& device, sD3DEnumZBufferFormatsCallback callback, void* context) const
{
  if (!callback || !sGuidEqual(device, SD3D_HAL_DEVICE_GUID))
    return DDERR_INVALIDPARAMS;
  // When no depth format is offered the callback is never called, yet the call succeeds; callers
  // have to notice that they received none.
  if (sConfig().offerZFormat) {
    sDDPixelFormat z = sD3DFormatZ32();
    callback(&z, context);
  }
  return D3D_OK;
}

// --- The device -----------------------------------------------------------------------------

struct sD3DDeviceState {
  bool hardware = true;
  sDDSurface* target = nullptr;     // one reference held
  sD3DViewport viewport = {};
  bool inScene = false;
  // Raw 32-bit values indexed by state number. Float states such as the fog distances are kept as
  // their bit patterns and turned back when a draw is resolved.
  uint32_t render[D3D_RENDERSTATE_COUNT] = {};
  uint32_t stage[D3D_MAX_STAGES][D3D_STAGESTATE_COUNT] = {};
  // A non-null entry holds one reference, taken in SetTexture and given back there or in the
  // destructor.
  sDDSurface* texture[D3D_MAX_STAGES] = {};
};

int32_t sD3D::CreateDevice(const sGuid& device, sDDSurface* target, sD3DDevice** out)
{
  if (!out)
    return DDERR_INVALIDPARAMS;
  *out = nullptr;
  // Every check comes before the first allocation, so a refused call leaves *out null and nothing
  // to free.
  if (!target || !sGuidEqual(device, SD3D_HAL_DEVICE_GUID) || !(target->Caps() & DDSCAPS_3DDEVICE))
    return DDERR_INVALIDPARAMS;
  if (sConfig().failCreateDevice)
    return D3DERR_INITFAILED;
  sRasterKind kind = sRasterKindOf(target->Format());
  // A format without a raster kind of its own is accepted only at 3 bytes per pixel;
  // SetRenderTarget applies the same rule.
  if (kind == RK_GENERIC && target->BytesPerPixel() != 3)
    return DDERR_INVALIDPIXELFORMAT;
  sD3DDevice* d = new sD3DDevice();
  d->s = new sD3DDeviceState();
  sD3DDeviceState& s = *d->s;
  s.hardware = adapter < 4 ? sConfig().hardwareDevice[adapter] : false;
  target->AddRef();
  s.target = target;
  s.viewport = {0, 0, target->Width(), target->Height(), 0.0f, 1.0f};

  // Direct3D 7's initial states.
  uint32_t* r = s.render;
  r[D3DRS_TEXTUREPERSPECTIVE] = 1;
  // Depends on whether a Z buffer is attached at this moment; one attached later needs ZENABLE set
  // by the caller.
  r[D3DRS_ZENABLE] = target->ZBuffer() ? D3DZB_TRUE : D3DZB_FALSE;
  r[D3DRS_FILLMODE] = 3;
  r[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  r[D3DRS_ZWRITEENABLE] = 1;
  r[D3DRS_LASTPIXEL] = 1;
  r[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  r[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  r[D3DRS_CULLMODE] = D3DCULL_CCW;
  r[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  r[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  r[D3DRS_FOGSTART] = sD3DFloatBits(0.0f);
  r[D3DRS_FOGEND] = sD3DFloatBits(1.0f);
  r[D3DRS_FOGDENSITY] = sD3DFloatBits(1.0f);
  r[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
  r[D3DRS_CLIPPING] = 1;
  r[D3DRS_LIGHTING] = 1;
  for (uint32_t i = 0; i < D3D_MAX_STAGES; i++) {
    uint32_t* t = s.stage[i];
    // Only stage 0 starts enabled. Its colour is texture times current colour, and its alpha is
    // the texture's alone.
    t[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    t[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    // Stage i reads coordinate set i at first; sResolveState later keeps just the lowest bit, as a
    // vertex has two sets.
    t[D3DTSS_TEXCOORDINDEX] = i;
    t[D3DTSS_ADDRESS] = t[D3DTSS_ADDRESSU] = t[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
    t[D3DTSS_MAGFILTER] = D3DTFG_POINT;
    t[D3DTSS_MINFILTER] = D3DTFN_POINT;
    t[D3DTSS_MIPFILTER] = D3DTFP_NONE;
  }
  // A non-zero count in the configuration wins. Zero means the PLATFORM_THREADS setting is
  // consulted, with 1 thread as the starting value.
  uint32_t threads = sConfig().threads;
  if (threads == 0) {
    threads = 1;
    sSettingNumber("PLATFORM_THREADS", 1, RASTER_MAX_THREADS, "a whole number of threads from 1 to 64",
                   "drawing on 1 thread", &threads);
  }
  sRasterSetThreads(threads);
  *out = d;
  return D3D_OK;
}

sD3DDevice::~sD3DDevice()
{
  // Queued draws still use the memory of the target and the textures, so they have to end before
  // the references are dropped.
  sRasterFinish();
  for (sDDSurface* t : s->texture)
    if (t)
      t->Release();
  if (s->target)
    s->target->Release();
  delete s;
}

uint32_t sD3DDevice::AddRef()
{
  return ++refCount;
}

uint32_t sD3DDevice::Release()
{
  uint32_t left = --refCount;
  if (left == 0)
    delete this;
  return left;
}

int32_t sD3DDevice::GetCaps(sD3DDeviceDesc* desc) const
{
  if (!desc)
    return DDERR_INVALIDPARAMS;
  *desc = sDeviceDesc(s->hardware);
  return D3D_OK;
}

int32_t sD3DDevice::EnumTextureFormats(sD3DEnumTextureFormatsCallback callback, void* context) const
{
  if (!callback)
    return DDERR_INVALIDPARAMS;
  for (const sDDPixelFormat& f : sConfig().textureFormats) {
    // The callback gets a copy, so writing through its pointer cannot change the configured list.
    sDDPixelFormat copy = f;
    if (callback(&copy, context) == D3DENUMRET_CANCEL)
      break;
  }
  return D3D_OK;
}

int32_t sD3DDevice::BeginScene()
{
  int32_t result = D3D_OK;
  sD3DTestConfig& cfg = sConfig();
  // Tested first, so a nested BeginScene does not use up one of the configured failures.
  if (s->inScene)
    result = D3DERR_SCENE_IN_SCENE;
  else if (cfg.failBeginScene != 0) {
    // A positive count runs down: 2 makes two calls fail and lets the third through. A negative
    // value is left alone and keeps failing.
    if (cfg.failBeginScene > 0)
      cfg.failBeginScene--;
    result = D3DERR_SCENE_BEGIN_FAILED;
  } else if (s->target->IsLostNow())
    result = DDERR_SURFACELOST;
  if (result == D3D_OK)
    s->inScene = true;
  if (sD3DCall* c = sRecord(D3DCALL_BEGINSCENE))
    c->result = result;
  return result;
}

int32_t sD3DDevice::EndScene()
{
  // Recorded before inScene is cleared, because the noted result depends on it.
  if (sD3DCall* c = sRecord(D3DCALL_ENDSCENE))
    c->result = s->inScene ? D3D_OK : D3DERR_SCENE_NOT_IN_SCENE;
  if (!s->inScene)
    return D3DERR_SCENE_NOT_IN_SCENE;
  s->inScene = false;
  sRasterFinish();              // the scene's queued draws
  return D3D_OK;
}

int32_t sD3DDevice::Clear(uint32_t count, const sD3DRect* rects, uint32_t flags, uint32_t color, float z, uint32_t)
{
  // Recorded ahead of the checks, so a refused clear shows up in the list as well.
  if (sD3DCall* c = sRecord(D3DCALL_CLEAR)) {
    c->a = flags;
    c->b = color;
    c->z = z;
  }
  sDDSurface* target = s->target;
  sDDSurface* depth = target->ZBuffer();
  // A lost Z buffer refuses the whole clear, even when the flags ask for the colour only.
  if (target->IsLostNow() || (depth && depth->IsLostNow()))
    return DDERR_SURFACELOST;
  if ((flags & D3DCLEAR_ZBUFFER) && !depth)
    return D3DERR_INVALIDCALL;
  const sD3DViewport& vp = s->viewport;
  // The viewport as a rectangle: it is the default area and also the limit for the rectangles
  // passed in.
  sD3DRect whole = {int32_t(vp.x), int32_t(vp.y), int32_t(vp.x + vp.width), int32_t(vp.y + vp.height)};
  if (count == 0 || !rects) {
    rects = &whole;
    count = 1;
  }
  uint32_t pixel = sRasterPack(target->Format(), color);
  // The fill writes 32-bit words, so the depth goes in as its bit pattern; 1.0 becomes 0x3F800000.
  uint32_t depthBits = sD3DFloatBits(z);
  for (uint32_t i = 0; i < count; i++) {
    // With viewport and target both 640 x 480, a rectangle from (600, -10) to (700, 50) is cut to
    // (600, 0) to (640, 50). One that ends up empty is skipped without an error.
    int32_t x0 = std::max(rects[i].x1, whole.x1), y0 = std::max(rects[i].y1, whole.y1);
    int32_t x1 = std::min(rects[i].x2, std::min(whole.x2, int32_t(target->Width())));
    int32_t y1 = std::min(rects[i].y2, std::min(whole.y2, int32_t(target->Height())));
    if (x0 >= x1 || y0 >= y1)
      continue;
    if (flags & D3DCLEAR_TARGET)
      sRasterFill(target->Bits(), target->Pitch(), target->BytesPerPixel(), x0, y0, x1, y1, pixel);
    if (flags & D3DCLEAR_ZBUFFER) {
      // The Z buffer may be smaller than the target, so its fill is cut to its own size; the
      // colour fill above is not affected.
      int32_t zx1 = std::min(x1, int32_t(depth->Width())), zy1 = std::min(y1, int32_t(depth->Height()));
      if (x0 < zx1 && y0 < zy1)
        sRasterFill(depth->Bits(), depth->Pitch(), 4, x0, y0, zx1, zy1, depthBits);
    }
  }
  if (flags & D3DCLEAR_TARGET)
    target->Touch();
  return D3D_OK;
}

int32_t sD3DDevice::SetRenderTarget(sDDSurface* target, uint32_t)
{
  if (sD3DCall* c = sRecord(D3DCALL_RENDERTARGET))
    c->surface = target;
  if (!target || !(target->Caps() & DDSCAPS_3DDEVICE))
    return DDERR_INVALIDPARAMS;
  sRasterKind kind = sRasterKindOf(target->Format());
  if (kind == RK_GENERIC && target->BytesPerPixel() != 3)
    return DDERR_INVALIDPIXELFORMAT;
  sRasterFinish();              // the old target's queued draws
  // The new reference is taken before the old one is released, so setting the current target again
  // cannot destroy it in between. s->target is non-null from CreateDevice on and needs no test.
  target->AddRef();
  s->target->Release();
  s->target = target;
  // The viewport follows the new target, as it does on the card.
  s->viewport = {0, 0, target->Width(), target->Height(), 0.0f, 1.0f};
  return D3D_OK;
}

int32_t sD3DDevice::GetRenderTarget(sDDSurface** target) const
{
  if (!target)
    return DDERR_INVALIDPARAMS;
  // The caller receives a reference of its own and has to release it.
  s->target->AddRef();
  *target = s->target;
  return D3D_OK;
}

int32_t sD3DDevice::SetViewport(const sD3DViewport* vp)
{
  if (!vp)
    return DDERR_INVALIDPARAMS;
  if (sD3DCall* c = sRecord(D3DCALL_VIEWPORT)) {
    c->a = vp->x;
    c->b = vp->y;
    c->c = vp->width;
    c->d = vp->height;
  }
  // Summed in 64 bits: x = 0xFFFFFFFF with width 2 would wrap to 1 in 32 bits and pass the test
  // below. A refused viewport leaves the previous one in force.
  uint64_t right = uint64_t(vp->x) + vp->width, bottom = uint64_t(vp->y) + vp->height;
  if (vp->width == 0 || vp->height == 0 || right > s->target->Width() || bottom > s->target->Height())
    return D3DERR_INVALIDCALL;
  s->viewport = *vp;
  return D3D_OK;
}

int32_t sD3DDevice::GetViewport(sD3DViewport* vp) const
{
  if (!vp)
    return DDERR_INVALIDPARAMS;
  *vp = s->viewport;
  return D3D_OK;
}

// The matrix is only tested for null and not stored, as the one vertex format that draws accept is
// already transformed. The call exists for the recording and its result.
int32_t sD3DDevice::SetTransform(uint32_t type, const float* matrix)
{
  if (sD3DCall* c = sRecord(D3DCALL_TRANSFORM))
    c->a = type;
  return matrix ? int32_t(D3D_OK) : int32_t(DDERR_INVALIDPARAMS);
}

int32_t sD3DDevice::SetRenderState(uint32_t state, uint32_t value)
{
  if (sD3DCall* c = sRecord(D3DCALL_RENDERSTATE)) {
    c->a = state;
    c->b = value;
  }
  // Only the state number is checked. Values are stored as given and first interpreted by
  // sResolveState at the next draw.
  if (state >= D3D_RENDERSTATE_COUNT)
    return DDERR_INVALIDPARAMS;
  s->render[state] = value;
  return D3D_OK;
}

int32_t sD3DDevice::GetRenderState(uint32_t state, uint32_t* value) const
{
  if (state >= D3D_RENDERSTATE_COUNT || !value)
    return DDERR_INVALIDPARAMS;
  *value = s->render[state];
  return D3D_OK;
}

int32_t sD3DDevice::SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value)
{
  if (sD3DCall* c = sRecord(D3DCALL_STAGESTATE)) {
    c->stage = stage;
    c->a = type;
    c->b = value;
  }
  if (stage >= D3D_MAX_STAGES || type >= D3D_STAGESTATE_COUNT)
    return DDERR_INVALIDPARAMS;
  s->stage[stage][type] = value;
  // ADDRESS is shorthand for both axes. Drawing reads only ADDRESSU and ADDRESSV, so without this
  // copy it would have no effect, and a later ADDRESSU or ADDRESSV overrides its axis.
  if (type == D3DTSS_ADDRESS)
    s->stage[stage][D3DTSS_ADDRESSU] = s->stage[stage][D3DTSS_ADDRESSV] = value;
  return D3D_OK;
}

int32_t sD3DDevice::GetTextureStageState(uint32_t stage, uint32_t type, uint32_t* value) const
{
  if (stage >= D3D_MAX_STAGES || type >= D3D_STAGESTATE_COUNT || !value)
    return DDERR_INVALIDPARAMS;
  *value = s->stage[stage][type];
  return D3D_OK;
}

int32_t sD3DDevice::SetTexture(uint32_t stage, sDDSurface* texture)
{
  if (sD3DCall* c = sRecord(D3DCALL_TEXTURE)) {
    c->stage = stage;
    c->surface = texture;
  }
  if (stage >= D3D_MAX_STAGES)
    return DDERR_INVALIDPARAMS;
  if (texture && !(texture->Caps() & DDSCAPS_TEXTURE))
    return DDERR_INVALIDPARAMS;
  // Taken before the release below, so binding the same texture again keeps it alive. A null
  // texture just empties the stage.
  if (texture)
    texture->AddRef();
  if (s->texture[stage])
    s->texture[stage]->Release();
  s->texture[stage] = texture;
  return D3D_OK;
}

int32_t sD3DDevice::GetTexture(uint32_t stage, sDDSurface** texture) const
{
  if (stage >= D3D_MAX_STAGES || !texture)
    return DDERR_INVALIDPARAMS;
  *texture = s->texture[stage];
  // An empty stage succeeds and gives null; otherwise the caller owns one reference.
  if (*texture)
    (*texture)->AddRef();
  return D3D_OK;
}

// --- Drawing --------------------------------------------------------------------------------

namespace {

// Tells whether a stage's result depends on its texture, so that sResolveState fetches only
// textures that are used. The colour operation is not tested for DISABLE because the caller stops
// at such a stage first.
bool sStageReadsTexture(const uint32_t* t)
{
  // The mask drops modifier bits, so a complemented or alpha-replicated texture argument still
  // counts as the texture.
  auto reads = [](uint32_t arg) { return (arg & D3DTA_SELECTMASK) == D3DTA_TEXTURE; };
  // SELECTARG2 ignores argument 1 and SELECTARG1 ignores argument 2. With SELECTARG2, argument 1
  // TEXTURE and argument 2 CURRENT, the colour does not read the texture.
  bool color = t[D3DTSS_COLOROP] != D3DTOP_SELECTARG2 && reads(t[D3DTSS_COLORARG1]);
  color = color || (t[D3DTSS_COLOROP] != D3DTOP_SELECTARG1 && reads(t[D3DTSS_COLORARG2]));
  bool alpha = t[D3DTSS_ALPHAOP] != D3DTOP_DISABLE &&
               ((t[D3DTSS_ALPHAOP] != D3DTOP_SELECTARG2 && reads(t[D3DTSS_ALPHAARG1])) ||
                (t[D3DTSS_ALPHAOP] != D3DTOP_SELECTARG1 && reads(t[D3DTSS_ALPHAARG2])));
  return color || alpha;
}

// Resolves the device's states into what the rasteriser draws with; false
// when nothing can be drawn (lost surfaces).
bool sResolveState(const sD3DDeviceState& s, sRasterState& r)
{
  sDDSurface* target = s.target;
  sDDSurface* depth = target->ZBuffer();
  if (target->IsLostNow() || (depth && depth->IsLostNow()))
    return false;
  const uint32_t* rs = s.render;
  // Cleared so that fields not set below, such as those of stages past stageCount, are zero and
  // not leftovers from the stack.
  std::memset(&r, 0, sizeof(r));
  r.bits = target->Bits();
  r.pitch = target->Pitch();
  r.bytesPerPixel = target->BytesPerPixel();
  r.kind = sRasterKindOf(target->Format());
  r.format = target->Format();
  // An enabled ZENABLE without an attached Z buffer counts as off; test, write, pointer and pitch
  // all follow this one flag.
  bool zOn = depth && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
  r.depth = zOn ? reinterpret_cast<float*>(depth->Bits()) : nullptr;
  // The pitch is counted in floats, not bytes: 2560 bytes per row become 640.
  r.depthPitch = zOn ? depth->Pitch() / 4 : 0;
  r.zTest = zOn;
  r.zWrite = zOn && rs[D3DRS_ZWRITEENABLE] != 0;
  r.zFunc = rs[D3DRS_ZFUNC];
  // Only values 0 to 15 count, in steps of 1/65536; a bias of 3 gives about 0.0000458.
  r.zBias = float(rs[D3DRS_ZBIAS] & 15) * (1.0f / 65536.0f);
  // The scissor: the viewport with clipping on, else the target; always
  // inside the Z buffer as well.
  int32_t w = int32_t(target->Width()), h = int32_t(target->Height());
  if (zOn) {
    w = std::min(w, int32_t(depth->Width()));
    h = std::min(h, int32_t(depth->Height()));
  }
  r.clipX0 = 0;
  r.clipY0 = 0;
  r.clipX1 = w;
  r.clipY1 = h;
  if (rs[D3DRS_CLIPPING]) {
    r.clipX0 = int32_t(s.viewport.x);
    r.clipY0 = int32_t(s.viewport.y);
    // The end is cut again because w may be narrower than the viewport: with an 800 wide viewport
    // at 0 and a 640 wide Z buffer, clipX1 is 640.
    r.clipX1 = std::min(w, int32_t(s.viewport.x + s.viewport.width));
    r.clipY1 = std::min(h, int32_t(s.viewport.y + s.viewport.height));
  }
  r.cullMode = rs[D3DRS_CULLMODE];
  r.flat = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
  r.wrap[0] = rs[D3DRS_WRAP0] & 3;
  r.wrap[1] = rs[D3DRS_WRAP1] & 3;
  r.alphaTest = rs[D3DRS_ALPHATESTENABLE] != 0;
  r.alphaRef = rs[D3DRS_ALPHAREF] & 0xFF;
  r.alphaFunc = rs[D3DRS_ALPHAFUNC];
  // Only linear table fog is drawn; with another table mode the enable flag has no effect.
  r.fog = rs[D3DRS_FOGENABLE] != 0 && rs[D3DRS_FOGTABLEMODE] == D3DFOG_LINEAR;
  r.fogColor = rs[D3DRS_FOGCOLOR];
  r.fogStart = sD3DBitsFloat(rs[D3DRS_FOGSTART]);
  r.fogEnd = sD3DBitsFloat(rs[D3DRS_FOGEND]);
  r.blend = rs[D3DRS_ALPHABLENDENABLE] != 0;
  r.srcBlend = rs[D3DRS_SRCBLEND];
  r.destBlend = rs[D3DRS_DESTBLEND];

  bool colorKey = rs[D3DRS_COLORKEYENABLE] != 0;
  r.stageCount = 0;
  for (uint32_t i = 0; i < RASTER_STAGES; i++) {
    const uint32_t* t = s.stage[i];
    // The first disabled stage ends the chain, so a stage 1 set up behind a disabled stage 0 is
    // ignored and stageCount stays 0.
    if (t[D3DTSS_COLOROP] == D3DTOP_DISABLE)
      break;
    sRasterStage& st = r.stage[i];
    st.colorOp = t[D3DTSS_COLOROP];
    st.colorArg1 = t[D3DTSS_COLORARG1];
    st.colorArg2 = t[D3DTSS_COLORARG2];
    st.alphaOp = t[D3DTSS_ALPHAOP];
    st.alphaArg1 = t[D3DTSS_ALPHAARG1];
    st.alphaArg2 = t[D3DTSS_ALPHAARG2];
    // Picks one of the vertex's two coordinate sets; higher bits of the state are dropped.
    st.coordIndex = t[D3DTSS_TEXCOORDINDEX] & 1;
    st.addressU = t[D3DTSS_ADDRESSU];
    st.addressV = t[D3DTSS_ADDRESSV];
    st.magLinear = t[D3DTSS_MAGFILTER] == D3DTFG_LINEAR;
    st.minLinear = t[D3DTSS_MINFILTER] == D3DTFN_LINEAR;
    st.mipFilter = t[D3DTSS_MIPFILTER];
    float bias = sD3DBitsFloat(t[D3DTSS_MIPMAPLODBIAS]);
    // Fixed point with 8 fraction bits: 0.5 becomes 128, and the clamp limits the result to -4096
    // to 4096. NaN and infinity give 0, as converting a NaN to an integer is undefined.
    st.lodBias = std::isfinite(bias) ? int32_t(std::max(-16.0f, std::min(16.0f, bias)) * 256.0f) : 0;
    sDDSurface* tex = s.texture[i];
    st.texture = nullptr;
    // A lost texture does not stop the draw as a lost target does; the stage runs with a null
    // texture.
    if (tex && !tex->IsLostNow() && sStageReadsTexture(t)) {
      // Keying needs both the render state and a key on the surface; the answer is passed along
      // when the texture is fetched.
      st.colorKey = colorKey && tex->HasColorKey();
      st.texture = sRasterTextureOf(tex, st.colorKey);
    }
    r.stageCount = i + 1;
  }
  return true;
}

// Leftover vertices are not counted: 7 in a triangle list give 2, 5 in a line list give 2, and 5
// in a strip give 3. The strip is tested for 3 first because count - 2 would wrap below 2.
uint32_t sPrimitiveCount(uint32_t type, uint32_t count)
{
  switch (type) {
  case D3DPT_TRIANGLELIST: return count / 3;
  case D3DPT_TRIANGLESTRIP: return count >= 3 ? count - 2 : 0;
  case D3DPT_LINELIST: return count / 2;
  default: return 0;
  }
}

} // namespace

int32_t sD3DDevice::DrawPrimitive(uint32_t type, uint32_t fvf, const void* vertices, uint32_t vertexCount, uint32_t)
{
  const sD3DTLVertex* v = static_cast<const sD3DTLVertex*>(vertices);
  // Refused draws are recorded too. The vertices are copied, since the caller may reuse its
  // memory, but only when the pointer and count are usable.
  if (sD3DCall* c = sRecord(D3DCALL_DRAW)) {
    c->a = type;
    c->b = vertexCount;
    if (v && vertexCount <= D3D_MAX_VERTICES)
      c->vertices.assign(v, v + vertexCount);
  }
  if (fvf != D3DFVF_TLVERTEX2)
    return D3DERR_INVALIDVERTEXTYPE;
  if (type != D3DPT_TRIANGLELIST && type != D3DPT_TRIANGLESTRIP && type != D3DPT_LINELIST)
    return D3DERR_INVALIDPRIMITIVETYPE;
  if (!v || vertexCount > D3D_MAX_VERTICES)
    return DDERR_INVALIDPARAMS;
  if (!s->inScene)
    return D3DERR_SCENE_NOT_IN_SCENE;
  sRasterState r;
  // Resolved afresh for each draw, so it sees the states as they are now.
  if (!sResolveState(*s, r))
    return DDERR_SURFACELOST;
  // Too few vertices for one primitive is not an error: nothing is drawn and the call succeeds.
  if (sPrimitiveCount(type, vertexCount) > 0)
    sRasterDraw(r, type, v, vertexCount, nullptr, vertexCount);
  s->target->Touch();
  return D3D_OK;
}

int32_t sD3DDevice::DrawIndexedPrimitive(uint32_t type, uint32_t fvf, const void* vertices, uint32_t vertexCount,
                                         const uint16_t* indices, uint32_t indexCount, uint32_t)
{
  const sD3DTLVertex* v = static_cast<const sD3DTLVertex*>(vertices);
  if (sD3DCall* c = sRecord(D3DCALL_DRAWINDEXED)) {
    c->a = type;
    c->b = vertexCount;
    c->c = indexCount;
    if (indices)
      c->indices.assign(indices, indices + indexCount);
    if (v && vertexCount <= D3D_MAX_VERTICES)
      c->vertices.assign(v, v + vertexCount);
  }
  if (fvf != D3DFVF_TLVERTEX2)
    return D3DERR_INVALIDVERTEXTYPE;
  if (type != D3DPT_TRIANGLELIST && type != D3DPT_TRIANGLESTRIP && type != D3DPT_LINELIST)
    return D3DERR_INVALIDPRIMITIVETYPE;
  if (!v || !indices || vertexCount > D3D_MAX_VERTICES)
    return DDERR_INVALIDPARAMS;
  if (!s->inScene)
    return D3DERR_SCENE_NOT_IN_SCENE;
  sRasterState r;
  if (!sResolveState(*s, r))
    return DDERR_SURFACELOST;
  // The indices decide the number of primitives: a quad of 4 vertices and 6 indices makes 2
  // triangles.
  if (sPrimitiveCount(type, indexCount) > 0)
    sRasterDraw(r, type, v, vertexCount, indices, indexCount);
  s->target->Touch();
  return D3D_OK;
}

int32_t sD3DDevice::Load(sDDSurface* dst, const void* dstPoint, sDDSurface* src, const sDDRect* srcRect, uint32_t)
{
  if (sD3DCall* c = sRecord(D3DCALL_LOAD))
    c->surface = dst;
  // Only whole surfaces can be copied, so a destination point or source rectangle is refused.
  if (!dst || !src || dstPoint || srcRect)
    return DDERR_INVALIDPARAMS;
  if (dst->IsLostNow() || src->IsLostNow())
    return DDERR_SURFACELOST;
  if (!sDDFormatEqual(dst->Format(), src->Format()))
    return DDERR_INVALIDPIXELFORMAT;
  // Queued draws may still read the destination or write the source, so they have to end before
  // the copy.
  sRasterFinish();
  // Level by level while both chains go on; sizes must match.
  sDDSurface* d = dst;
  sDDSurface* s2 = src;
  // The copy ends with the shorter chain. A size mismatch further down returns an error with the
  // earlier levels already copied and the colour key untouched.
  for (; d && s2; d = d->NextLevel(), s2 = s2->NextLevel()) {
    if (d->Width() != s2->Width() || d->Height() != s2->Height())
      return DDERR_INVALIDPARAMS;
    // Only the pixels of a row are copied, each side stepping by its own pitch, as padding may
    // differ between the surfaces.
    uint32_t row = d->Width() * d->BytesPerPixel();
    for (uint32_t y = 0; y < d->Height(); y++)
      std::memcpy(d->Bits() + uint64_t(y) * d->Pitch(), s2->Bits() + uint64_t(y) * s2->Pitch(), row);
    d->Touch();
  }
  // The destination takes over the source's colour key, or loses its own when the source has none,
  // so keyed drawing treats both alike.
  if (src->HasColorKey()) {
    sDDColorKey key = src->ColorKey();
    dst->SetColorKey(DDCKEY_SRCBLT, &key);
  } else {
    dst->SetColorKey(DDCKEY_SRCBLT, nullptr);
  }
  return D3D_OK;
}
