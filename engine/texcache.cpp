// The texture cache: per texture id, how the texture was last prepared (the
// picture's size and kind, the shrink factor, the kind on the card, the mip
// levels). "textures/cache.raw" holds the table, read at Init and written at
// Exit; registration takes sizes from it without loading the picture. When
// an entry changes, the uploaded levels go to "textures/%08x.raw" as BMAP
// records, which nothing reads.
#include "base/loadsave.h"
#include "base/log.h"
#include "engine/engine.h"
#include "images/bitmap.h"

static const char* const kSource = "engcache";

sTextureCacheEntry* sEngine::FindCachedTexture(u32 id)
{
  for (i32 i = 0; i < textureCacheCount; i++)
    if (textureCache[i].id == id)
      return &textureCache[i];
  return nullptr;
}

void sEngine::CacheTexture(sTexture* t, sBitmap** levels, i32 n)
{
  sTextureCacheEntry record = {};
  record.id = t->id;
  record.width = t->width;
  record.height = t->height;
  record.sourceKind = t->sourceKind;
  record.shrink = t->shrink;
  record.kind = t->kind;
  record.levels = n;
  if (t->bitmap)
    sLog("tex %d, bmap %d, id %08x\n", t->sourceKind, i32(t->bitmap->kind), t->id);
  if (i32(levels[0]->kind) != t->kind)
    sAssert(49, kSource);

  sTextureCacheEntry* entry = FindCachedTexture(t->id);
  if (!entry) {
    // A cache never stops the program it speeds up: with the table full
    // (a cache file of other textures) the texture stays uncached.
    if (textureCacheCount == MAX_CACHED_TEXTURES) {
      if (!textureCacheFull)
        sLog("textures/cache.raw is full (%d textures): texture %08x and later new ones are not cached\n",
             i32(MAX_CACHED_TEXTURES), t->id);
      textureCacheFull = 1;
      return;
    }
    entry = &textureCache[textureCacheCount++];
    *entry = sTextureCacheEntry{};
  }
  if (sCmpMem(entry, &record, sizeof record) == 0) {
    sLog("Cache %08x: is identical\n", t->id);
    return;
  }
  *entry = record;

  i64 total = 0;
  for (i32 k = 0; k < n; k++)
    total += levels[k]->GetRecordSize();
  u8* buffer = new u8[total];
  u8* at = buffer;
  for (i32 k = 0; k < n; k++)
    at += levels[k]->WriteRecord(at);
  if (at != buffer + total)
    sAssert(83, kSource);
  char name[64];
  sFormat(name, sizeof(name), "textures/%08x.raw", t->id);
  sSaveFile(name, buffer, i32(total));
  delete[] buffer;
}

// Levels of a full chain of a page holding a w x h picture: the page's
// sides are powers of two, the larger one gives the count.
static i32 sMostLevels(i32 w, i32 h)
{
  i32 side = sNextPow2(w > h ? w : h), levels = 1;
  while (side > 1) {
    side /= 2;
    levels++;
  }
  return levels;
}

// A record read from the file is outside input: one that cannot describe an
// upload is dropped (the picture's own values are then used).
static bool sCacheRecordOk(const sTextureCacheEntry& e)
{
  auto kindOk = [](i32 k) { return k >= i32(RGB565) && k <= i32(A8); };
  auto sideOk = [](i32 s) { return s >= 1 && s <= BITMAP_MAX_SIDE; };
  bool shrinkOk = e.shrink >= 1 && e.shrink <= BITMAP_MAX_SIDE && (e.shrink & (e.shrink - 1)) == 0;
  return kindOk(e.kind) && kindOk(e.sourceKind) && sideOk(e.width) && sideOk(e.height) && shrinkOk &&
         e.levels >= 1 && e.levels <= sMostLevels(e.width, e.height);
}

void sEngine::LoadTextureCache()
{
  textureCacheCount = 0;
  i32 size = 0;
  sReadingFile reading("textures/cache.raw");
  if (!sLoadFile("textures/cache.raw", &size, textureCache, sizeof(textureCache)))
    return;
  u32 records = u32(size) / sizeof(sTextureCacheEntry);
  if (records > MAX_CACHED_TEXTURES)
    sAssert(162, kSource);
  for (u32 i = 0; i < records; i++) {
    const sTextureCacheEntry& e = textureCache[i];
    if (!sCacheRecordOk(e)) {
      sLog("Cache %08x: damaged record dropped\n", e.id);
      continue;
    }
    textureCache[textureCacheCount++] = e;
  }
}

bool sEngine::SaveTextureCache()
{
  return sSaveFile("textures/cache.raw", textureCache, textureCacheCount * i32(sizeof(sTextureCacheEntry)));
}
