// The one check of a model-data block, made when the show hands a chain over.
// Model files are outside input: after this check every reader may walk the
// block without looking at bounds again.
#include "engine/modeldata.h"

#include "base/log.h"
#include "engine/engine.h"

namespace {

// A bounded view of one block: every read names its byte range first.
struct sBlockReader {
  const u8* base;
  u64 size;

  bool Has(u64 offset, u64 bytes) const { return offset <= size && bytes <= size - offset; }
  u32 Word(u64 offset) const
  {
    u32 w;
    sCopyMem(&w, base + offset, 4);
    return w;
  }
  u16 Half(u64 offset) const
  {
    u16 h;
    sCopyMem(&h, base + offset, 2);
    return h;
  }
};

// Each check also gives the end of its section, for the overlap test.
const char* CheckTextureRefs(const sBlockReader& r, u32 offset, sModelCounts* counts, u64* end)
{
  u64 at = offset & SECTION_MASK;
  for (;;) {
    if (!r.Has(at, sizeof(sTextureRef)))
      return "texture references outside the block";
    counts->textureRefs++;
    at += sizeof(sTextureRef);
    if (r.Word(at - sizeof(sTextureRef)) & REF_LAST) {
      *end = at;
      return nullptr;
    }
  }
}

bool SlotOk(u32 slot, const sModelCounts* counts)
{
  return slot < u32(counts->textureRefs);
}

const char* CheckStream(const sBlockReader& r, const sModelData* header, sModelCounts* counts, u64* end)
{
  u64 at = header->vertexStream & SECTION_MASK;
  for (;;) {
    if (!r.Has(at, 4))
      return "vertex stream outside the block";
    u32 flags = r.Word(at);
    u64 words = sStreamEntryWords(flags);
    if (!r.Has(at + 4, words * 4))
      return "vertex stream outside the block";
    u64 field = at + 4 + ((flags & VF_POSITION) ? 8 : 0) + ((flags & VF_NORMAL) ? 4 : 0) + ((flags & VF_COLOUR) ? 4 : 0);
    if ((flags & VF_UV) && !SlotOk(r.Word(field) >> 24, counts))
      return "texture slot of a vertex out of range";
    if (flags & VF_UV)
      field += 8;
    if ((flags & VF_UV2) && !SlotOk(r.Word(field) >> 24, counts))
      return "texture slot of a vertex out of range";
    if (flags & VF_MORPH) {
      if (header->morphFrames == 0)
        return "morphed vertex without morph frames";
      counts->morphEntries++;
    }
    if (flags & VF_EMIT) {
      if (counts->vertices == MODEL_MAX_VERTICES)
        return "more vertices than the vertex pool holds";
      counts->vertices++;
    }
    at += 4 + words * 4;
    if (flags & VF_LAST) {
      *end = at;
      return nullptr;
    }
  }
}

const char* CheckFaceGroups(const sBlockReader& r, u32 offset, sModelCounts* counts, u64* end)
{
  u64 at = offset & SECTION_MASK;
  for (;;) {
    if (!r.Has(at, sizeof(sFaceGroup)))
      return "face group outside the block";
    u16 flags = r.Half(at);
    u16 slot = r.Half(at + 2);
    u16 slot2 = r.Half(at + 4);
    u64 triangles = r.Half(at + 8);
    if ((slot != NO_SLOT && !SlotOk(slot, counts)) || (slot2 != NO_SLOT && !SlotOk(slot2, counts)))
      return "texture slot of a face group out of range";
    at += sizeof(sFaceGroup);
    if (!r.Has(at, triangles * 6))
      return "triangles outside the block";
    for (u64 i = 0; i < triangles * 3; i++)
      if (r.Half(at + 2 * i) >= counts->vertices)
        return "triangle names a vertex the stream does not emit";
    at += triangles * 6;
    counts->groups++;
    counts->triangles += i32(triangles);
    if (flags & GROUP_LAST) {
      *end = at;
      return nullptr;
    }
  }
}

const char* CheckInstances(const sBlockReader& r, u32 offset, sModelCounts* counts, u64* end)
{
  u64 at = offset & SECTION_MASK;
  for (;;) {
    if (!r.Has(at, 4))
      return "instance list outside the block";
    u32 first = r.Word(at);
    u64 bytes = (first & INSTANCE_REFERENCE) ? 8 : 4 * u64(INSTANCE_INLINE_WORDS);
    if (!r.Has(at, bytes))
      return "instance list outside the block";
    if ((first & INSTANCE_REFERENCE) && (first & INSTANCE_OBJECT) >= MAX_OBJECTS)
      return "instance names an object record out of range";
    if (!(first & INSTANCE_REFERENCE) && (first & OBJ_LINES))
      return "inline instance with a line list";
    // The transform knows no other placement (an assertion at the first
    // frame that drew it, which could not name the file).
    if (!(first & INSTANCE_REFERENCE) && ((first & OBJ_PLACEMENT) >> OBJ_PLACEMENT_SHIFT) > PLACE_LOCKED)
      return "inline instance with an unknown placement";
    counts->instances++;
    at += bytes;
    if (first & INSTANCE_LAST) {
      *end = at;
      return nullptr;
    }
  }
}

const char* CheckMorphFrames(const sBlockReader& r, u32 offset, const sModelCounts* counts, u64* end)
{
  u64 at = offset & SECTION_MASK;
  if (!r.Has(at, 12))
    return "morph frames outside the block";
  u64 frames = r.Word(at + 4);
  u64 frameBytes = r.Word(at + 8);
  if (frames == 0)
    return "morph frame count 0";
  if (frameBytes != 8 * u64(counts->morphEntries))
    return "morph frame size does not match the morphed vertices";
  if (!r.Has(at + 12, 4 * frames) || !r.Has(at + 12 + 4 * frames, frames * frameBytes))
    return "morph frames outside the block";
  // Ascending key times: the blend divides by the step between two keys.
  for (u64 k = 1; k < frames; k++)
    if (r.Word(at + 12 + 4 * k) <= r.Word(at + 8 + 4 * k))
      return "morph key times not ascending";
  *end = at + 12 + 4 * frames + frames * frameBytes;
  return nullptr;
}

const char* CheckLines(const sBlockReader& r, u32 offset, sModelCounts* counts, u64* end)
{
  u64 at = offset & SECTION_MASK;
  if (!r.Has(at, 4))
    return "line list outside the block";
  u64 count = r.Word(at);
  if (!r.Has(at + 4, 4 * count))
    return "line list outside the block";
  for (u64 i = 0; i < count; i++) {
    u32 line = r.Word(at + 4 + 4 * i);
    if ((line & 0xFFFF) >= u32(counts->vertices) || (line >> 16) >= u32(counts->vertices))
      return "line names a vertex the stream does not emit";
  }
  counts->lines = i32(count);
  *end = at + 4 + 4 * count;
  return nullptr;
}

// The load writes into the groups, the references and the stream; sections
// apart from the header and from each other keep those writes from changing
// what this check relied on.
struct sSection {
  u64 start, end;
};

const char* CheckOverlaps(const sSection* sections, i32 n)
{
  for (i32 i = 0; i < n; i++) {
    if (sections[i].start < sizeof(sModelData))
      return "section overlaps the block header";
    for (i32 j = i + 1; j < n; j++)
      if (sections[i].start < sections[j].end && sections[j].start < sections[i].end)
        return "sections overlap";
  }
  return nullptr;
}

}  // namespace

const char* sCheckModelData(const sModelData* block, u64 bytes, sModelCounts* counts)
{
  *counts = sModelCounts{};
  if ((reinterpret_cast<uintptr_t>(block) & 3) != 0)
    return "block not on a 4-byte boundary";
  if (bytes < sizeof(sModelData))
    return "block header outside the buffer";
  u64 size = block->size & BLOCK_SIZE_MASK;
  if (size < sizeof(sModelData) || size > bytes)
    return "block size outside the buffer";
  sBlockReader r = {reinterpret_cast<const u8*>(block), size};
  // The sections in the order the checks need: slots before the stream and
  // the groups, emitted vertices before the groups and the lines.
  sSection sections[6];
  i32 n = 0;
  auto at = [&](u32 offset) -> u64* {
    sections[n].start = offset & SECTION_MASK;
    return &sections[n++].end;
  };
  const char* error = CheckTextureRefs(r, block->textureRefs, counts, at(block->textureRefs));
  if (!error)
    error = CheckStream(r, block, counts, at(block->vertexStream));
  if (!error)
    error = CheckFaceGroups(r, block->faceGroups, counts, at(block->faceGroups));
  if (!error)
    error = CheckInstances(r, block->instances, counts, at(block->instances));
  if (!error && block->morphFrames != 0)
    error = CheckMorphFrames(r, block->morphFrames, counts, at(block->morphFrames));
  if (!error && block->lines != 0)
    error = CheckLines(r, block->lines, counts, at(block->lines));
  if (!error)
    error = CheckOverlaps(sections, n);
  return error;
}
