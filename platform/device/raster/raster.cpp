// The texture cache (see raster.h).
#include "platform/device/raster/raster.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>


// --- Texture cache -------------------------------------------------------------------

namespace {

// One surface's converted chain. The level pointers in texture point into texels and keep, so they
// hold only until those vectors are resized.
struct sCachedTexture {
  sRasterTexture texture;
  uint64_t generation[RASTER_MAX_LEVELS];
  bool keyed;
  std::vector<uint32_t> texels;
  std::vector<uint8_t> keep;
};

// References to map elements survive rehashing, so a texture pointer handed out stays good while
// other surfaces are added, until its own entry is erased.
std::unordered_map<const sDDSurface*, sCachedTexture>& sCache()
{
  static std::unordered_map<const sDDSurface*, sCachedTexture> cache;
  return cache;
}

bool sCacheValid(const sCachedTexture& c, const sDDSurface* s, bool keyed)
{
  // The same cap as in sConvert: a chain of 14 levels is stored as 13, and compared uncapped it
  // would be converted again on every call.
  if (c.keyed != keyed || c.texture.levels != std::min<uint32_t>(s->Levels(), RASTER_MAX_LEVELS))
    return false;
  const sDDSurface* l = s;
  for (uint32_t i = 0; i < c.texture.levels; i++, l = l->NextLevel())
    if (c.generation[i] != l->Generation() || c.texture.level[i].width != int32_t(l->Width()) ||
        c.texture.level[i].height != int32_t(l->Height()))
      return false;
  return true;
}

void sConvert(sCachedTexture& c, const sDDSurface* s, bool keyed)
{
  c.keyed = keyed;
  c.texture.levels = std::min<uint32_t>(s->Levels(), RASTER_MAX_LEVELS);
  size_t total = 0;
  const sDDSurface* l = s;
  for (uint32_t i = 0; i < c.texture.levels; i++, l = l->NextLevel())
    total += size_t(l->Width()) * l->Height();
  c.texels.resize(total);
  // Without a key the masks are emptied, and the level's keep pointer is null below.
  c.keep.resize(keyed ? total : 0);
  sDDColorKey key = s->ColorKey();
  sRasterKind kind = sRasterKindOf(s->Format());
  size_t at = 0;
  l = s;
  for (uint32_t i = 0; i < c.texture.levels; i++, l = l->NextLevel()) {
    uint32_t w = l->Width(), h = l->Height(), bpp = l->BytesPerPixel();
    for (uint32_t y = 0; y < h; y++) {
      const uint8_t* row = l->Bits() + uint64_t(y) * l->Pitch();
      uint32_t* out = &c.texels[at + size_t(y) * w];
      for (uint32_t x = 0; x < w; x++) {
        uint32_t v = 0;
        std::memcpy(&v, row + x * bpp, bpp);
        out[x] = kind == RK_ARGB8888 ? v : sRasterUnpack(l->Format(), v);
        if (keyed) {
          // The key is compared with the raw pixel in the surface's own format, both ends
          // included. The first level's key serves the whole chain.
          bool isKey = v >= key.low && v <= key.high;
          c.keep[at + size_t(y) * w + x] = isKey ? 0 : 255;
          if (isKey)
            out[x] = 0;
        }
      }
    }
    sRasterTexture::Level& lv = c.texture.level[i];
    lv.width = int32_t(w);
    lv.height = int32_t(h);
    lv.pitch = int32_t(w);
    c.generation[i] = l->Generation();
    at += size_t(w) * h;
  }
  // Levels lie back to back: after a 4x4 level, the 2x2 one starts at texel 16.
  at = 0;
  for (uint32_t i = 0; i < c.texture.levels; i++) {
    c.texture.level[i].texels = &c.texels[at];
    c.texture.level[i].keep = keyed ? &c.keep[at] : nullptr;
    at += size_t(c.texture.level[i].width) * c.texture.level[i].height;
  }
}

} // namespace

const sRasterTexture* sRasterTextureOf(const sDDSurface* surface, bool keyed)
{
  if (!surface)
    return nullptr;
  // A new entry is zeroed, so its 0 levels fail the check and it is converted. There is one entry
  // per surface, so asking with the other keyed value converts it again in place.
  sCachedTexture& c = sCache()[surface];
  if (!sCacheValid(c, surface, keyed)) {
    sRasterFinish();            // queued draws may read the texels converted before
    sConvert(c, surface, keyed);
  }
  return &c.texture;
}

void sRasterForgetTexture(const sDDSurface* surface)
{
  // Queued draws hold pointers to this entry's texels, so they must be drawn before it is freed.
  sRasterFinish();
  sCache().erase(surface);
}
