/*
 * Makes surfaces in ordinary memory and carries out their locks, blits, flips, attachments and
 * simulated loss. One creation call allocates a single block for every level or flip buffer, links
 * the part records to a top record, and puts only the top on a live list and in the memory
 * accounts. Writes draw a fresh number from a global counter, which lets the 3D device notice
 * stale copies. Work on pixels first waits for queued drawing, and blits and flips that reach a
 * primary then go through the present step, which calls the installed hook. The memory budget is
 * read from the settings on first need and can be replaced by the test controls at the end.
 */
#include "platform/display/ddsurface.h"

#include <cstdlib>
#include <cstring>

#include "platform/device/testcard.h"
#include "platform/device/raster/raster.h"
#include "platform/device/raster/formats.h"
#include "platform/system/settings.h"

namespace {

// The era's card: 32 MiB for textures, beside what the display mode's own
// surfaces take, so that every mode a desktop offers can start.
const uint64_t TEXTURE_VRAM = 32ull << 20;

// State shared by all surfaces. used and displayUsed grow in sDDCreateSurface and shrink by the
// same amounts in Destroy, from the byte counts the top record keeps.
struct sDDGlobals {
  uint64_t budget = 0;          // exact (PLATFORM_VRAM_KB or a test); 0 = not read yet
  bool budgetRead = false;
  uint64_t used = 0;
  uint64_t displayUsed = 0;     // of used: the display's own surfaces
  sDDSurface* live = nullptr;
  sDDPresentHook presentHook = nullptr;
  uint32_t presents = 0;
  uint32_t loseAt = 0;          // present number that loses surfaces; 0 = never
};

sDDGlobals gDD;
uint64_t gGeneration = 0;

// One counter serves all surfaces, so a new surface never repeats the number of a freed one, even
// at the same address. Counting starts at 1, which leaves 0 for a record not yet numbered.
uint64_t sNextGeneration()
{
  return ++gGeneration;
}

uint64_t sBudget()
{
  // The setting is looked up once, and the flag is set even when there is none, so later calls go
  // straight to the default.
  if (!gDD.budgetRead) {
    gDD.budgetRead = true;
    uint32_t kb = 0;
    if (sSettingNumber("PLATFORM_VRAM_KB", 1, UINT32_MAX, "a whole number of kilobytes from 1 to 4294967295",
                       "the card has 32 MiB for textures beside the display mode's own surfaces", &kb))
      gDD.budget = uint64_t(kb) * 1024;
  }
  // The default grows with the display's share: with 8 MiB of display surfaces it is 40 MiB, which
  // still leaves 32 MiB for textures.
  return gDD.budget ? gDD.budget : TEXTURE_VRAM + gDD.displayUsed;
}

// The display mode's own surfaces: the primary and its flip chain, Z
// buffers and 3D render targets (back buffers, tbuffers).
bool sIsDisplaySurface(uint32_t caps)
{
  return (caps & (DDSCAPS_PRIMARYSURFACE | DDSCAPS_ZBUFFER | DDSCAPS_3DDEVICE)) != 0;
}

// Rows are rounded up to a multiple of 4 bytes: 5 pixels of 2 bytes take 10 bytes and get a pitch
// of 12. Code that walks a surface must step by pitch, not by width times pixel size.
uint32_t sRowPitch(uint32_t width, uint32_t bytes)
{
  return (width * bytes + 3) & ~3u;
}

bool sValidRGBFormat(const sDDPixelFormat& f)
{
  // Depth is stored as one 32-bit float per pixel, so no other Z depth can be held.
  if (f.flags & DDPF_ZBUFFER)
    return f.bitCount == 32;
  return f.bitCount == 8 || f.bitCount == 16 || f.bitCount == 24 || f.bitCount == 32;
}

// Cuts r to (0, 0, w, h); false when nothing is left.
bool sCutRect(sDDRect& r, uint32_t w, uint32_t h)
{
  if (r.left < 0) r.left = 0;
  if (r.top < 0) r.top = 0;
  if (r.right > int32_t(w)) r.right = int32_t(w);
  if (r.bottom > int32_t(h)) r.bottom = int32_t(h);
  return r.left < r.right && r.top < r.bottom;
}

} // namespace

bool sGuidEqual(const sGuid& a, const sGuid& b)
{
  // The bytes can be compared directly because the fields (4 + 2 + 2 + 8 bytes) leave no padding
  // between them.
  return std::memcmp(&a, &b, sizeof(sGuid)) == 0;
}

bool sDDIsZFormat(const sDDPixelFormat& format)
{
  return (format.flags & DDPF_ZBUFFER) != 0;
}

// Blt demands this equality since it copies raw pixel values without conversion. fourCC takes no
// part in it.
bool sDDFormatEqual(const sDDPixelFormat& a, const sDDPixelFormat& b)
{
  return a.flags == b.flags && a.bitCount == b.bitCount && a.rMask == b.rMask && a.gMask == b.gMask &&
         a.bMask == b.bMask && a.aMask == b.aMask && a.zMask == b.zMask;
}

// --- Creation --------------------------------------------------------------------

int32_t sDDCreateSurface(const sDDSurfaceDesc* desc, const sDDSurfaceDefaults* defaults, sDDSurface** out)
{
  if (!desc || !out)
    return DDERR_INVALIDPARAMS;
  *out = nullptr;
  // Fields of the description count only when their flag is set, so caps without DDSD_CAPS are
  // read as none.
  uint32_t caps = (desc->flags & DDSD_CAPS) ? desc->caps : 0;
  bool primary = (caps & DDSCAPS_PRIMARYSURFACE) != 0;
  uint32_t width = 0, height = 0;
  // A primary takes its size from the display mode whatever the description says. Elsewhere the
  // size must be given as a pair: with only one side flagged, both come from the defaults.
  if ((desc->flags & DDSD_WIDTH) && (desc->flags & DDSD_HEIGHT) && !primary) {
    width = desc->width;
    height = desc->height;
  } else if (defaults) {
    width = defaults->width;
    height = defaults->height;
  }
  if (width == 0 || height == 0 || width > 16384 || height > 16384)
    return DDERR_INVALIDPARAMS;

  sDDPixelFormat format = {};
  // A Z buffer has to bring its own format, as the display mode's colour format could not serve
  // it.
  if ((desc->flags & DDSD_PIXELFORMAT) && !primary)
    format = desc->pixelFormat;
  else if (caps & DDSCAPS_ZBUFFER)
    return DDERR_INVALIDPIXELFORMAT;
  else if (defaults)
    format = defaults->format;
  // The Z capability and a Z format must come together or not at all. With neither a given format
  // nor defaults, the bit count is 0 and is refused here.
  if (!sValidRGBFormat(format) || ((caps & DDSCAPS_ZBUFFER) != 0) != sDDIsZFormat(format))
    return DDERR_INVALIDPIXELFORMAT;

  // The parts of the complex surface: mip levels or flip buffers.
  uint32_t levels = 1, buffers = 1;
  if ((caps & DDSCAPS_MIPMAP) && (caps & DDSCAPS_COMPLEX)) {
    // Counts the levels down to 1 x 1: 256 x 64 halves 8 times until both sides are 1, which makes
    // 9 levels. A request for more than that is refused.
    uint32_t full = 1;
    for (uint32_t w = width, h = height; w > 1 || h > 1; w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1)
      full++;
    levels = (desc->flags & DDSD_MIPMAPCOUNT) && desc->mipMapCount > 0 ? desc->mipMapCount : full;
    if (levels > full)
      return DDERR_INVALIDPARAMS;
  }
  if ((caps & DDSCAPS_FLIP) && (caps & DDSCAPS_COMPLEX)) {
    if (!(desc->flags & DDSD_BACKBUFFERCOUNT) || desc->backBufferCount == 0 || desc->backBufferCount > 3)
      return DDERR_INVALIDPARAMS;
    buffers = 1 + desc->backBufferCount;
  }

  uint32_t bytes = format.bitCount / 8;
  uint64_t total = 0;
  // Sums the levels of one buffer with the same halving and pitch as the loop that hands out the
  // memory below. The two must stay in step, or the parts would run past the block.
  for (uint32_t i = 0, w = width, h = height; i < levels; i++, w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1)
    total += uint64_t(sRowPitch(w, bytes)) * h;
  total *= buffers;

  // Memory: asked for, or video memory when it fits. Under the default
  // budget a display surface brings its own room.
  uint64_t budget = sBudget() + (!gDD.budget && sIsDisplaySurface(caps) ? total : 0);
  bool video;
  // An explicit wish for system memory wins over one for video memory. A surface forced into video
  // memory fails when it does not fit, while one with no wish falls back to system memory.
  if (caps & DDSCAPS_SYSTEMMEMORY)
    video = false;
  else if (caps & (DDSCAPS_VIDEOMEMORY | DDSCAPS_PRIMARYSURFACE))
    video = true;
  else
    video = gDD.used + total <= budget;
  if (video && gDD.used + total > budget)
    return DDERR_OUTOFVIDEOMEMORY;
  // From here on exactly one of system or video memory is set, so later code can tell the
  // placement from caps alone.
  caps = (caps & ~(DDSCAPS_SYSTEMMEMORY | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM)) |
         (video ? DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM : DDSCAPS_SYSTEMMEMORY);

  // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding up to 64.
  uint8_t* storage = static_cast<uint8_t*>(std::aligned_alloc(64, (total + 63) & ~uint64_t(63)));
  if (!storage)
    return DDERR_OUTOFMEMORY;
  // Zeroed memory reads as depth 0.0 in a Z buffer, the far end.
  std::memset(storage, 0, total);

  sDDSurface* top = new sDDSurface();
  top->storage = storage;
  // Only the top record carries the byte counts, for the whole chain, and a system memory surface
  // counts as 0. Destroy subtracts exactly these numbers.
  top->vramBytes = video ? total : 0;
  top->displayBytes = sIsDisplaySurface(caps) ? top->vramBytes : 0;
  gDD.used += top->vramBytes;
  gDD.displayUsed += top->displayBytes;
  uint8_t* at = storage;
  sDDSurface* prev = nullptr;
  for (uint32_t b = 0; b < buffers; b++) {
    uint32_t w = width, h = height;
    sDDSurface* prevLevel = nullptr;
    for (uint32_t i = 0; i < levels; i++) {
      sDDSurface* s = b == 0 && i == 0 ? top : new sDDSurface();
      s->generation = sNextGeneration();
      s->width = w;
      s->height = h;
      s->format = format;
      s->pitch = int32_t(sRowPitch(w, bytes));
      s->bits = at;
      s->root = top;
      s->caps = caps;
      // Only the front keeps the primary capability, so a Blt into a back buffer presents nothing.
      // The first back buffer alone is marked as such; further ones carry neither mark.
      if (buffers > 1) {
        s->caps &= ~(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FRONTBUFFER | DDSCAPS_BACKBUFFER);
        if (b == 0)
          s->caps |= (caps & DDSCAPS_PRIMARYSURFACE) | DDSCAPS_FRONTBUFFER;
        else if (b == 1)
          s->caps |= DDSCAPS_BACKBUFFER;
      }
      if (desc->flags & DDSD_CKSRCBLT) {
        s->hasKey = true;
        s->key = desc->ckSrcBlt;
      }
      at += uint64_t(s->pitch) * h;
      if (prevLevel)
        prevLevel->nextLevel = s;
      prevLevel = s;
      w = w > 1 ? w / 2 : 1;
      h = h > 1 ? h / 2 : 1;
    }
    sDDSurface* head = b == 0 ? top : prevLevel;   // flip chains have one level
    if (prev)
      prev->nextFlip = head;
    prev = head;
  }
  // A surface without back buffers keeps a null nextFlip, while a flip chain is a ring. Loops over
  // buffers therefore stop both on null and on coming back to the start.
  if (prev != top)
    prev->nextFlip = top;       // the chain closes on the front

  top->nextLive = gDD.live;
  if (gDD.live)
    gDD.live->prevLive = top;
  gDD.live = top;
  *out = top;
  return DD_OK;
}

// --- Life ----------------------------------------------------------------------

sDDSurface::~sDDSurface() = default;

// For code that writes through Bits() directly, without Lock or Blt to advance the number.
void sDDSurface::Touch()
{
  generation = sNextGeneration();
}

uint32_t sDDSurface::AddRef()
{
  return ++refCount;
}

uint32_t sDDSurface::Release()
{
  // A part whose count has reached zero stays allocated until its top goes, so a further Release
  // must not wrap the count.
  if (refCount == 0)
    return 0;
  uint32_t left = --refCount;
  // Only the top's count decides the life of the chain; a reference to a part does not keep it
  // alive. After Destroy this record is gone, so the result comes from the local copy.
  if (left == 0 && root == this)
    Destroy();
  return left;
}

// Frees every part record, then the accounts, the live list entry, the shared block and the record
// itself. Links are read before the record that holds them is deleted, and each record gives back
// its reference to an attached Z buffer.
void sDDSurface::Destroy()
{
  // Parts: every other record of the chain (levels of every buffer).
  sDDSurface* buffer = this;
  do {
    sDDSurface* level = buffer->nextLevel;
    while (level) {
      sDDSurface* next = level->nextLevel;
      if (level->zBuffer)
        level->zBuffer->Release();
      delete level;
      level = next;
    }
    sDDSurface* nextBuffer = buffer->nextFlip;
    if (buffer != this) {
      if (buffer->zBuffer)
        buffer->zBuffer->Release();
      delete buffer;
    }
    buffer = nextBuffer;
  } while (buffer && buffer != this);
  if (zBuffer)
    zBuffer->Release();
  sRasterForgetTexture(this);
  gDD.used -= vramBytes;
  gDD.displayUsed -= displayBytes;
  if (prevLive)
    prevLive->nextLive = nextLive;
  else
    gDD.live = nextLive;
  if (nextLive)
    nextLive->prevLive = prevLive;
  std::free(storage);
  delete this;
}

// --- Description, lock -------------------------------------------------------------

int32_t sDDSurface::GetSurfaceDesc(sDDSurfaceDesc* desc) const
{
  if (!desc)
    return DDERR_INVALIDPARAMS;
  std::memset(desc, 0, sizeof(*desc));
  desc->flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
  desc->width = width;
  desc->height = height;
  desc->pitch = pitch;
  desc->caps = caps;
  desc->pixelFormat = format;
  // The cap is tested as well as the link so that the last level of a chain still reports a count,
  // which is then 1. The count starts at this level, not at the top.
  if (nextLevel || (caps & DDSCAPS_MIPMAP)) {
    desc->flags |= DDSD_MIPMAPCOUNT;
    desc->mipMapCount = Levels();
  }
  if (hasKey) {
    desc->flags |= DDSD_CKSRCBLT;
    desc->ckSrcBlt = key;
  }
  return DD_OK;
}

int32_t sDDSurface::GetPixelFormat(sDDPixelFormat* out) const
{
  if (!out)
    return DDERR_INVALIDPARAMS;
  *out = format;
  return DD_OK;
}

uint32_t sDDSurface::Levels() const
{
  uint32_t n = 0;
  for (const sDDSurface* s = this; s; s = s->nextLevel)
    n++;
  return n;
}

// Only the returned pointer reflects the rectangle; width, height and pitch in desc describe the
// whole surface. For a rectangle at (4, 2) with 2-byte pixels and a pitch of 128, the pointer lies
// 2 * 128 + 4 * 2 = 264 bytes in. Locks nest through lockCount, and while one is open a Blt into
// this surface is refused as busy.
int32_t sDDSurface::Lock(const sDDRect* rect, sDDSurfaceDesc* desc, uint32_t, void*)
{
  if (!desc)
    return DDERR_INVALIDPARAMS;
  if (lost)
    return DDERR_SURFACELOST;
  sRasterFinish();              // the device's queued draws land first
  uint32_t x = 0, y = 0;
  if (rect) {
    if (rect->left < 0 || rect->top < 0 || rect->right > int32_t(width) || rect->bottom > int32_t(height) ||
        rect->left >= rect->right || rect->top >= rect->bottom)
      return DDERR_INVALIDRECT;
    x = uint32_t(rect->left);
    y = uint32_t(rect->top);
  }
  // This clears desc first, so the memory pointer and its flag have to be filled in afterwards.
  GetSurfaceDesc(desc);
  desc->flags |= DDSD_LPSURFACE;
  desc->surface = bits + uint64_t(y) * pitch + uint64_t(x) * BytesPerPixel();
  lockCount++;
  return DD_OK;
}

int32_t sDDSurface::Unlock(const sDDRect*)
{
  if (lockCount == 0)
    return DDERR_NOTLOCKED;
  lockCount--;
  // The lock flags are not kept, so every unlock counts as a write, even after a read-only lock.
  generation = sNextGeneration();
  return DD_OK;
}

// --- Attachments -----------------------------------------------------------------

int32_t sDDSurface::GetAttachedSurface(uint32_t wanted, sDDSurface** out)
{
  if (!out)
    return DDERR_INVALIDPARAMS;
  *out = nullptr;
  sDDSurface* found = nullptr;
  // The first matching capability in this order decides, and a miss does not try the next one.
  // From the first back buffer of a longer chain the next one is reached with DDSCAPS_FLIP, since
  // it lacks the back buffer mark.
  if (wanted & DDSCAPS_ZBUFFER)
    found = zBuffer;
  else if (wanted & DDSCAPS_MIPMAP)
    found = nextLevel;
  else if (wanted & DDSCAPS_BACKBUFFER)
    found = nextFlip && (nextFlip->caps & DDSCAPS_BACKBUFFER) ? nextFlip : nullptr;
  else if (wanted & DDSCAPS_FLIP)
    found = nextFlip;
  if (!found)
    return DDERR_NOTFOUND;
  found->AddRef();
  *out = found;
  return DD_OK;
}

int32_t sDDSurface::AddAttachedSurface(sDDSurface* z)
{
  if (!z || !(z->caps & DDSCAPS_ZBUFFER) || (caps & DDSCAPS_ZBUFFER))
    return DDERR_CANNOTATTACHSURFACE;
  if (zBuffer)
    return DDERR_SURFACEALREADYATTACHED;
  // A larger Z buffer is fine, but a smaller one would leave pixels without depth.
  if (z->width < width || z->height < height)
    return DDERR_CANNOTATTACHSURFACE;
  z->AddRef();
  zBuffer = z;
  return DD_OK;
}

int32_t sDDSurface::DeleteAttachedSurface(uint32_t, sDDSurface* z)
{
  // A null z detaches whatever is attached; otherwise it has to be the attached one.
  if (!zBuffer || (z && z != zBuffer))
    return DDERR_NOTFOUND;
  sDDSurface* old = zBuffer;
  zBuffer = nullptr;
  old->Release();
  return DD_OK;
}

// --- Blt -------------------------------------------------------------------------

void sDDSurface::NotifyPresent(const sDDRect* rect)
{
  if (!(caps & DDSCAPS_PRIMARYSURFACE))
    return;
  gDD.presents++;
  // The scheduled loss happens once and takes the place of the hook call, so that present is
  // counted but not shown.
  if (gDD.loseAt != 0 && gDD.presents == gDD.loseAt) {
    gDD.loseAt = 0;
    sDDTestLoseSurfaces();
    return;
  }
  if (gDD.presentHook)
    gDD.presentHook(this, rect);
}

int32_t sDDSurface::Blt(const sDDRect* dstRect, sDDSurface* src, const sDDRect* srcRect, uint32_t flags,
                        const sDDBltFx* fx)
{
  if (lost || (src && src->lost))
    return DDERR_SURFACELOST;
  if (lockCount > 0)
    return DDERR_SURFACEBUSY;
  sRasterFinish();
  sDDRect d = dstRect ? *dstRect : sDDRect{0, 0, int32_t(width), int32_t(height)};
  // Keeps the rectangle as asked for, before cutting, because the scale and the source offset are
  // worked out from it.
  sDDRect wanted = d;
  if (flags & (DDBLT_COLORFILL | DDBLT_DEPTHFILL)) {
    if (!fx || ((flags & DDBLT_DEPTHFILL) && !(caps & DDSCAPS_ZBUFFER)))
      return DDERR_INVALIDPARAMS;
    // A destination wholly outside the surface succeeds without a new generation or a present.
    if (!sCutRect(d, width, height))
      return DD_OK;
    uint32_t value = fx->fillColor;
    if (flags & DDBLT_DEPTHFILL) {
      // Maps the full 32-bit range to 0.0..1.0 and stores the float's bits as the fill value. The
      // division is done in double because a float cannot hold all 32-bit integers exactly.
      float depth = float(double(fx->fillDepth) / 4294967295.0);
      std::memcpy(&value, &depth, 4);
    }
    sRasterFillRect(bits, pitch, BytesPerPixel(), d.left, d.top, d.right, d.bottom, value);
    generation = sNextGeneration();
    if (!(caps & DDSCAPS_ZBUFFER))
      NotifyPresent(&d);
    return DD_OK;
  }
  if (!src)
    return DDERR_INVALIDPARAMS;
  if (!sDDFormatEqual(format, src->format))
    return DDERR_INVALIDPIXELFORMAT;
  sDDRect s = srcRect ? *srcRect : sDDRect{0, 0, int32_t(src->width), int32_t(src->height)};
  if (s.left < 0 || s.top < 0 || s.right > int32_t(src->width) || s.bottom > int32_t(src->height) ||
      s.left >= s.right || s.top >= s.bottom || wanted.left >= wanted.right || wanted.top >= wanted.bottom)
    return DDERR_INVALIDRECT;
  if (!sCutRect(d, width, height))
    return DD_OK;
  // Nearest-pixel stepping in 16.16 over the wanted rectangle, so that a cut
  // destination still shows the matching part of the source.
  int64_t stepX = (int64_t(s.right - s.left) << 16) / (wanted.right - wanted.left);
  // Half a step is added to sample near the middle of each target pixel. Shrinking 4 pixels to 2
  // gives a step of 0x20000 and picks source pixels 1 and 3; stretching 2 to 4 gives 0x8000 and
  // picks 0, 0, 1, 1. The division rounds down, so the last sample stays inside the source
  // rectangle.
  int64_t stepY = (int64_t(s.bottom - s.top) << 16) / (wanted.bottom - wanted.top);
  uint32_t bpp = BytesPerPixel();
  bool keyed = (flags & DDBLT_KEYSRC) && src->hasKey;
  // Without horizontal scaling or a key, whole row pieces can be copied, even if the height is
  // stretched.
  bool same = stepX == 0x10000 && !keyed;
  for (int32_t y = d.top; y < d.bottom; y++) {
    int32_t sy = s.top + int32_t(((int64_t(y - wanted.top) * stepY) + (stepY >> 1)) >> 16);
    const uint8_t* srow = src->bits + int64_t(sy) * src->pitch;
    uint8_t* drow = bits + int64_t(y) * pitch;
    if (same) {
      // Pixels cut off on the left are skipped in the source too: asked for at -8 and cut to 0,
      // the copy starts 8 pixels in.
      int32_t sx = s.left + (d.left - wanted.left);
      std::memmove(drow + int64_t(d.left) * bpp, srow + int64_t(sx) * bpp, size_t(d.right - d.left) * bpp);
      continue;
    }
    for (int32_t x = d.left; x < d.right; x++) {
      int32_t sx = s.left + int32_t(((int64_t(x - wanted.left) * stepX) + (stepX >> 1)) >> 16);
      uint32_t v = 0;
      std::memcpy(&v, srow + int64_t(sx) * bpp, bpp);
      // Key pixels, with both ends of the range included, leave the destination as it was.
      if (keyed && v >= src->key.low && v <= src->key.high)
        continue;
      std::memcpy(drow + int64_t(x) * bpp, &v, bpp);
    }
  }
  generation = sNextGeneration();
  NotifyPresent(&d);
  return DD_OK;
}

// Blits are finished when Blt returns, so loss is the only thing left to report.
int32_t sDDSurface::GetBltStatus(uint32_t) const
{
  return lost ? DDERR_SURFACELOST : DD_OK;
}

// --- Colour key, flip, loss ----------------------------------------------------------

int32_t sDDSurface::SetColorKey(uint32_t flags, const sDDColorKey* k)
{
  if (!(flags & DDCKEY_SRCBLT))
    return DDERR_UNSUPPORTED;
  // A null key removes the one in place. The change is made to this record alone, whereas a key
  // given at creation goes to every part.
  hasKey = k != nullptr;
  key = k ? *k : sDDColorKey{};
  generation = sNextGeneration();
  return DD_OK;
}

int32_t sDDSurface::GetColorKey(uint32_t flags, sDDColorKey* k) const
{
  if (!(flags & DDCKEY_SRCBLT) || !k)
    return DDERR_INVALIDPARAMS;
  if (!hasKey)
    return DDERR_NOCOLORKEY;
  *k = key;
  return DD_OK;
}

// Works only on the front, and target may be null or the next buffer. Records stay in place and
// only their bits pointers move, so the top's storage still names the whole block for freeing.
// Pointers obtained before a flip then belong to another record.
int32_t sDDSurface::Flip(sDDSurface* target, uint32_t)
{
  if (!nextFlip || !(caps & DDSCAPS_FRONTBUFFER))
    return DDERR_NOTFLIPPABLE;
  if (lost)
    return DDERR_SURFACELOST;
  if (target && target != nextFlip)
    return DDERR_INVALIDPARAMS;
  sRasterFinish();
  // Storage moves one place toward the front: front <- back <- third <- front.
  uint8_t* frontBits = bits;
  sDDSurface* s = this;
  // With memory A, B, C for front, back and third, the result is B, C, A. The front's pointer is
  // saved first because the first step overwrites it.
  while (s->nextFlip != this) {
    s->bits = s->nextFlip->bits;
    s->generation = sNextGeneration();
    s = s->nextFlip;
  }
  s->bits = frontBits;
  s->generation = sNextGeneration();
  NotifyPresent(nullptr);
  // The present just made may have been the one that loses the surfaces, so the flag is read
  // again.
  return lost ? DDERR_SURFACELOST : DD_OK;
}

int32_t sDDSurface::IsLost() const
{
  return lost ? DDERR_SURFACELOST : DD_OK;
}

// Can be called on any part, since it starts from the top. The memory is left as it was; the new
// generations make cached copies stale.
int32_t sDDSurface::Restore()
{
  // The parts of a complex surface come back with it.
  sDDSurface* top = root ? root : this;
  sDDSurface* buffer = top;
  do {
    for (sDDSurface* level = buffer; level; level = level->nextLevel) {
      level->lost = false;
      level->generation = sNextGeneration();
    }
    buffer = buffer->nextFlip;
  } while (buffer && buffer != top);
  return DD_OK;
}

void sDDRestoreAllSurfaces()
{
  for (sDDSurface* s = gDD.live; s; s = s->nextLive)
    s->Restore();
}

void sDDGetAvailableVidMem(uint32_t* total, uint32_t* free)
{
  uint64_t budget = sBudget();
  // The budget can be set below what is already in use, where a plain subtraction would wrap.
  uint64_t left = budget > gDD.used ? budget - gDD.used : 0;
  // The results are 32 bits wide, so a budget of 4 GiB or more is reported as 0xFFFFFFFF.
  if (total)
    *total = uint32_t(budget > 0xFFFFFFFFull ? 0xFFFFFFFFull : budget);
  if (free)
    *free = uint32_t(left > 0xFFFFFFFFull ? 0xFFFFFFFFull : left);
}

void sDDSetPresentHook(sDDPresentHook hook)
{
  gDD.presentHook = hook;
}

// --- Test controls -------------------------------------------------------------------

void sDDTestSetVideoMemoryKB(uint32_t kilobytes)
{
  gDD.budget = uint64_t(kilobytes) * 1024;
  gDD.budgetRead = kilobytes != 0;   // 0: PLATFORM_VRAM_KB read again, else the default
}

void sDDTestLoseSurfaces()
{
  // System memory surfaces are skipped. Z buffers are top surfaces of their own on this list, so
  // they need no visit through the surface they are attached to.
  for (sDDSurface* top = gDD.live; top; top = top->nextLive) {
    if (!(top->caps & DDSCAPS_VIDEOMEMORY))
      continue;
    sDDSurface* buffer = top;
    do {
      for (sDDSurface* level = buffer; level; level = level->nextLevel)
        level->lost = true;
      buffer = buffer->nextFlip;
    } while (buffer && buffer != top);
  }
}

void sDDTestLoseAtPresent(uint32_t present)
{
  // Counted from now: after 5 presents, a value of 2 loses the surfaces at the 7th. Zero cancels a
  // planned loss.
  gDD.loseAt = present ? gDD.presents + present : 0;
}

uint32_t sDDTestPresentCount()
{
  return gDD.presents;
}

// Pixels come row after row without pitch padding, each as sDDReadPixel gives it; a null surface
// gives an empty result.
std::vector<uint32_t> sDDReadBack(const sDDSurface* s)
{
  std::vector<uint32_t> out;
  if (!s)
    return out;
  out.resize(size_t(s->Width()) * s->Height());
  for (uint32_t y = 0; y < s->Height(); y++)
    for (uint32_t x = 0; x < s->Width(); x++)
      out[size_t(y) * s->Width() + x] = sDDReadPixel(s, x, y);
  return out;
}

uint32_t sDDReadPixel(const sDDSurface* s, uint32_t x, uint32_t y)
{
  if (!s || x >= s->Width() || y >= s->Height())
    return 0;
  sRasterFinish();
  uint32_t v = 0;
  std::memcpy(&v, s->Bits() + uint64_t(y) * s->Pitch() + uint64_t(x) * s->BytesPerPixel(), s->BytesPerPixel());
  // Depth comes back as the raw bits of the float, not as a colour.
  if (sDDIsZFormat(s->Format()))
    return v;
  return sRasterUnpack(s->Format(), v);
}
