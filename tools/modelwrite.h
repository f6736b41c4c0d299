// tools/modelwrite.h - writes chains of model-data blocks (the engine's
// ".wdo" layout) for tests and benchmarks.
//
// One block at a time: add stream entries, face groups, texture references,
// instances, optional morph frames and an optional line list, then EndBlock.
// Finish lays the blocks out back to back (header, stream, groups, refs,
// instances, morph frames, lines), sets the size words and the last-entry
// bits, and returns the chain as 32-bit words (so it is 4-byte aligned).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct sModelEntry {
  uint32_t flags = 0;          // sVertexFlags; the fields below are written as they select
  int32_t position[3] = {0, 0, 0};
  uint32_t normal = 0;
  uint32_t colour = 0;
  uint32_t uv[2] = {0, 0};
  uint32_t uv2[2] = {0, 0};
  uint32_t radius = 0;
};

class sModelWriter {
 public:
  // The first word of a uv pair: slot in bits 24-31, a signed 8.16 value below.
  static uint32_t UvWord(uint32_t slot, int32_t value) { return slot << 24 | (uint32_t(value) & 0xFFFFFF); }
  static uint32_t Normal(int x, int y, int z) { return uint32_t(uint8_t(x)) | uint32_t(uint8_t(y)) << 8 | uint32_t(uint8_t(z)) << 16; }

  void BeginBlock(uint32_t extraFlags = 0);
  void Entry(const sModelEntry& entry);
  // A position entry (emitting unless flags say otherwise).
  void Vertex(int32_t x, int32_t y, int32_t z, uint32_t moreFlags = 0x10000);
  // The converter's first entry: the model's centre and enclosing radius.
  void Sphere(int32_t x, int32_t y, int32_t z, uint32_t radius);
  void Group(uint16_t flags, uint16_t slot, uint16_t slot2, const std::vector<uint16_t>& corners);
  void TextureRef(uint32_t attributes, uint32_t id);
  void ObjectRef(uint32_t objectIndex);
  void InlineObject(uint32_t flags, uint32_t viewMask, const int32_t rotation[9], const int32_t position[3]);
  // frames[k] holds x, y, z per morphed entry.
  void Morph(const std::vector<uint32_t>& keyTimes, const std::vector<std::vector<int32_t>>& frames);
  void Lines(const std::vector<uint32_t>& lines);   // each (a | b << 16)
  void EndBlock();

  std::vector<uint32_t> Finish();

  // Word offset of block b's start and of its sections in the finished chain.
  struct sLayout {
    uint32_t start, stream, groups, refs, instances, morph, lines, size;
  };
  const std::vector<sLayout>& Layout() const { return layout_; }

 private:
  struct sBlock {
    uint32_t extraFlags = 0;
    std::vector<uint32_t> stream;
    std::size_t lastEntry = 0;
    std::vector<uint16_t> groups;
    std::vector<std::size_t> groupStarts;
    std::vector<uint32_t> refs;
    std::vector<uint32_t> instances;
    std::vector<std::size_t> instanceStarts;
    std::vector<uint32_t> morph;
    std::vector<uint32_t> lines;
    bool hasLines = false;
  };
  std::vector<sBlock> blocks_;
  std::vector<sLayout> layout_;
};
