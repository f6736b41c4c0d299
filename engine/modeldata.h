// engine/modeldata.h - the engine's model format, the same in memory and in
// ".wdo" files.
//
// A buffer is a chain of blocks, each one model, little-endian, starting on a
// 4-byte boundary:
//   header        8 words (sModelData)
//   vertex stream entries of a flag word and the fields it selects
//   face groups   5 halves and triangleCount x 3 vertex numbers each
//   texture refs  12 bytes each (sTextureRef), the last with bit 31
//   instances     object references (2 words) or inline objects (18 words)
//   morph frames  optional (sMorphFrames)
//   line list     a count word and one word per line
// Offsets are bytes from the block's start; readers ignore their low two
// bits. The engine reads blocks in place and writes into them at load (the
// groups' index buffers, the references' textures and, at texture upload,
// the stream's colour and uv words).
#pragma once

#include "base/types.h"

enum sVertexFlags : u32 {
  VF_POSITION = 0x1,       // 2 words: x | y << 16, z (signed halves, model units)
  VF_NORMAL = 0x2,         // 1 word: x, y, z signed bytes (64 = 1.0)
  VF_COLOUR = 0x4,         // 1 word: B, G, R, A (stored at half intensity)
  VF_UV = 0x8,             // 2 words: slot << 24 | u (signed 8.16), v
  VF_UV2 = 0x10,           // 2 words, the second stage
  VF_SPHERE = 0x20,        // 1 word: radius of a sphere enclosing the model
  VF_MORPH = 0x40,         // position from the morph frames
  VF_EMIT = 0x10000,       // the entry produces a vertex
  VF_ENVMAP = 0x20000,     // uv2 from the normal
  VF_REJECT = 0x80000,     // drop the model when all outcodes so far share a bit
  VF_LAST = 0x80000000,
};

enum : u32 {
  BLOCK_LAST = 0x80000000,
  BLOCK_SIZE_MASK = 0x7FFFFFFC,
  SECTION_MASK = ~3u,
  GROUP_LAST = 0x8000,
  GROUP_FLAGS = 0x7FFF,
  NO_SLOT = 0xFFFF,
  REF_LAST = 0x80000000,
  INSTANCE_LAST = 0x80000000,
  INSTANCE_REFERENCE = 0x20000,
  INSTANCE_OBJECT = 0xFFFF,
  INSTANCE_INLINE_WORDS = 18,
};

// A model's emitted vertices must fit the vertex pool whole.
enum { MODEL_MAX_VERTICES = 32768 };

struct sModelData {
  u32 size;                // bytes to the next block; BLOCK_LAST on the last block
  u32 vertexStream;
  u32 faceGroups;
  u32 textureRefs;
  u32 instances;
  u32 morphFrames;         // 0 = none
  u32 lines;               // 0 = none
  u32 extraFlags;          // bits 0-15: the model's index buffers' extra flags

  u8* Section(u32 offset) { return reinterpret_cast<u8*>(this) + (offset & SECTION_MASK); }
  const u8* Section(u32 offset) const { return reinterpret_cast<const u8*>(this) + (offset & SECTION_MASK); }
  bool IsLast() const { return (size & BLOCK_LAST) != 0; }
  sModelData* Next() { return reinterpret_cast<sModelData*>(reinterpret_cast<u8*>(this) + (size & BLOCK_SIZE_MASK)); }
};
static_assert(sizeof(sModelData) == 32);

// A face group: then triangleCount x 3 vertex numbers; the next group follows.
struct sFaceGroup {
  u16 flags;               // sRenderFlags in bits 0-14, GROUP_LAST
  u16 textureSlot;         // NO_SLOT = none
  u16 texture2Slot;
  u16 indexBuffer;         // written at load
  u16 triangleCount;

  u16* Corners() { return reinterpret_cast<u16*>(this) + 5; }
  const u16* Corners() const { return reinterpret_cast<const u16*>(this) + 5; }
  bool IsLast() const { return (flags & GROUP_LAST) != 0; }
  sFaceGroup* Next() { return reinterpret_cast<sFaceGroup*>(Corners() + 3 * u32(triangleCount)); }
};
static_assert(sizeof(sFaceGroup) == 10);

struct sTextureRef {
  u32 attributes;          // sTextureFlags; REF_LAST
  u32 id;                  // texture id; 0xFFFFFFFF = none
  u32 texture;             // written at load: the resolved texture's entry + 1, 0 = none
};
static_assert(sizeof(sTextureRef) == 12);

// Then keyTimes[frameCount] and frameCount frames of frameBytes bytes.
struct sMorphFrames {
  u32 flagsOr;
  u32 frameCount;
  u32 frameBytes;          // 8 x the number of VF_MORPH entries

  const u32* KeyTimes() const { return reinterpret_cast<const u32*>(this) + 3; }
  const u32* Frame(u32 k) const
  {
    return reinterpret_cast<const u32*>(reinterpret_cast<const u8*>(this) + 12 + 4 * u64(frameCount) + u64(k) * frameBytes);
  }
};

// Stream words an entry carries after its flag word.
inline u32 sStreamEntryWords(u32 flags)
{
  return ((flags & VF_POSITION) ? 2 : 0) + ((flags & VF_NORMAL) ? 1 : 0) + ((flags & VF_COLOUR) ? 1 : 0) +
         ((flags & VF_UV) ? 2 : 0) + ((flags & VF_UV2) ? 2 : 0) + ((flags & VF_SPHERE) ? 1 : 0);
}

// What a checked block holds, as counted by sCheckModelData.
struct sModelCounts {
  i32 vertices;            // emitted entries
  i32 morphEntries;
  i32 groups;
  i32 triangles;
  i32 textureRefs;
  i32 instances;
  i32 lines;
};

// Checks block against the bytes from it to the end of the buffer. Null when
// it is well formed (counts filled in), else what is wrong.
const char* sCheckModelData(const sModelData* block, u64 bytes, sModelCounts* counts);
