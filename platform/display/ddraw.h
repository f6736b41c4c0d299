// platform/display/ddraw.h - DirectDraw 7: adapters, display modes, surfaces, the presenter.
//
// Stands in for DirectDrawEnumerateExA, DirectDrawCreateEx, IDirectDraw7 and
// IDirectDrawClipper. One adapter by default (testcard.h can add more); the
// display modes are 16 bits (5-6-5) and 32 bits at any size up to 4096 x
// 4096, never 8 or 24 bits. Surfaces are platform/display/ddsurface.h's records,
// made in CPU memory; CreateSurface hands them the display mode for what a
// description leaves out.
//
// The presenter shows what reaches the primary surface. Full screen is a
// desktop-size window with the primary scaled to fit, keeping its aspect;
// windowed, the window's client area shows what was just presented into its
// part of the desktop-size primary, on the class's black background.
// Headless, frames are kept in memory. Its settings:
//   PLATFORM_DUMP=DIR        every presented frame as DIR/frame-NNNNNN.png (a
//                            relative DIR in the folder the program was started in)
//   PLATFORM_DUMP_EVERY=K    with PLATFORM_DUMP: only frames 0, K, 2K, ...
//   PLATFORM_FRAMES=N        after N presents the window gets WM_CLOSE
//   PLATFORM_STEP_MS         the stepped clock advances once per present
//   PLATFORM_KEYS            scripted keys, fed after each present (dinput.h)
//   PLATFORM_MOUSE           scripted pointer moves and presses, likewise (dinput.h)
#pragma once

#include <cstdint>

#include "platform/device/d3d.h"
#include "platform/display/ddsurface.h"

enum : int32_t {
  DDERR_INVALIDMODE = int32_t(0x8876005A),
  DDERR_NOEXCLUSIVEMODE = int32_t(0x887600E1),
  DDERR_NOCLIPPERATTACHED = int32_t(0x887600CD),
  DDERR_INVALIDOBJECT = int32_t(0x88760082),
  DDERR_NODIRECTDRAWHW = int32_t(0x887600FB),
  E_NOINTERFACE = int32_t(0x80004002),        // QueryInterface of an interface not offered
};

enum : uint32_t {
  DDSCL_FULLSCREEN = 0x1,
  DDSCL_ALLOWREBOOT = 0x2,
  DDSCL_NOWINDOWCHANGES = 0x4,
  DDSCL_NORMAL = 0x8,
  DDSCL_EXCLUSIVE = 0x10,
  DDSCL_FPUSETUP = 0x800,
  DDENUM_ATTACHEDSECONDARYDEVICES = 0x1,
  DDENUM_DETACHEDSECONDARYDEVICES = 0x2,
  DDENUM_NONDISPLAYDEVICES = 0x8,
  DDENUMRET_CANCEL = 0,
  DDENUMRET_OK = 1,
};

// Interface ids QueryInterface knows.
enum sDDInterface : uint32_t {
  IID_IDirectDraw7 = 1,
  IID_IDirect3D7 = 2,
};

class sDDClipper {
public:
  uint32_t AddRef();
  uint32_t Release();
  int32_t SetHWnd(uint32_t flags, void* window);
  int32_t GetHWnd(void** window) const;

private:
  friend class sDirectDraw;
  sDDClipper() = default;
  void* window = nullptr;
  uint32_t refCount = 1;
};

// SetClipper of a surface: the surface keeps a reference to the clipper
// (null detaches it) until it is released.
int32_t sDDSetClipper(sDDSurface* surface, sDDClipper* clipper);
sDDClipper* sDDGetClipper(const sDDSurface* surface);

typedef int32_t (*sDDEnumDisplayModesCallback)(sDDSurfaceDesc* desc, void* context);

class sDirectDraw {
public:
  uint32_t AddRef();
  uint32_t Release();

  // DDSCL_NORMAL, or DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE; DDSCL_FPUSETUP is
  // accepted (the caller sets the floating-point mode itself).
  int32_t SetCooperativeLevel(void* window, uint32_t flags);
  // Needs the exclusive level; bits 16 or 32.
  int32_t SetDisplayMode(uint32_t width, uint32_t height, uint32_t bits, uint32_t refresh, uint32_t flags);
  int32_t RestoreDisplayMode();
  // The current mode (the desktop's unless one was set): size, pitch, format.
  int32_t GetDisplayMode(sDDSurfaceDesc* desc) const;
  // The modes at 16 and 32 bits of the usual sizes, smallest first.
  int32_t EnumDisplayModes(uint32_t flags, const sDDSurfaceDesc* match, void* context,
                           sDDEnumDisplayModesCallback callback) const;

  int32_t CreateSurface(const sDDSurfaceDesc* desc, sDDSurface** out, void* outer);
  int32_t CreateClipper(uint32_t flags, sDDClipper** out, void* outer);
  int32_t RestoreAllSurfaces();
  int32_t GetAvailableVidMem(uint32_t caps, uint32_t* total, uint32_t* free) const;
  // IID_IDirect3D7: the adapter's Direct3D object; IID_IDirectDraw7: itself.
  int32_t QueryInterface(sDDInterface iid, void** out);

  uint32_t Adapter() const { return adapter; }
  bool IsExclusive() const { return exclusive; }
  void* Window() const { return window; }

private:
  friend int32_t sDirectDrawCreateEx(const sGuid*, sDirectDraw**, void*);
  sDirectDraw() = default;
  uint32_t adapter = 0;
  uint32_t refCount = 1;
  void* window = nullptr;
  bool exclusive = false;
  bool modeSet = false;
  uint32_t modeWidth = 0, modeHeight = 0, modeBits = 0;
};

// Adapter i's GUID (null for the first, the primary display driver, as
// DirectDraw reports it), description and driver name.
typedef int32_t (*sDDEnumCallbackEx)(sGuid* guid, const char* description, const char* driverName,
                                     void* context, void* monitor);
int32_t sDirectDrawEnumerateEx(sDDEnumCallbackEx callback, void* context, uint32_t flags);
// guid null = the first adapter.
int32_t sDirectDrawCreateEx(const sGuid* guid, sDirectDraw** out, void* outer);

// The pixel format of a display mode of 16 or 32 bits.
sDDPixelFormat sDDModeFormat(uint32_t bits);

// --- The presenter ------------------------------------------------------------------

// Presents so far (the presenter's own count).
uint32_t sDDPresents();
// The last presented frame as 0x00RRGGBB pixels, row after row; null before
// the first. Kept headless, and in a window session while dumping.
const uint32_t* sDDPresentedFrame(uint32_t* width, uint32_t* height);
// Writes 0x00RRGGBB pixels as a PNG file, through a temporary file beside it
// ("PATH.tmp") that is renamed over it when whole: false when it cannot, with
// the system's reason (an errno value) in *error, and then no file is left
// but what was there before.
bool sDDWritePng(const char* path, const uint32_t* pixels, uint32_t width, uint32_t height,
                 int* error = nullptr);

// --- For tests ------------------------------------------------------------------------

struct sDDTestConfig {
  int32_t failCreateAdapter = -1;       // DirectDrawCreateEx fails for this adapter
  int32_t failQueryAdapter = -1;        // its IDirect3D7 query fails
  bool failCooperativeLevel = false;
  bool failDisplayMode = false;
  bool failPrimary = false;             // CreateSurface of a primary
  bool failPlainSurface = false;        // CreateSurface of an off-screen plain surface
  bool failZBuffer = false;             // CreateSurface of a Z buffer
  bool failClipper = false;
  bool overrideDesktopFormat = false;   // the desktop's format is desktopFormat
  sDDPixelFormat desktopFormat = {};
};
sDDTestConfig& sDDTest();
// Defaults back, the presenter's count and settings re-read, frames dropped.
void sDDTestReset();
