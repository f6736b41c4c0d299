// Texture surfaces and upload: one attempt of the load phase "LoadTextures".
// Every texture gets a page of its own; each page gets a video-memory
// texture surface (with its mip chain when there is room) and a system-memory
// twin. When all video surfaces exist, each texture's pixels are prepared
// (converted to the page's kind, keyed, halved by the shrink factor, padded
// to powers of two, mip levels made), copied into the twin and loaded into
// video memory; then the registered model streams are rewritten in place to
// doubled colours and page coordinates. ReloadTextures repeats the loading
// into video memory after the display's surfaces were lost.
#include <bit>

#include "base/display.h"
#include "base/log.h"
#include "base/shell.h"
#include "engine/engine.h"
#include "images/bitmap.h"

static const char* const kSource = "enghard";

enum { MAX_LEVELS = 32 };

i32 sMipChainBytes(i32 width, i32 height, i32 bytesPerPixel, i32 limit)
{
  i32 total = width * height * bytesPerPixel;
  while (width != 0 && height != 0 && (width & 1) == 0 && (height & 1) == 0 && limit > 1) {
    width /= 2;
    height /= 2;
    limit--;
    total += width * height * bytesPerPixel;
  }
  return total;
}

// Keyed texels are made transparent by the source colour key (else they
// only get alpha 0 and the device's alpha test drops them).
static bool sColourKeyMode()
{
  u32 features = gOptions.featureBits & gOptions.featureMask;
  return (features & FEATURE_COLORKEY) && !(features & FEATURE_ALPHATEST);
}

// The picture of a texture whose size came from the cache. A cache entry
// that no longer describes its picture gives way to the picture's values,
// before any page is sized from it.
static void sLoadPicture(sTexture* t)
{
  if (t->bitmap)
    return;
  t->bitmap = sLoadTexturePicture(t->id);
  if (!t->bitmap)
    sAssert(1476, kSource);
  sBitmap* b = t->bitmap;
  if (b->width == t->width && b->height == t->height && i32(b->kind) == t->sourceKind)
    return;
  sLog("Cache %08x: stale (%d x %d %s), the picture is %d x %d %s\n", t->id, t->width, t->height,
       sBitmapKindName(t->sourceKind), b->width, b->height, sBitmapKindName(i32(b->kind)));
  t->width = b->width;
  t->height = b->height;
  t->sourceKind = i32(b->kind);
}

// A page's size and pixel format; the caller adds the capabilities.
static sDDSurfaceDesc sPageSurfaceDesc(const sTexturePage* p)
{
  sDDSurfaceDesc desc = {};
  desc.flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
  desc.width = u32(p->width);
  desc.height = u32(p->height);
  desc.pixelFormat = gDisplay.textureFormats[p->kind & 7];
  return desc;
}

// The video surface of a page, with its chain or else one level; the level
// limit it got, or 0 when neither can be made.
static i32 sMakeVideoSurface(sTexturePage* p)
{
  sDDSurfaceDesc desc = sPageSurfaceDesc(p);
  desc.caps = DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY;
  if (gDisplay.directDraw->CreateSurface(&desc, &p->surface, nullptr) >= 0)
    return 255;
  desc.caps = DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY;
  i32 result = gDisplay.directDraw->CreateSurface(&desc, &p->surface, nullptr);
  if (result >= 0)
    return 1;
  p->surface = nullptr;
  sLog("failed %d %08x\n", result & 0x1FF, u32(result));
  return 0;
}

static void sMakeMemorySurface(sTexturePage* p, i32 limit)
{
  sDDSurfaceDesc desc = sPageSurfaceDesc(p);
  desc.caps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
  if (limit != 1)
    desc.caps |= DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
  if (sColourKeyMode()) {
    desc.flags |= DDSD_CKSRCBLT;
    desc.ckSrcBlt.low = desc.ckSrcBlt.high = sColorToIndex(u32(p->kind), 0x00FF00FF);
  }
  if (gDisplay.directDraw->CreateSurface(&desc, &p->memSurface, nullptr) < 0) {
    p->memSurface = nullptr;
    sLog("%d %d", p->width, p->height);
    sFatal("Out of memory for memory suface");
  }
}

// A palette picture asked for as an alpha texture: each entry's grey level
// becomes its alpha over white.
static void sMakeAlpha(sTexture* t)
{
  sLog("Make Alpha %08x\n", t->id);
  u32* palette = t->bitmap->GetPalette();
  for (i32 i = 0; i < 256; i++) {
    u32 c = palette[i];
    u32 alpha = (((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF)) / 3;
    palette[i] = alpha << 24 | 0xFFFFFF;
  }
}

static sBitmap* sHalve(sBitmap* b, bool dither)
{
  sBitmap* half = sHalveBitmap(b, dither ? 0 : 1);
  delete b;
  return half;
}

// The texture's mip levels in its page's kind, level 0 first.
static void sPrepareLevels(sTexture* t, sBitmap** levels, i32 count)
{
  bool dither = (t->flags & TEX_DITHER) != 0;
  if ((t->kind == A8 || t->kind == ARGB5555) && t->sourceKind == INDEX8)
    sMakeAlpha(t);
  sBitmap* m = sConvertBitmap(t->bitmap, u32(t->kind), 0, 0, dither ? 1 : 0);
  if (t->flags & TEX_COLOURKEY)
    sMakeTransparentBitmap(m, 0xFFFF00FF);
  if (t->flags & TEX_KEY_TO_CLEAR)
    sMakeTransparentBitmap(m, 0xFFFF00FF, gViews[0].clearColor);
  for (i32 s = t->shrink; s > 1; s /= 2)
    m = sHalve(m, dither);
  levels[0] = sExtendBitmap(m, sNextPow2(m->width), sNextPow2(m->height));
  delete m;
  for (i32 k = 1; k < count; k++)
    levels[k] = sHalveBitmap(levels[k - 1], dither ? 0 : 1);
  if ((t->flags & TEX_COLOURKEY) && sColourKeyMode())
    for (i32 k = 0; k < count; k++)
      sMakeTransparentBitmap(levels[k], 0, 0x00FF00FF);
}

// Copies the levels into the page's system-memory twin, level k at the
// texture's place halved k times.
static void sCopyLevels(sTexture* t, sBitmap** levels, i32 count)
{
  sDDSurface* surface = t->page->memSurface;
  surface->AddRef();
  for (i32 k = 0; k < count && surface; k++) {
    const sBitmap* level = levels[k];
    sDDSurfaceDesc desc = {};
    if (surface->Lock(nullptr, &desc, 0, nullptr) < 0)
      sFatal("Texture %08x: its surface cannot be locked (level %d)", t->id, k);
    i32 bytes = sBytesPerPixel(level->kind);
    i64 x = t->x >> k, y = t->y >> k;
    if (u32(bytes * 8) != desc.pixelFormat.bitCount || x + level->width > i64(desc.width) ||
        y + level->height > i64(desc.height)) {
      surface->Unlock(nullptr);
      surface->Release();
      sLog("Texture %08x: level %d of %d x %d does not fit its page\n", t->id, k, level->width, level->height);
      sFatal("Texture size mismatch!");
    }
    u8* to = static_cast<u8*>(desc.surface) + y * desc.pitch + x * bytes;
    for (i32 row = 0; row < level->height; row++)
      sCopyMem(to + i64(row) * desc.pitch, level->data + i64(row) * level->pitch, level->width * bytes);
    surface->Unlock(nullptr);
    sDDSurface* next = nullptr;
    if (k + 1 < count)
      surface->GetAttachedSurface(DDSCAPS_TEXTURE | DDSCAPS_MIPMAP, &next);
    surface->Release();
    surface = next;
  }
  if (surface)
    surface->Release();
}

i32 sEngine::CreateTextureSurfaces(i32* needed, i32* avail)
{
  for (i32 i = 0; i < textureCount; i++)
    sLoadPicture(&textures[i]);
  FreePages();
  for (i32 i = 0; i < textureCount; i++)
    AddTexturePage(&textures[i]);
  FreePageMaps();

  *needed = *avail = 0;
  for (i32 i = 0; i < pageCount; i++)
    *needed += sMipChainBytes(pages[i].width, pages[i].height, sBytesPerPixel(u32(pages[i].kind)), 255);
  for (i32 i = 0; i < pageCount; i++) {
    sTexturePage* p = &pages[i];
    i32 limit = sMakeVideoSurface(p);
    if (!limit)
      return 0;
    sMakeMemorySurface(p, limit);
    *avail += sMipChainBytes(p->width, p->height, sBytesPerPixel(u32(p->kind)), limit);
  }

  for (i32 i = 0; i < textureCount; i++) {
    sTexture* t = &textures[i];
    sDDSurfaceDesc desc = {};
    t->page->surface->GetSurfaceDesc(&desc);
    i32 count = desc.mipMapCount ? i32(desc.mipMapCount) : 1;
    if (count > MAX_LEVELS)
      count = MAX_LEVELS;
    sBitmap* levels[MAX_LEVELS];
    sPrepareLevels(t, levels, count);
    sCopyLevels(t, levels, count);
    CacheTexture(t, levels, count);
    for (i32 k = 0; k < count; k++)
      delete levels[k];
  }
  ReloadTextures();
  RewriteStreams(true, sUvToPage, sUvToPage);
  return 1;
}

void sEngine::ReloadTextures()
{
  for (i32 i = 0; i < pageCount; i++)
    if (pages[i].surface && pages[i].memSurface)
      gDisplay.device->Load(pages[i].surface, nullptr, pages[i].memSurface, nullptr, 0);
}

// --- Model streams ------------------------------------------------------------

static i32 sSigned24(u32 word)
{
  return i32(word << 8) >> 8;
}

void sUvToPage(u32* words, const sTexture* t)
{
  if (!t) {
    words[0] = words[1] = 0;
    return;
  }
  const sTexturePage* p = t->page;
  f64 u = (f64(t->width / t->divU) * sSigned24(words[0]) / 65536.0 + t->x) / p->width;
  f64 v = (f64(t->height / t->divV) * sSigned24(words[1]) / 65536.0 + t->y) / p->height;
  words[0] = std::bit_cast<u32>(f32(u));
  words[1] = std::bit_cast<u32>(f32(v));
}

// Bytes B, G and R doubled (stored at half intensity), alpha opaque.
static u32 sDoubleColour(u32 c)
{
  u32 out = 0xFF000000;
  for (i32 shift = 0; shift < 24; shift += 8) {
    u32 channel = (c >> shift) & 0xFF;
    out |= (channel >= 128 ? 255 : channel * 2) << shift;
  }
  return out;
}

void sEngine::RewriteStreams(bool doubleColours, sUvRewrite uv, sUvRewrite uv2)
{
  for (i32 m = 0; m < gModelCount; m++) {
    sModelData* block = gModels[m];
    const sTextureRef* refs = reinterpret_cast<const sTextureRef*>(block->Section(block->textureRefs));
    u32* w = reinterpret_cast<u32*>(block->Section(block->vertexStream));
    for (;;) {
      u32 flags = *w++;
      w += ((flags & VF_POSITION) ? 2 : 0) + ((flags & VF_NORMAL) ? 1 : 0);
      if (flags & VF_COLOUR) {
        if (doubleColours)
          *w = sDoubleColour(*w);
        w++;
      }
      if (flags & VF_UV) {
        uv(w, GetRefTexture(&refs[w[0] >> 24]));
        w += 2;
      }
      if (flags & VF_UV2) {
        uv2(w, GetRefTexture(&refs[w[0] >> 24]));
        w += 2;
      }
      w += (flags & VF_SPHERE) ? 1 : 0;
      if (flags & VF_LAST)
        break;
    }
  }
}
