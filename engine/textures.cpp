// The texture registry: lookup and registration of texture ids with the
// choice of each texture's pixel kind on the card, and the load phase
// "LoadTextures", which fits every registered texture into video memory by
// halving the least important ones until all pages can be made.
//
// Surfaces and upload are upload.cpp, the pages pages.cpp, the size cache
// texcache.cpp, the software path's loading software/softtextures.cpp.
#include "base/display.h"
#include "base/log.h"
#include "base/shell.h"
#include "engine/engine.h"
#include "images/bitmap.h"

static const char* const kSource = "engine";

sTexture* sEngine::FindTexture(u32 id)
{
  if (id == NO_TEXTURE)
    return nullptr;
  sRemapTextureId(id);
  for (i32 i = 0; i < textureCount; i++)
    if (textures[i].id == id)
      return &textures[i];
  return nullptr;
}

// "textures/%08x.jpg", else "textures/%08x.bmp" (a missing .bmp ends the
// program inside the picture loader).
sBitmap* sLoadTexturePicture(u32 id)
{
  char name[64];
  sFormat(name, sizeof(name), "textures/%08x.jpg", id);
  sBitmap* picture = sLoadBitmp(name);
  if (!picture) {
    sFormat(name, sizeof(name), "textures/%08x.bmp", id);
    picture = sLoadBitmp(name);
  }
  return picture;
}

static bool sOffered(i32 kind)
{
  return kind >= 0 && kind < 8 && gDisplay.textureKinds[kind];
}

// The kind on the card for a requested kind; may add TEX_DITHER to flags.
i32 sChooseTextureKind(i32 kind, u32* flags)
{
  if (kind == NONE || kind == ARGB1555)
    kind = gOptions.depth == 32 ? ARGB8888 : ARGB1555;
  if (kind == A8 && !sOffered(A8) && sOffered(ARGB5555))
    return ARGB5555;
  if (kind == ARGB8888 && !sOffered(ARGB8888) && sOffered(ARGB1555)) {
    *flags |= TEX_DITHER;
    return ARGB1555;
  }
  if (sOffered(kind))
    return kind;
  if (sOffered(ARGB1555))
    return ARGB1555;
  if (sOffered(RGB565))
    return RGB565;
  sFatal("Ihre 3d-Karte ist sehr seltsam.\nDamit komme ich nicht klar");
}

sTexture* sEngine::AddTexture(u32 id, u32 flags)
{
  if (id == NO_TEXTURE)
    return nullptr;
  sRemapTextureId(id);
  for (i32 i = 0; i < textureCount; i++) {
    sTexture& t = textures[i];
    if (t.id != id)
      continue;
    if (i32(flags & TEX_PRIORITY) < t.shrinkPriority)
      t.shrinkPriority = i32(flags & TEX_PRIORITY);
    return &t;
  }
  if (textureCount == MAX_TEXTURES)
    sAssert(963, kSource);
  sTexture& t = textures[textureCount++];
  t = sTexture{};
  t.id = id;
  t.flags = flags;
  t.shrinkPriority = i32(flags & TEX_PRIORITY);
  t.kind = i32((flags & TEX_KIND) >> 8);
  t.shrink = 1;

  if (const sTextureCacheEntry* cached = FindCachedTexture(id)) {
    t.width = cached->width;
    t.height = cached->height;
    t.sourceKind = cached->sourceKind;
  } else {
    t.bitmap = sLoadTexturePicture(id);
    if (!t.bitmap)
      sAssert(1003, kSource);
    t.width = t.bitmap->width;
    t.height = t.bitmap->height;
    t.sourceKind = i32(t.bitmap->kind);
  }

  if (gSoftwareRendering) {
    t.kind = INDEX8;   // the software loading sets the final kind
    return &t;
  }
  t.kind = sChooseTextureKind(t.kind, &t.flags);
  return &t;
}

i32 sTextureBytes(i32 w, i32 h, i32 kind)
{
  i32 b = sBytesPerPixel(u32(kind));
  i32 total = w * h * b;
  while (w != 0 && h != 0 && (w & 1) == 0 && (h & 1) == 0) {
    w /= 2;
    h /= 2;
    total += w * h * b;
  }
  return total;
}

sTexture* sEngine::PickTextureToShrink()
{
  sTexture* pick = nullptr;
  i32 lowest = 9999;
  for (i32 i = 0; i < textureCount; i++) {
    sTexture& t = textures[i];
    if (t.shrinkPriority > 0 && t.width / t.shrink > 16 && t.height / t.shrink > 16 && t.shrinkPriority < lowest) {
      lowest = t.shrinkPriority;
      pick = &t;
    }
  }
  if (!pick)
    sFatal("%s", OUTDATED_CARD);
  return pick;
}

void sEngine::LoadTextures()
{
  if (gSoftwareRendering) {
    LoadSoftTextures();
    return;
  }
  i32 needed = 0, avail = 0;
  while (!CreateTextureSurfaces(&needed, &avail)) {
    sLog("avail %d, needed %d\n", avail / 1024, needed / 1024);
    do {
      sTexture* t = PickTextureToShrink();
      needed -= sTextureBytes(t->width / t->shrink, t->height / t->shrink, t->kind);
      t->shrinkPriority += 8;
      t->shrink *= 2;
      needed += sTextureBytes(t->width / t->shrink, t->height / t->shrink, t->kind);
    } while (needed > avail);
  }
}

// The reference's 32-bit field holds the entry's index + 1, so that the file
// layout stays as it is with pointers of any width.
sTexture* sEngine::GetRefTexture(const sTextureRef* ref)
{
  if (ref->texture == 0 || ref->texture > u32(textureCount))
    return nullptr;
  return &textures[ref->texture - 1];
}

void sEngine::SetRefTexture(sTextureRef* ref, sTexture* texture)
{
  ref->texture = texture ? u32(texture - textures) + 1 : 0;
}
