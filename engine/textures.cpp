// The texture registry: lookup and registration of texture ids, and the
// resolved texture of a model's texture reference.
//
// Registration here fixes an entry's id, flags and shrink priority; its size,
// picture and pixel kind on the card are settled by the picture side of the
// registry ("LoadTextures").
#include "base/log.h"
#include "engine/engine.h"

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
    sAssert(963, "engine");
  sTexture& t = textures[textureCount++];
  t = sTexture{};
  t.id = id;
  t.flags = flags;
  t.shrinkPriority = i32(flags & TEX_PRIORITY);
  t.kind = i32((flags & TEX_KIND) >> 8);
  t.shrink = 1;
  return &t;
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
