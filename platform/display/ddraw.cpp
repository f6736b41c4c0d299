// DirectDraw: adapters, cooperative level, display modes, surface creation
// and the clipper. The presenter is in presenter.cpp.
#include "platform/display/ddraw.h"

#include "platform/device/testcard.h"
#include "platform/system/shell.h"

#include <cstdio>

namespace {

// MAX_CLIPPED bounds how many surfaces can hold a clipper at one time; sDDSetClipper reports out
// of memory once every slot is taken. MAX_MODE_SIDE is inclusive: a side of 4096 is accepted, 4097
// is not.
enum { MAX_CLIPPED = 8, MAX_MODE_SIDE = 4096 };

// One attachment of a clipper to a surface. A null surface marks a free slot. The entry owns one
// reference on the clipper but none on the surface, which serves only as a key to compare.
struct sClipped {
  const sDDSurface* surface;
  sDDClipper* clipper;
};

sClipped gClipped[MAX_CLIPPED];
sDDTestConfig gDDConfig;
// Set by the first successful sDirectDrawCreateEx and left alone by sDDTestReset, so the presenter
// is installed once per process.
bool gHookInstalled = false;

// The last byte carries the adapter's index: enumeration writes it, and creation clears it before
// comparing and then reads it back.
const sGuid ADAPTER_GUID = {0x0DD0A000, 0x7A3E, 0x11D3, {0x9C, 0x21, 0x00, 0x10, 0x5A, 0x17, 0x00, 0x00}};

// Drops the table's reference on each clipper and frees every slot. A clipper the program still
// holds a reference to survives this.
void sReleaseClippers()
{
  for (sClipped& c : gClipped) {
    if (c.clipper)
      c.clipper->Release();
    c = sClipped{nullptr, nullptr};
  }
}

} // namespace

// presenter.cpp
void sDDInstallPresenter();
void sDDPresenterSetWindow(void* window, bool fullScreen);

// 16 bits gives 5-6-5 colour without alpha. Any other depth gets the 32-bit layout, so a desktop
// reporting 24 bits is described as 32.
sDDPixelFormat sDDModeFormat(uint32_t bits)
{
  if (bits == 16)
    return sDDPixelFormat{DDPF_RGB, 0, 16, 0xF800, 0x07E0, 0x001F, 0, 0};
  return sDDPixelFormat{DDPF_RGB, 0, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0, 0};
}

// --- The clipper ------------------------------------------------------------------

uint32_t sDDClipper::AddRef()
{
  return ++refCount;
}

uint32_t sDDClipper::Release()
{
  if (--refCount)
    return refCount;
  delete this;
  // The object is gone here, so the count must not be read again.
  return 0;
}

int32_t sDDClipper::SetHWnd(uint32_t, void* w)
{
  // A null window is accepted and clears the earlier one.
  if (w && !sWinIsWindow(w))
    return DDERR_INVALIDPARAMS;
  window = w;
  return DD_OK;
}

int32_t sDDClipper::GetHWnd(void** w) const
{
  if (!w)
    return DDERR_INVALIDPARAMS;
  *w = window;
  return DD_OK;
}

int32_t sDDSetClipper(sDDSurface* surface, sDDClipper* clipper)
{
  if (!surface)
    return DDERR_INVALIDPARAMS;
  // The whole table is searched before a free slot is used, because the surface may have its entry
  // behind an earlier free one; stopping early would give it two.
  sClipped* free = nullptr;
  for (sClipped& c : gClipped) {
    if (c.surface == surface) {
      // The new reference is taken before the old one is dropped. Setting the same clipper again,
      // with the table holding its last reference, would otherwise delete it just before it is
      // stored.
      if (clipper)
        clipper->AddRef();
      if (c.clipper)
        c.clipper->Release();
      c.clipper = clipper;
      if (!clipper)
        c.surface = nullptr;
      return DD_OK;
    }
    if (!c.surface && !free)
      free = &c;
  }
  // Detaching from a surface that has no entry succeeds and changes nothing.
  if (!clipper)
    return DD_OK;
  if (!free)
    return DDERR_OUTOFMEMORY;
  clipper->AddRef();
  *free = sClipped{surface, clipper};
  return DD_OK;
}

// The count is not raised: the caller borrows the table's reference and must not release it.
sDDClipper* sDDGetClipper(const sDDSurface* surface)
{
  for (const sClipped& c : gClipped) {
    if (surface && c.surface == surface)
      return c.clipper;
  }
  return nullptr;
}

// --- The DirectDraw object ---------------------------------------------------------

uint32_t sDirectDraw::AddRef()
{
  return ++refCount;
}

uint32_t sDirectDraw::Release()
{
  if (--refCount)
    return refCount;
  // The surfaces made through it are gone by now; so are their clippers.
  sReleaseClippers();
  delete this;
  return 0;
}

int32_t sDirectDraw::SetCooperativeLevel(void* w, uint32_t flags)
{
  if (gDDConfig.failCooperativeLevel)
    return DDERR_GENERIC;
  // Both bits are needed for full screen; one alone does not count.
  bool full = (flags & (DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE)) == (DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE);
  bool normal = (flags & DDSCL_NORMAL) != 0;
  // Exactly one of full screen and normal must be asked for: both or neither is refused. Full
  // screen also needs a window, while normal mode may go without.
  if (full == normal || (w && !sWinIsWindow(w)) || (full && !w))
    return DDERR_INVALIDPARAMS;
  window = w;
  exclusive = full;
  // Leaving full screen drops the chosen mode, so GetDisplayMode describes the desktop again.
  if (!full)
    modeSet = false;
  sDDPresenterSetWindow(w, full);
  return DD_OK;
}

// Only records the mode, for GetDisplayMode and through it the defaults of CreateSurface. The size
// need not be one that EnumDisplayModes lists.
int32_t sDirectDraw::SetDisplayMode(uint32_t width, uint32_t height, uint32_t bits, uint32_t, uint32_t)
{
  if (!exclusive)
    return DDERR_NOEXCLUSIVEMODE;
  if (gDDConfig.failDisplayMode)
    return DDERR_GENERIC;
  if ((bits != 16 && bits != 32) || width == 0 || height == 0 || width > MAX_MODE_SIDE || height > MAX_MODE_SIDE)
    return DDERR_INVALIDMODE;
  modeSet = true;
  modeWidth = width;
  modeHeight = height;
  modeBits = bits;
  return DD_OK;
}

int32_t sDirectDraw::RestoreDisplayMode()
{
  modeSet = false;
  return DD_OK;
}

int32_t sDirectDraw::GetDisplayMode(sDDSurfaceDesc* desc) const
{
  if (!desc)
    return DDERR_INVALIDPARAMS;
  *desc = sDDSurfaceDesc{};
  desc->flags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
  if (modeSet) {
    desc->width = modeWidth;
    desc->height = modeHeight;
    desc->pixelFormat = sDDModeFormat(modeBits);
  } else {
    int32_t w, h, bits;
    sWinGetDesktop(&w, &h, &bits);
    desc->width = uint32_t(w);
    desc->height = uint32_t(h);
    desc->pixelFormat = gDDConfig.overrideDesktopFormat ? gDDConfig.desktopFormat : sDDModeFormat(uint32_t(bits));
  }
  // Bytes per row without padding: 800 pixels at 16 bits give 800 * 2 = 1600.
  desc->pitch = int32_t(desc->width * (desc->pixelFormat.bitCount / 8));
  return DD_OK;
}

int32_t sDirectDraw::EnumDisplayModes(uint32_t, const sDDSurfaceDesc*, void* context,
                                      sDDEnumDisplayModesCallback callback) const
{
  static const uint32_t sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 1024},
                                      {1600, 1200}, {1920, 1080}};
  if (!callback)
    return DDERR_INVALIDPARAMS;
  // Each size is offered at 16 and then 32 bits, 14 calls in all unless the callback cancels,
  // which still counts as success. The requested filter is ignored.
  for (const auto& size : sizes) {
    for (uint32_t bits : {16u, 32u}) {
      sDDSurfaceDesc d = {};
      d.flags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
      d.width = size[0];
      d.height = size[1];
      d.pixelFormat = sDDModeFormat(bits);
      d.pitch = int32_t(size[0] * bits / 8);
      if (callback(&d, context) == DDENUMRET_CANCEL)
        return DD_OK;
    }
  }
  return DD_OK;
}

int32_t sDirectDraw::CreateSurface(const sDDSurfaceDesc* desc, sDDSurface** out, void*)
{
  if (!desc || !out)
    return DDERR_INVALIDPARAMS;
  *out = nullptr;
  // The caps field counts only when its flag says it was filled in.
  uint32_t caps = (desc->flags & DDSD_CAPS) ? desc->caps : 0;
  if ((caps & DDSCAPS_PRIMARYSURFACE) && gDDConfig.failPrimary)
    return DDERR_GENERIC;
  if ((caps & DDSCAPS_OFFSCREENPLAIN) && gDDConfig.failPlainSurface)
    return DDERR_OUTOFVIDEOMEMORY;
  if ((caps & DDSCAPS_ZBUFFER) && gDDConfig.failZBuffer)
    return DDERR_OUTOFVIDEOMEMORY;
  if ((caps & DDSCAPS_FLIP) && !exclusive)
    return DDERR_NOEXCLUSIVEMODE;
  // The current mode, or the desktop when none is set, supplies the size and format defaults for
  // the new surface.
  sDDSurfaceDesc mode;
  GetDisplayMode(&mode);
  sDDSurfaceDefaults defaults = {mode.width, mode.height, mode.pixelFormat};
  return sDDCreateSurface(desc, &defaults, out);
}

int32_t sDirectDraw::CreateClipper(uint32_t, sDDClipper** out, void*)
{
  if (!out)
    return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (gDDConfig.failClipper)
    return DDERR_GENERIC;
  *out = new sDDClipper;
  return DD_OK;
}

int32_t sDirectDraw::RestoreAllSurfaces()
{
  sDDRestoreAllSurfaces();
  return DD_OK;
}

int32_t sDirectDraw::GetAvailableVidMem(uint32_t, uint32_t* total, uint32_t* free) const
{
  uint32_t t, f;
  sDDGetAvailableVidMem(&t, &f);
  if (total)
    *total = t;
  if (free)
    *free = f;
  return DD_OK;
}

int32_t sDirectDraw::QueryInterface(sDDInterface iid, void** out)
{
  if (!out)
    return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (iid == IID_IDirectDraw7) {
    // The caller receives a reference of its own and must release it.
    AddRef();
    *out = this;
    return DD_OK;
  }
  // Adapter indexes are never negative, so a negative failQueryAdapter matches none.
  if (iid != IID_IDirect3D7 || gDDConfig.failQueryAdapter == int32_t(adapter))
    return E_NOINTERFACE;
  sD3D* d3d = sD3D::Create(adapter);
  if (!d3d)
    return E_NOINTERFACE;
  *out = d3d;
  return DD_OK;
}

// --- Enumeration and creation --------------------------------------------------------

int32_t sDirectDrawEnumerateEx(sDDEnumCallbackEx callback, void* context, uint32_t)
{
  if (!callback)
    return DDERR_INVALIDPARAMS;
  for (uint32_t i = 0; i < sD3DTest().adapterCount; i++) {
    char description[64], driver[64];
    sGuid guid = ADAPTER_GUID;
    guid.data4[7] = uint8_t(i);
    if (i == 0) {
      std::snprintf(description, sizeof description, "Primary Display Driver");
      std::snprintf(driver, sizeof driver, "display");
    } else {
      std::snprintf(description, sizeof description, "Display Adapter %u", i + 1);
      std::snprintf(driver, sizeof driver, "\\\\.\\DISPLAY%u", i + 1);
    }
    // The primary adapter is reported with a null GUID, which sDirectDrawCreateEx maps back to
    // adapter 0. Index 1 is named "Display Adapter 2" and has 1 in its GUID's last byte. The GUID
    // and both strings live only for the call, so the callback must copy what it keeps.
    if (callback(i == 0 ? nullptr : &guid, description, driver, context, nullptr) == DDENUMRET_CANCEL)
      break;
  }
  return DD_OK;
}

int32_t sDirectDrawCreateEx(const sGuid* guid, sDirectDraw** out, void*)
{
  if (!out)
    return DDERR_INVALIDPARAMS;
  *out = nullptr;
  uint32_t adapter = 0;
  if (guid) {
    sGuid base = *guid;
    base.data4[7] = 0;
    if (!sGuidEqual(base, ADAPTER_GUID))
      return DDERR_INVALIDPARAMS;
    adapter = guid->data4[7];
  }
  if (adapter >= sD3DTest().adapterCount || gDDConfig.failCreateAdapter == int32_t(adapter))
    return DDERR_NODIRECTDRAWHW;
  if (!gHookInstalled) {
    gHookInstalled = true;
    sDDInstallPresenter();
  }
  sDirectDraw* dd = new sDirectDraw;
  dd->adapter = adapter;
  *out = dd;
  return DD_OK;
}

// --- For tests ------------------------------------------------------------------------

sDDTestConfig& sDDTest()
{
  // The reference stays valid across sDDTestReset, which assigns the defaults in place.
  return gDDConfig;
}

void sDDPresenterReset();   // presenter.cpp

void sDDTestReset()
{
  gDDConfig = sDDTestConfig{};
  sReleaseClippers();
  sDDPresenterReset();
}
