// platform/display/ddsurface.h - the DirectDraw surface record.
//
// Stands in for IDirectDrawSurface7. A surface is CPU memory with a pitch and
// a pixel format described by masks and a bit count, as DirectDraw describes
// it. Complex surfaces link their parts: a flip chain (primary, back buffer,
// third), a mip chain (one record per level), an attached Z buffer. Surfaces
// placed in video memory count against a budget: by default 32 MiB for
// textures on top of what the display's own surfaces take (primary and flip
// chain, Z buffers, render targets), so every display mode starts;
// PLATFORM_VRAM_KB sets the whole budget exactly. Creation fails with
// DDERR_OUTOFVIDEOMEMORY when a surface would pass it. Writing into a primary surface (Flip of its chain,
// Blt into it) calls the present hook that the ddraw module installs; the
// surface itself shows nothing. Blits are synchronous. Lock, Blt, Flip and the
// read-back first finish the draws the 3D device has queued.
//
// Z buffers hold one 32-bit float per pixel (0.0 far, larger nearer).
#pragma once

#include <cstdint>

// --- Results ---------------------------------------------------------------

enum : int32_t {
  DD_OK = 0,
  DDERR_GENERIC = int32_t(0x80004005),
  DDERR_UNSUPPORTED = int32_t(0x80004001),
  DDERR_OUTOFMEMORY = int32_t(0x8007000E),
  DDERR_INVALIDPARAMS = int32_t(0x80070057),
  DDERR_CANNOTATTACHSURFACE = int32_t(0x8876006E),
  DDERR_INVALIDPIXELFORMAT = int32_t(0x88760091),
  DDERR_INVALIDRECT = int32_t(0x88760096),
  DDERR_NOCOLORKEY = int32_t(0x887600D7),
  DDERR_NOTFOUND = int32_t(0x887600FF),
  DDERR_OUTOFVIDEOMEMORY = int32_t(0x8876017C),
  DDERR_SURFACEALREADYATTACHED = int32_t(0x8876019A),
  DDERR_SURFACEBUSY = int32_t(0x887601AE),
  DDERR_SURFACELOST = int32_t(0x887601C2),
  DDERR_NOTFLIPPABLE = int32_t(0x88760246),
  DDERR_NOTLOCKED = int32_t(0x88760248),
};

// --- Descriptions ----------------------------------------------------------

enum : uint32_t {               // sDDSurfaceDesc::flags: which fields are given
  DDSD_CAPS = 0x1,
  DDSD_HEIGHT = 0x2,
  DDSD_WIDTH = 0x4,
  DDSD_PITCH = 0x8,
  DDSD_BACKBUFFERCOUNT = 0x20,
  DDSD_LPSURFACE = 0x800,
  DDSD_PIXELFORMAT = 0x1000,
  DDSD_CKSRCBLT = 0x10000,
  DDSD_MIPMAPCOUNT = 0x20000,
};

enum : uint32_t {               // sDDSurfaceDesc::caps
  DDSCAPS_BACKBUFFER = 0x4,
  DDSCAPS_COMPLEX = 0x8,
  DDSCAPS_FLIP = 0x10,
  DDSCAPS_FRONTBUFFER = 0x20,
  DDSCAPS_OFFSCREENPLAIN = 0x40,
  DDSCAPS_PRIMARYSURFACE = 0x200,
  DDSCAPS_SYSTEMMEMORY = 0x800,
  DDSCAPS_TEXTURE = 0x1000,
  DDSCAPS_3DDEVICE = 0x2000,
  DDSCAPS_VIDEOMEMORY = 0x4000,
  DDSCAPS_ZBUFFER = 0x20000,
  DDSCAPS_MIPMAP = 0x400000,
  DDSCAPS_LOCALVIDMEM = 0x10000000,
};

enum : uint32_t {               // sDDPixelFormat::flags
  DDPF_ALPHAPIXELS = 0x1,
  DDPF_ALPHA = 0x2,
  DDPF_PALETTEINDEXED8 = 0x20,
  DDPF_RGB = 0x40,
  DDPF_ZBUFFER = 0x400,
};

// DDPIXELFORMAT. For a Z format bitCount is the depth and zMask its bits.
struct sDDPixelFormat {
  uint32_t flags;
  uint32_t fourCC;
  uint32_t bitCount;
  uint32_t rMask, gMask, bMask, aMask;
  uint32_t zMask;
};

// DDCOLORKEY: pixel values low..high (inclusive) are the key.
struct sDDColorKey {
  uint32_t low, high;
};

// DDSURFACEDESC2.
struct sDDSurfaceDesc {
  uint32_t flags;               // DDSD_*
  uint32_t width, height;
  int32_t pitch;                // bytes per row (filled in by Lock, GetSurfaceDesc)
  uint32_t backBufferCount;
  uint32_t mipMapCount;         // levels; with DDSCAPS_MIPMAP and no count: the full chain
  sDDColorKey ckSrcBlt;
  sDDPixelFormat pixelFormat;
  uint32_t caps;                // DDSCAPS_*
  void* surface;                // the memory (filled in by Lock)
};

// RECT: right and bottom exclusive.
struct sDDRect {
  int32_t left, top, right, bottom;
};

// GUID, for adapters and devices.
struct sGuid {
  uint32_t data1;
  uint16_t data2, data3;
  uint8_t data4[8];
};
bool sGuidEqual(const sGuid& a, const sGuid& b);

// What a surface takes when its description leaves something out: the
// display mode (primary surfaces, back buffers and plain surfaces without a
// pixel format).
struct sDDSurfaceDefaults {
  uint32_t width, height;
  sDDPixelFormat format;
};

// --- Blit, flip, lock, key flags ---------------------------------------------

enum : uint32_t {
  DDBLT_COLORFILL = 0x400,
  DDBLT_KEYSRC = 0x8000,
  DDBLT_WAIT = 0x1000000,
  DDBLT_DEPTHFILL = 0x2000000,
};

struct sDDBltFx {               // DDBLTFX: the fill values
  uint32_t fillColor;           // a pixel value of the destination's format
  uint32_t fillDepth;           // 0 = far; 0xFFFFFFFF = 1.0
};

enum : uint32_t {
  DDFLIP_WAIT = 0x1,
  DDLOCK_WAIT = 0x1,
  DDLOCK_READONLY = 0x10,
  DDLOCK_WRITEONLY = 0x20,
  DDCKEY_SRCBLT = 0x8,
  DDGBS_CANBLT = 0x1,
  DDGBS_ISBLTDONE = 0x2,
};

// --- The surface -------------------------------------------------------------

class sDDSurface {
public:
  // Reference counting (IUnknown). The last Release of the top surface of a
  // complex surface frees the whole chain; parts hold no storage of their own.
  uint32_t AddRef();
  uint32_t Release();

  int32_t GetSurfaceDesc(sDDSurfaceDesc* desc) const;
  int32_t GetPixelFormat(sDDPixelFormat* format) const;

  // Lock: rect null = the whole surface; desc gets memory and pitch.
  int32_t Lock(const sDDRect* rect, sDDSurfaceDesc* desc, uint32_t flags, void* event);
  int32_t Unlock(const sDDRect* rect);

  // Next mip level (DDSCAPS_MIPMAP), back buffer (DDSCAPS_BACKBUFFER) or
  // attached Z buffer (DDSCAPS_ZBUFFER). The result carries a reference.
  int32_t GetAttachedSurface(uint32_t caps, sDDSurface** out);
  int32_t AddAttachedSurface(sDDSurface* zBuffer);
  int32_t DeleteAttachedSurface(uint32_t flags, sDDSurface* zBuffer);

  // Copy (src non-null; rectangles null = whole; different sizes stretch by
  // nearest pixel), colour fill or depth fill. The destination rectangle is
  // cut to the surface; a source rectangle outside the source is an error.
  int32_t Blt(const sDDRect* dstRect, sDDSurface* src, const sDDRect* srcRect, uint32_t flags,
              const sDDBltFx* fx);
  int32_t GetBltStatus(uint32_t flags) const;

  int32_t SetColorKey(uint32_t flags, const sDDColorKey* key);
  int32_t GetColorKey(uint32_t flags, sDDColorKey* key) const;

  // Rotates a flip chain's storage: the front shows what the back buffer
  // held, the back buffer gets the next one's and the last gets the front's.
  int32_t Flip(sDDSurface* target, uint32_t flags);

  bool IsLostNow() const { return lost; }
  int32_t IsLost() const;       // DD_OK or DDERR_SURFACELOST
  int32_t Restore();

  // --- Direct access for the platform's own modules (device, presenter) ---
  uint32_t Width() const { return width; }
  uint32_t Height() const { return height; }
  int32_t Pitch() const { return pitch; }
  uint32_t Caps() const { return caps; }
  uint32_t BytesPerPixel() const { return format.bitCount / 8; }
  const sDDPixelFormat& Format() const { return format; }
  uint8_t* Bits() { return bits; }
  const uint8_t* Bits() const { return bits; }
  sDDSurface* NextLevel() const { return nextLevel; }
  sDDSurface* ZBuffer() const { return zBuffer; }
  uint32_t Levels() const;      // levels from this one to the chain's end
  bool HasColorKey() const { return hasKey; }
  sDDColorKey ColorKey() const { return key; }
  bool IsVideoMemory() const { return (caps & DDSCAPS_VIDEOMEMORY) != 0; }
  // Changes with every write the device must see; never repeats, so a
  // cached copy is stale exactly when the number differs.
  uint64_t Generation() const { return generation; }
  void Touch();

private:
  friend int32_t sDDCreateSurface(const sDDSurfaceDesc*, const sDDSurfaceDefaults*, sDDSurface**);
  friend void sDDRestoreAllSurfaces();
  friend void sDDTestLoseSurfaces();
  sDDSurface() = default;
  ~sDDSurface();
  void Destroy();
  void NotifyPresent(const sDDRect* rect);

  uint32_t refCount = 1;
  uint32_t width = 0, height = 0;
  int32_t pitch = 0;
  uint32_t caps = 0;
  sDDPixelFormat format = {};
  uint8_t* bits = nullptr;      // this level's / buffer's memory
  uint8_t* storage = nullptr;   // memory owned by this record (all levels live in the top's)
  uint64_t vramBytes = 0;       // counted against the budget (top only)
  uint64_t displayBytes = 0;    // of them: a display surface's, outside the textures' share
  bool lost = false;
  bool hasKey = false;
  sDDColorKey key = {};
  int32_t lockCount = 0;
  uint64_t generation = 0;
  sDDSurface* root = nullptr;   // top of the complex surface (itself when top)
  sDDSurface* nextLevel = nullptr;   // next mip level
  sDDSurface* nextFlip = nullptr;    // next in the flip chain (back buffer, third, then front)
  sDDSurface* zBuffer = nullptr;     // attached Z (one reference held)
  sDDSurface* prevLive = nullptr;    // list of live top surfaces
  sDDSurface* nextLive = nullptr;
};

// CreateSurface: makes a surface from the description. Mip chains: caps
// DDSCAPS_MIPMAP | DDSCAPS_COMPLEX, DDSD_MIPMAPCOUNT for a level count, else
// every level down to 1 x 1 (halving while a side is above 1). Flip chains:
// DDSCAPS_FLIP | DDSCAPS_COMPLEX with DDSD_BACKBUFFERCOUNT. Neither
// DDSCAPS_VIDEOMEMORY nor DDSCAPS_SYSTEMMEMORY: video memory when it fits.
int32_t sDDCreateSurface(const sDDSurfaceDesc* desc, const sDDSurfaceDefaults* defaults, sDDSurface** out);

// Restores every lost surface (RestoreAllSurfaces).
void sDDRestoreAllSurfaces();

// Video memory: the budget and what is left (GetAvailableVidMem). Under the
// default budget what is left is the textures' share not yet taken.
void sDDGetAvailableVidMem(uint32_t* total, uint32_t* free);

// The present hook: called after a Flip of a primary's chain (rect null) and
// after a Blt into a primary (rect = the destination rectangle).
typedef void (*sDDPresentHook)(sDDSurface* primary, const sDDRect* rect);
void sDDSetPresentHook(sDDPresentHook hook);

// Bytes of one pixel row-block: a surface of the format's size (helpers).
bool sDDIsZFormat(const sDDPixelFormat& format);
bool sDDFormatEqual(const sDDPixelFormat& a, const sDDPixelFormat& b);
