// The index buffers: a material per key, growth to the extended size, the
// load's allocation and the drawing order.
#include "engine/engine.h"

#include "base/log.h"

// Gives the face groups of the registered models their index buffers, so that groups with the same
// material share one. AllocIndexBuffer walks gModels and hands a key per group to FindIndexBuffer,
// which returns a matching entry or appends one. SortIndexBuffers then lists the entries in
// sortedBuffers by sort key; a buffer made after it has no place in that list until the next sort.
static const char* const kSource = "engine";

// --- Index buffers ----------------------------------------------------------

void sIndexBufferKey::Set(u32 f, sTexture* t, sTexture* t2)
{
  flags = u16(f);
  extraFlags = 0;
  sortKey = (f & RF_SORT_LATE) ? SORT_IMMEDIATE_LATE : SORT_IMMEDIATE;
  texture = t;
  texture2 = t2;
}

// Overwrites the entry without freeing its old array, so the entry must own none. The new array
// belongs to the buffer until FreeIndexBuffers; a null top counts as empty.
static void MakeBuffer(sIndexBuffer& buffer, const sIndexBufferKey& key)
{
  buffer.flags = key.flags;
  buffer.extraFlags = key.extraFlags;
  buffer.sortKey = key.sortKey;
  buffer.sorted = 0;
  buffer.texture = key.texture;
  buffer.texture2 = key.texture2;
  buffer.capacity = INDEX_BUFFER_SIZE;
  buffer.indices = new u16[INDEX_BUFFER_SIZE];
  buffer.top = nullptr;
}

i32 sEngine::FindIndexBuffer(const sIndexBufferKey* key)
{
  for (i32 i = 0; i < indexBufferCount; i++) {
    const sIndexBuffer& b = indexBuffers[i];
    if (b.flags == key->flags && b.sortKey == key->sortKey && b.extraFlags == key->extraFlags &&
        b.texture == key->texture && b.texture2 == key->texture2)
      return i;
  }
  // Tested after the search, so a full table still serves keys it already holds. Otherwise, with 3
  // buffers and no match, entry 3 is made, 3 is returned and the count becomes 4.
  if (indexBufferCount == MAX_INDEX_BUFFERS)
    sAssert(1168, kSource);
  MakeBuffer(indexBuffers[indexBufferCount], *key);
  return indexBufferCount++;
}

void sEngine::ExtendIndexBuffer(sIndexBuffer* buffer)
{
  if (buffer->capacity >= INDEX_BUFFER_EXTENDED)
    sFatal("Index buffer > 64k words");
  // Counted in indices, not bytes: with top 300 past the start, 600 bytes are copied and top lands
  // at grown + 300. Pointers into the old array are dead afterwards.
  i32 used = buffer->top ? i32(buffer->top - buffer->indices) : 0;
  u16* grown = new u16[INDEX_BUFFER_EXTENDED];
  sCopyMem(grown, buffer->indices, used * 2);
  delete[] buffer->indices;
  buffer->indices = grown;
  buffer->top = grown + used;
  buffer->capacity = INDEX_BUFFER_EXTENDED;
  sLog("extend indexbuffer!\n");
}

void sEngine::AllocIndexBuffer()
{
  if (indexBufferCount == MAX_INDEX_BUFFERS)
    sAssert(1219, kSource);
  sIndexBufferKey plain = {RF_TRIANGLES, 0, SORT_MODEL, nullptr, nullptr};
  MakeBuffer(indexBuffers[indexBufferCount++], plain);

  for (i32 m = 0; m < gModelCount; m++) {
    sModelData* block = gModels[m];
    sTextureRef* refs = reinterpret_cast<sTextureRef*>(block->Section(block->textureRefs));
    for (sFaceGroup* group = reinterpret_cast<sFaceGroup*>(block->Section(block->faceGroups));;
         group = group->Next()) {
      sIndexBufferKey key;
      // The mask drops GROUP_LAST, which marks a position and not a material: 0x8001 and 0x0001
      // must give the same key, or a model's last group would get a buffer of its own.
      key.flags = u16(group->flags & GROUP_FLAGS);
      key.extraFlags = u16(block->extraFlags);
      key.sortKey = (group->flags & RF_SORT_LATE) ? SORT_MODEL_LATE : SORT_MODEL;
      key.texture = nullptr;
      key.texture2 = nullptr;
      if (group->textureSlot != NO_SLOT)
        key.texture = AddTexture(refs[group->textureSlot].id, refs[group->textureSlot].attributes);
      if (group->texture2Slot != NO_SLOT)
        key.texture2 = AddTexture(refs[group->texture2Slot].id, refs[group->texture2Slot].attributes);
      group->indexBuffer = u16(FindIndexBuffer(&key));
      if (group->IsLast())
        break;
    }
    // A second pass, after the groups have handed their textures to AddTexture. It covers the
    // references no group names too, and tests REF_LAST after the work so that the last one is
    // resolved.
    for (sTextureRef* ref = refs;; ref++) {
      SetRefTexture(ref, FindTexture(ref->id));
      if (ref->attributes & REF_LAST)
        break;
    }
  }
}

// Repeatedly the unmarked buffer with the smallest key, the first made on ties.
void sEngine::SortIndexBuffers()
{
  for (i32 i = 0; i < indexBufferCount; i++)
    indexBuffers[i].sorted = 0;
  i32 placed = 0;
  for (;;) {
    sIndexBuffer* best = nullptr;
    for (i32 i = 0; i < indexBufferCount; i++) {
      sIndexBuffer* b = &indexBuffers[i];
      // The strict comparison keeps the earlier entry on ties: keys 5, 2, 5, 2 are placed as
      // entries 1, 3, 0, 2.
      if (!b->sorted && (!best || b->sortKey < best->sortKey))
        best = b;
    }
    if (!best)
      break;
    best->sorted = 1;
    sortedBuffers[placed++] = best;
  }
  if (placed != indexBufferCount)
    sAssert(1514, kSource);
}
