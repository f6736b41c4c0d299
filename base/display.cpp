// The display and the 3D device: set-up and teardown.
#include "base/display.h"

#include "base/log.h"
#include "base/present.h"
#include "base/shell.h"
#include "engine/engine.h"
#include "platform/system/d3dx.h"
#include "platform/system/shell.h"

// Brings up a DirectDraw and Direct3D 7 display with its DirectInput devices, and takes it down
// again. sInitDisplay comes first: it picks an adapter through nested enumeration callbacks and
// makes the surfaces, and sInitDevice then builds the 3D device on the back buffer. The callbacks
// hand their results back through gDisplay and the static flags below. A step that fails either
// ends the program through sFatal or returns false with its text in gFailure. Teardown runs the
// other way, sExitDevice before sExitDisplay, and copes with a set-up that stopped halfway.
sDisplay gDisplay;
sDirectInput* gDirectInput = nullptr;
sDIDevice* gKeyboard = nullptr;
sDIDevice* gMouse = nullptr;
u32 gMouseButtons = 0;
u32 gMouseAxes = 0;

// Set by D3DEnumDevicesCallback and read by DDEnumCallbackEx once the nested enumeration returns;
// it tells whether the card just examined has a hardware device.
static bool gAdapterFound = false;
// 0 stops at the first suitable adapter, 1 goes through the whole list so that the last suitable
// one is kept.
static i32 gPreferLastAdapter = 0;
static char gFailure[160];   // what the last failed set-up step was

// Latin-1, byte for byte.
const char OUTDATED_CARD[] =
  "Ihre 3d-Karte ist veraltet.\nSie ben\xF6tigen 4 MByte Speicher,\nZBuffer und Hi-Color Texturen!";
static const char NEEDS_HICOLOR[] = "This program requires hi- or truecolor display!";

// "D3DX error %s\n" with the result's name, then the outdated-card text.
[[noreturn]] static void sDisplayFatal(i32 result)
{
  char name[100];
  sD3DXGetErrorString(result, name, sizeof name);
  // The fatal text is the same for whatever result arrives here, so the log line is where the
  // actual cause can be found.
  sLog("D3DX error %s\n", name);
  sFatal("%s", OUTDATED_CARD);
}

// Notes what a set-up step failed at, with the result's name; false.
static bool sFailed(const char* step, i32 result)
{
  char name[100];
  sD3DXGetErrorString(result, name, sizeof name);
  sFormat(gFailure, i32(sizeof gFailure), "The display could not be set up (%s: %s).\n", step, name);
  return false;
}

// Returns the static buffer itself: empty until a step fails, overwritten by the next failure, and
// not to be freed by the caller.
const char* sDisplayFailure()
{
  return gFailure;
}

// The program can end at any stage of set-up, so the device part runs only once ready is set,
// while sExitDisplay skips pointers that are still null.
static void sFatalRelease()
{
  if (gDisplay.ready)
    sExitDevice();
  sExitDisplay();
}

// --- Pixel kinds ------------------------------------------------------------------

i32 sDisplayKindOf(const sDDPixelFormat& f)
{
  // The alpha mask may be empty here, because a display mode need not report its spare bits: masks
  // 7C00/03E0/001F give ARGB1555 with aMask 8000 or 0.
  if (f.bitCount == 16 && f.rMask == 0x7C00 && f.gMask == 0x03E0 && f.bMask == 0x001F &&
      (f.aMask == 0x8000 || f.aMask == 0))
    return ARGB1555;
  if (f.bitCount == 16 && f.rMask == 0xF800 && f.gMask == 0x07E0 && f.bMask == 0x001F && f.aMask == 0)
    return RGB565;
  if (f.bitCount == 24 && f.rMask == 0xFF0000 && f.gMask == 0x00FF00 && f.bMask == 0x0000FF && f.aMask == 0)
    return RGB888;
  if (f.bitCount == 32 && f.rMask == 0xFF0000 && f.gMask == 0x00FF00 && f.bMask == 0x0000FF &&
      (f.aMask == 0xFF000000 || f.aMask == 0))
    return ARGB8888;
  return NONE;
}

// Compares the colour masks only; callers check aMask themselves where it matters.
static bool sMasks(const sDDPixelFormat& f, u32 r, u32 g, u32 b)
{
  return f.rMask == r && f.gMask == g && f.bMask == b;
}

i32 sTextureKindOf(const sDDPixelFormat& f)
{
  bool rgb = (f.flags & DDPF_RGB) != 0;
  bool alpha = (f.flags & DDPF_ALPHAPIXELS) != 0;
  // Tested before the RGB branches, since a palette format can carry DDPF_RGB as well and would
  // end there as -1.
  if (f.flags & DDPF_PALETTEINDEXED8)
    return INDEX8;
  if (rgb && alpha) {
    if (f.bitCount == 16 && sMasks(f, 0x7C00, 0x03E0, 0x001F) && f.aMask == 0x8000)
      return ARGB1555;
    // This kind has four bits per channel with alpha on top; sDetectFeatures counts it as an alpha
    // texture format.
    if (f.bitCount == 16 && sMasks(f, 0x0F00, 0x00F0, 0x000F) && f.aMask == 0xF000)
      return ARGB5555;
    if (f.bitCount == 32 && sMasks(f, 0xFF0000, 0x00FF00, 0x0000FF) && f.aMask == 0xFF000000)
      return ARGB8888;
    return -1;
  }
  // Without alpha only 16-bit 565 and 24-bit formats count. A 32-bit format without alpha gives -1
  // here, although sDisplayKindOf accepts the same layout for a back buffer.
  if (rgb) {
    if (f.bitCount == 16 && sMasks(f, 0xF800, 0x07E0, 0x001F))
      return RGB565;
    if (f.bitCount == 24 && sMasks(f, 0xFF0000, 0x00FF00, 0x0000FF))
      return RGB888;
    return -1;
  }
  if (alpha && f.bitCount == 8 && sMasks(f, 0, 0, 0) && f.aMask == 0xFF)
    return A8;
  return -1;
}

// --- Enumeration callbacks -----------------------------------------------------------

static i32 D3DEnumDevicesCallback(const char* description, const char* name, const sD3DDeviceDesc* desc, void*)
{
  // Software rasterizers are passed over, and the enumeration goes on to the adapter's next
  // device.
  if (!(desc->devCaps & D3DDEVCAPS_HWRASTERIZATION))
    return D3DENUMRET_OK;
  sLog("Selected 3d Device:\n<%s>\n<%s>\n", description, name);
  // The GUID and the flag are set together, so the GUID belongs to the adapter that
  // DDEnumCallbackEx keeps next. sInitZBuffer and sInitDevice use it later.
  gDisplay.deviceGuid = desc->deviceGuid;
  gAdapterFound = true;
  return D3DENUMRET_CANCEL;
}

static i32 DDEnumCallbackEx(sGuid* guid, const char* description, const char* driverName, void*, void*)
{
  sLog("Gfx Card <%s> <%s>\n", description, driverName);
  sDirectDraw* dd = nullptr;
  // A failure here ends the whole enumeration. An adapter kept earlier stays chosen; with none,
  // sChooseAdapter ends the program.
  if (sDirectDrawCreateEx(guid, &dd, nullptr) != DD_OK) {
    sErrorBox("DDEnumCallbackEx:DirectDrawCreate FAILED");
    return DDENUMRET_CANCEL;
  }
  sD3D* d3d = nullptr;
  if (dd->QueryInterface(IID_IDirect3D7, (void**)&d3d) != DD_OK) {
    sErrorBox("DDEnumCallbackEx:QueryInterface FAILED");
    dd->Release();   // not kept: released here rather than dropped
    return DDENUMRET_CANCEL;
  }
  d3d->EnumDevices(D3DEnumDevicesCallback, nullptr);
  // This interface serves the device enumeration only; sInitDisplay queries a new one from the
  // adapter finally chosen.
  d3d->Release();
  if (!gAdapterFound) {
    dd->Release();
    return DDENUMRET_OK;
  }
  // Non-null only when an earlier suitable adapter was kept in last-adapter mode; its reference is
  // given up before the pointer is replaced.
  if (gDisplay.directDraw)
    gDisplay.directDraw->Release();
  gDisplay.directDraw = dd;
  if (!gPreferLastAdapter)
    return DDENUMRET_CANCEL;
  // The next card must prove itself again. With the flag left set, a later card without a hardware
  // device would replace the good one.
  gAdapterFound = false;
  return DDENUMRET_OK;
}

static i32 D3DEnumZBufferFormatsCallback(sDDPixelFormat* format, void* context)
{
  // An exact comparison, so a format that combines Z with stencil is refused. The first Z-only
  // format wins, whatever its depth.
  if (format->flags != DDPF_ZBUFFER)
    return D3DENUMRET_OK;
  *(sDDPixelFormat*)context = *format;
  return D3DENUMRET_CANCEL;
}

static i32 D3DEnumTextureFormatsCallback(sDDPixelFormat* format, void*)
{
  i32 kind = sTextureKindOf(*format);
  if (kind >= 0) {
    // When the device offers several formats of one kind, the last one enumerated is kept.
    gDisplay.textureKinds[kind] = 1;
    gDisplay.textureFormats[kind] = *format;
  }
  return D3DENUMRET_OK;
}

// A device's set-up steps; false at the first that fails.
static bool sSetUpInputDevice(sDIDevice* d, u32 type)
{
  // Foreground and non-exclusive: the device delivers input while the main window is in front and
  // leaves it usable by other programs.
  if (d->SetCooperativeLevel(gMainWindow, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND) != DI_OK)
    return false;
  sDIDevCaps caps = {};
  caps.size = sizeof caps;
  if (d->GetCapabilities(&caps) != DI_OK)
    return false;
  if (type == DIDEVTYPE_MOUSE) {
    // Kept for sGetMouse, which reports these counts with each valid sample.
    gMouseButtons = caps.buttons;
    gMouseAxes = caps.axes;
  }
  if (d->SetDataFormat(type == DIDEVTYPE_KEYBOARD ? &gDIDataFormatKeyboard : &gDIDataFormatMouse) != DI_OK)
    return false;
  sDIPropDword prop = {sizeof(sDIPropDword), 16, 0, DIPH_DEVICE, 0};
  // The keyboard needs an event buffer, since sGetKey reads buffered data; the mouse gets absolute
  // axes, from which sGetMouse takes differences.
  prop.data = type == DIDEVTYPE_KEYBOARD ? 16u : u32(DIPROPAXISMODE_ABS);   // 16 buffered events
  if (d->SetProperty(type == DIDEVTYPE_KEYBOARD ? DIPROP_BUFFERSIZE : DIPROP_AXISMODE, &prop) != DI_OK)
    return false;
  d->Acquire();   // a foreground device that cannot be acquired now is acquired when read
  return true;
}

static i32 DIEnumDevicesCallback(const sDIDeviceInstance* instance, void*)
{
  // The low byte is the device type; the bits above it hold the subtype and other flags.
  u32 type = instance->devType & 0xFF;
  if (type != DIDEVTYPE_MOUSE && type != DIDEVTYPE_KEYBOARD)
    return DIENUM_CONTINUE;
  // A reference to the matching global, so one path serves both types. The first device of a type
  // that sets up completely is kept, and a failed one leaves room for the next.
  sDIDevice*& kept = type == DIDEVTYPE_MOUSE ? gMouse : gKeyboard;
  if (kept)
    return DIENUM_CONTINUE;
  sDIDevice* d = nullptr;
  if (gDirectInput->CreateDevice(instance->guidInstance, &d, nullptr) != DI_OK)
    return DIENUM_CONTINUE;
  if (!sSetUpInputDevice(d, type)) {
    d->Release();   // a half-made device is released, not dropped
    return DIENUM_CONTINUE;
  }
  kept = d;
  return DIENUM_CONTINUE;
}

// --- Set-up -----------------------------------------------------------------------------

static sDDSurfaceDesc sDesc(u32 flags, u32 caps, u32 width, u32 height)
{
  // Fields not passed in stay zero; flags tells DirectDraw which of them to read, so the zero
  // sizes of a primary surface are ignored.
  sDDSurfaceDesc d = {};
  d.flags = flags;
  d.caps = caps;
  d.width = width;
  d.height = height;
  return d;
}

static void sChooseAdapter()
{
  const sOptions& o = gOptions;
  // The bit must be set in both the mask and the bits. They are read as they stand now, before
  // sInitDevice may replace featureBits with detected ones.
  gPreferLastAdapter = (o.featureMask & o.featureBits & FEATURE_LASTADAPTER) ? 1 : 0;
  // The pointers are cleared without a release, so nothing may be held in them here.
  // DDEnumCallbackEx relies on a non-null directDraw meaning an earlier candidate.
  gDisplay.device = nullptr;
  gDisplay.directDraw = nullptr;
  gDisplay.primary = nullptr;
  gAdapterFound = false;
  sDirectDrawEnumerateEx(DDEnumCallbackEx, nullptr,
                         DDENUM_ATTACHEDSECONDARYDEVICES | DDENUM_DETACHEDSECONDARYDEVICES | DDENUM_NONDISPLAYDEVICES);
  if (!gDisplay.directDraw)
    sFatal("%s", OUTDATED_CARD);
}

static void sInitFullScreen()
{
  // The mode goes first because the primary surface takes its size and pixel format from it.
  i32 result = gDisplay.directDraw->SetDisplayMode(u32(gOptions.width), u32(gOptions.height),
                                                   u32(gOptions.depth), 0, 0);
  if (result != DD_OK)
    sDisplayFatal(result);
  sDDSurfaceDesc desc = sDesc(DDSD_CAPS | DDSD_BACKBUFFERCOUNT,
                              DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE |
                                DDSCAPS_VIDEOMEMORY, 0, 0);
  // Two back buffers and the primary make a flip chain of three surfaces.
  desc.backBufferCount = 2;
  result = gDisplay.directDraw->CreateSurface(&desc, &gDisplay.primary, nullptr);
  if (result != DD_OK)
    sDisplayFatal(result);
  // The returned surface carries a reference of its own, which sExitDisplay gives back separately
  // from the primary's.
  result = gDisplay.primary->GetAttachedSurface(DDSCAPS_BACKBUFFER, &gDisplay.backBuffer);
  if (result != DD_OK)
    sDisplayFatal(result);
  gDisplay.backBufferRect = sRect{0, 0, gOptions.width, gOptions.height};
  gDisplay.screenRect = gDisplay.backBufferRect;
}

static bool sInitWindowed()
{
  // In a window the primary is the whole desktop, so it cannot be flipped; rendering goes to a
  // separate offscreen surface of the client area's size.
  sDDSurfaceDesc desc = sDesc(DDSD_CAPS, DDSCAPS_PRIMARYSURFACE, 0, 0);
  i32 result = gDisplay.directDraw->CreateSurface(&desc, &gDisplay.primary, nullptr);
  if (result != DD_OK)
    return sFailed("primary surface", result);
  sWinRect client = {0, 0, 0, 0};
  sWinGetClientRect(gMainWindow, &client);
  gDisplay.backBufferRect = sRect{0, 0, client.right, client.bottom};
  // A client rectangle starts at 0,0, so right and bottom are its size. A 640x480 client area at
  // 100,50 gives backBufferRect 0,0,640,480 and screenRect 100,50,740,530.
  sWinPoint topLeft = {0, 0}, bottomRight = {client.right, client.bottom};
  sWinClientToScreen(gMainWindow, &topLeft);
  sWinClientToScreen(gMainWindow, &bottomRight);
  gDisplay.screenRect = sRect{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
  desc = sDesc(DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, u32(client.right),
               u32(client.bottom));
  result = gDisplay.directDraw->CreateSurface(&desc, &gDisplay.backBuffer, nullptr);
  if (result != DD_OK)
    return sFailed("back buffer", result);
  sDDClipper* clipper = nullptr;
  result = gDisplay.directDraw->CreateClipper(0, &clipper, nullptr);
  if (result != DD_OK)
    return sFailed("clipper", result);
  // The clipper follows the window's visible region, which keeps blits to the desktop primary off
  // windows lying in front.
  clipper->SetHWnd(0, gMainWindow);
  sDDSetClipper(gDisplay.primary, clipper);
  clipper->Release();   // the primary keeps it
  sDDSurfaceDesc mode = {};
  gDisplay.directDraw->GetDisplayMode(&mode);
  // In a window the program has to take the desktop's mode as it is, and a palette mode cannot be
  // used.
  if (mode.pixelFormat.bitCount <= 8)
    sFatal("%s", NEEDS_HICOLOR);
  return true;
}

static bool sInitZBuffer()
{
  gDisplay.direct3D->EnumZBufferFormats(gDisplay.deviceGuid, D3DEnumZBufferFormatsCallback, &gDisplay.zBufferFormat);
  // The Z buffer has to match the size of the back buffer it is attached to.
  u32 width = u32(gOptions.fullScreen ? gOptions.width : gDisplay.backBufferRect.right);
  u32 height = u32(gOptions.fullScreen ? gOptions.height : gDisplay.backBufferRect.bottom);
  sDDSurfaceDesc desc = sDesc(DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT,
                              DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY, width, height);
  desc.pixelFormat = gDisplay.zBufferFormat;
  // The callback leaves zBufferFormat untouched when nothing matches, so its flags show whether a
  // format was found.
  if (gDisplay.zBufferFormat.flags != DDPF_ZBUFFER)
    return sFailed("Z buffer format", DDERR_NOTFOUND);   // no Z-only format was offered
  i32 result = gDisplay.directDraw->CreateSurface(&desc, &gDisplay.zBuffer, nullptr);
  if (result != DD_OK)
    return sFailed("Z buffer", result);
  // The attachment has to exist before sInitDevice creates the device, which picks up the Z buffer
  // from its render target.
  result = gDisplay.backBuffer->AddAttachedSurface(gDisplay.zBuffer);
  return result == DD_OK || sFailed("Z buffer attachment", result);
}

bool sInitDisplay()
{
  // Installed before the first step that can end the program, so that a fatal exit can release
  // what exists by then.
  sSetFatalReleaseHook(sFatalRelease);
  sChooseAdapter();
  gAdapterFound = true;
  // The cooperative level must be set before surfaces are created. DDSCL_FPUSETUP says the program
  // keeps the FPU in the mode Direct3D wants, so Direct3D need not switch it itself.
  i32 result = gDisplay.directDraw->SetCooperativeLevel(gMainWindow, gOptions.fullScreen
                                                          ? DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE | DDSCL_FPUSETUP
                                                          : DDSCL_NORMAL | DDSCL_FPUSETUP);
  if (result != DD_OK)
    sDisplayFatal(result);
  sSetFpuMode();
  if (gOptions.fullScreen)
    sInitFullScreen();
  else if (!sInitWindowed())
    return false;
  sDDSurfaceDesc desc = {};
  result = gDisplay.backBuffer->GetSurfaceDesc(&desc);
  if (result != DD_OK)
    return sFailed("back buffer description", result);
  gDisplay.displayKind = sDisplayKindOf(desc.pixelFormat);
  sLog("Bitmap Kind of Display: %d (%s)\n", gDisplay.displayKind, sBitmapKindName(gDisplay.displayKind));
  result = gDisplay.directDraw->QueryInterface(IID_IDirect3D7, (void**)&gDisplay.direct3D);
  if (result != DD_OK)
    sDisplayFatal(result);
  if (!sInitZBuffer())
    return false;
  result = sDirectInputCreate(gInstance, DIRECTINPUT_VERSION_7, &gDirectInput, nullptr);
  if (result != DI_OK)
    return sFailed("DirectInput", result);
  // Keyboard and mouse are optional: a device that fails leaves its pointer null and set-up still
  // succeeds.
  gDirectInput->EnumDevices(DIDEVTYPE_ALL, DIEnumDevicesCallback, nullptr, DIEDFL_ATTACHEDONLY);
  return true;
}

// --- The device ---------------------------------------------------------------------------

// Both tbuffer textures and their shared Z; the failing result, or DD_OK.
static i32 sMakeTbuffer()
{
  // 1024 by 512 is the smallest power-of-two size that holds the 640x480 picture.
  sDDSurfaceDesc desc = sDesc(DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT,
                              DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY, 1024, 512);
  // The mask keeps the index inside the eight-entry table.
  desc.pixelFormat = gDisplay.textureFormats[gDisplay.displayKind & 7];
  // On a failure the surfaces already made stay in gDisplay, and sExitDevice releases them.
  for (i32 i = 0; i < 2; i++) {
    i32 result = gDisplay.directDraw->CreateSurface(&desc, &gDisplay.tbuffers[i], nullptr);
    if (result != DD_OK)
      return result;
  }
  desc = sDesc(DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT, DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY, 1024,
               512);
  desc.pixelFormat = gDisplay.zBufferFormat;
  i32 result = gDisplay.directDraw->CreateSurface(&desc, &gDisplay.tbufferZ, nullptr);
  if (result != DD_OK)
    return result;
  for (i32 i = 0; i < 2; i++) {
    result = gDisplay.tbuffers[i]->AddAttachedSurface(gDisplay.tbufferZ);
    if (result != DD_OK)
      return result;
  }
  return DD_OK;
}

static void sInitTbuffer()
{
  bool wanted = gOptions.tbuffer > 0 && gOptions.fullScreen && gOptions.width == 640 && gOptions.height == 480;
  if (wanted) {
    i32 result = sMakeTbuffer();
    if (result == DD_OK) {
      sLog("created a wunderfull tbuffer\n");
      // These turn pixels into texture coordinates: the picture's right edge is 640/1024 = 0.625
      // and its bottom 480/512 = 0.9375.
      gDisplay.tbufferScaleU = 1.0f / 1024.0f;
      gDisplay.tbufferScaleV = 1.0f / 512.0f;
      // New surfaces have undefined contents, so colour and depth are both filled with 0.
      sDDBltFx fx = {0, 0};
      gDisplay.tbuffers[0]->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
      gDisplay.tbuffers[1]->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
      gDisplay.tbufferZ->Blt(nullptr, nullptr, nullptr, DDBLT_DEPTHFILL | DDBLT_WAIT, &fx);
      return;
    }
    char name[100];
    sD3DXGetErrorString(result, name, sizeof name);
    sLog("D3DX error %s\n", name);
  }
  // Reached when the tbuffer is not wanted and when making it failed; clearing the option lets
  // later readers see that there is none.
  gOptions.tbuffer = 0;
  sLog("No tbuffer!\n");
}

static u32 sDetectFeatures()
{
  const sD3DPrimCaps& tri = gDisplay.deviceDesc.triCaps;
  // These two bits do not depend on the caps; the others follow what the device reports.
  u32 bits = FEATURE_MIPFILTER | FEATURE_LASTADAPTER;
  if (!(tri.textureCaps & D3DPTEXTURECAPS_SQUAREONLY))
    bits |= FEATURE_NONSQUARE;
  if (gDisplay.deviceDesc.textureOpCaps & D3DTEXOPCAPS_MODULATE2X)
    bits |= FEATURE_MODULATE2X;
  // Relies on textureKinds, so the texture formats must have been enumerated before.
  if (gDisplay.textureKinds[A8] || gDisplay.textureKinds[ARGB5555])
    bits |= FEATURE_ALPHATEXTURE;
  if (tri.alphaCmpCaps & D3DPCMPCAPS_GREATER)
    bits |= FEATURE_ALPHATEST;
  if (tri.textureCaps & D3DPTEXTURECAPS_TRANSPARENCY)
    bits |= FEATURE_COLORKEY;
  return bits;
}

bool sInitDevice()
{
  i32 result = gDisplay.direct3D->CreateDevice(gDisplay.deviceGuid, gDisplay.backBuffer, &gDisplay.device);
  if (result != D3D_OK)
    return sFailed("3D device", result);
  result = gDisplay.device->GetCaps(&gDisplay.deviceDesc);
  if (result != D3D_OK)
    return sFailed("3D device caps", result);
  // The callback only ever sets entries to 1, so kinds from an earlier device have to be cleared
  // first.
  for (i32 k = 0; k < 8; k++)
    gDisplay.textureKinds[k] = 0;
  gDisplay.device->EnumTextureFormats(D3DEnumTextureFormatsCallback, nullptr);
  sLogText("Texture formats found:");
  for (i32 k = 0; k < 8; k++)
    sLogText(gDisplay.textureKinds[k] ? "1" : "0");
  sLogText("\n");
  sInitTbuffer();
  if (!(gOptions.featureBits & FEATURE_GIVEN))
    gOptions.featureBits = sDetectFeatures();
  // Set last, since from here on a fatal exit also runs sExitDevice.
  gDisplay.ready = true;
  gDisplay.renderTarget = gDisplay.backBuffer;
  return true;
}

// --- Teardown ------------------------------------------------------------------------------

template <typename T>
static void sReleaseObject(T*& object)
{
  // Takes the pointer by reference and nulls it, so a second teardown finds nothing to release.
  if (object)
    object->Release();
  object = nullptr;
}

bool sExitDevice()
{
  // Cleared first, so a fatal error during this teardown does not enter it again through
  // sFatalRelease.
  gDisplay.ready = false;
  // The engine's resources belong to the device and have to go while it still exists.
  gEngine.Release();
  sReleaseObject(gDisplay.tbufferZ);
  for (sDDSurface*& t : gDisplay.tbuffers)
    sReleaseObject(t);
  sReleaseObject(gDisplay.device);
  return true;
}

static void sReleaseInput(sDIDevice*& device)
{
  if (!device)
    return;
  // A device is unacquired before its last reference goes.
  device->Unacquire();
  device->Release();
  device = nullptr;
}

bool sExitDisplay()
{
  // Children go before their makers: the input devices before gDirectInput, the surfaces before
  // directDraw.
  sReleaseInput(gMouse);
  sReleaseInput(gKeyboard);
  sReleaseObject(gDirectInput);
  sReleaseObject(gDisplay.direct3D);
  sReleaseObject(gDisplay.backBuffer);
  sReleaseObject(gDisplay.primary);
  sReleaseObject(gDisplay.zBuffer);
  sReleaseObject(gDisplay.directDraw);
  return true;
}

void sResetDisplay()
{
  gDisplay = sDisplay{};
  gFailure[0] = 0;
  gDirectInput = nullptr;
  gKeyboard = nullptr;
  gMouse = nullptr;
  gMouseButtons = gMouseAxes = 0;
}
