/*
 * Collects model-data blocks section by section and joins them into one chain of 32-bit words. The
 * adding methods work on the block opened last, so BeginBlock has to come before them and EndBlock
 * after the block's last addition. While records of varying length are added, their start
 * positions are noted, which lets EndBlock mark the last one without parsing the section. Finish
 * then places the sections, writes the headers and fills layout_, which Layout returns.
 */
#include "tools/modelwrite.h"

void sModelWriter::BeginBlock(uint32_t extraFlags)
{
  blocks_.emplace_back();
  blocks_.back().extraFlags = extraFlags;
}

void sModelWriter::Entry(const sModelEntry& e)
{
  std::vector<uint32_t>& s = blocks_.back().stream;
  // Noted before the push, so it points at the flags word, where EndBlock sets the top bit.
  // Entries run from 1 to 9 words, so the start could not be found from the end.
  blocks_.back().lastEntry = s.size();
  s.push_back(e.flags);
  if (e.flags & 0x1) {
    // The mask keeps the sign bits of a negative x out of y: x = -1, y = 2 gives 0x0002FFFF.
    // Coordinates must fit 16 bits.
    s.push_back((uint32_t(e.position[0]) & 0xFFFF) | uint32_t(e.position[1]) << 16);
    s.push_back(uint32_t(e.position[2]) & 0xFFFF);
  }
  if (e.flags & 0x2)
    s.push_back(e.normal);
  if (e.flags & 0x4)
    s.push_back(e.colour);
  if (e.flags & 0x8) {
    s.push_back(e.uv[0]);
    s.push_back(e.uv[1]);
  }
  if (e.flags & 0x10) {
    s.push_back(e.uv2[0]);
    s.push_back(e.uv2[1]);
  }
  if (e.flags & 0x20)
    s.push_back(e.radius);
}

void sModelWriter::Vertex(int32_t x, int32_t y, int32_t z, uint32_t moreFlags)
{
  sModelEntry e;
  // Field bits passed in moreFlags make Entry write those fields too, as zeros, since only the
  // position is filled in.
  e.flags = 0x1 | moreFlags;
  e.position[0] = x;
  e.position[1] = y;
  e.position[2] = z;
  Entry(e);
}

void sModelWriter::Sphere(int32_t x, int32_t y, int32_t z, uint32_t radius)
{
  sModelEntry e;
  // Position (0x1) and radius (0x20), four words in all with the flags.
  e.flags = 0x21;
  e.position[0] = x;
  e.position[1] = y;
  e.position[2] = z;
  e.radius = radius;
  Entry(e);
}

void sModelWriter::Group(uint16_t flags, uint16_t slot, uint16_t slot2, const std::vector<uint16_t>& corners)
{
  sBlock& b = blocks_.back();
  b.groupStarts.push_back(b.groups.size());
  // Five 16-bit values head a group, the last being the number of triangles: 6 corners give 2.
  b.groups.insert(b.groups.end(), {flags, slot, slot2, 0, uint16_t(corners.size() / 3)});
  b.groups.insert(b.groups.end(), corners.begin(), corners.end());
}

void sModelWriter::TextureRef(uint32_t attributes, uint32_t id)
{
  // A reference is always three words, which EndBlock relies on to find the last one.
  blocks_.back().refs.insert(blocks_.back().refs.end(), {attributes, id, 0});
}

void sModelWriter::ObjectRef(uint32_t objectIndex)
{
  sBlock& b = blocks_.back();
  b.instanceStarts.push_back(b.instances.size());
  // The index shares its word with the bits of 0x30000, so it has to stay below 0x10000.
  b.instances.insert(b.instances.end(), {objectIndex | 0x30000, 1});
}

void sModelWriter::InlineObject(uint32_t flags, uint32_t viewMask, const int32_t r[9], const int32_t p[3])
{
  sBlock& b = blocks_.back();
  b.instanceStarts.push_back(b.instances.size());
  // After the two leading words come four rows of three values and a zero: the rotation's three
  // rows, then the position.
  uint32_t words[18] = {flags, viewMask, uint32_t(r[0]), uint32_t(r[1]), uint32_t(r[2]), 0,
                        uint32_t(r[3]), uint32_t(r[4]), uint32_t(r[5]), 0, uint32_t(r[6]), uint32_t(r[7]),
                        uint32_t(r[8]), 0, uint32_t(p[0]), uint32_t(p[1]), uint32_t(p[2]), 0};
  b.instances.insert(b.instances.end(), words, words + 18);
}

void sModelWriter::Morph(const std::vector<uint32_t>& keyTimes, const std::vector<std::vector<int32_t>>& frames)
{
  std::vector<uint32_t>& m = blocks_.back().morph;
  // The first frame sets the entry count for all, so every frame needs the same length. An entry
  // packs into two words, hence 8 bytes each in the header.
  std::size_t entries = frames.empty() ? 0 : frames[0].size() / 3;
  m = {1, uint32_t(keyTimes.size()), uint32_t(8 * entries)};
  m.insert(m.end(), keyTimes.begin(), keyTimes.end());
  for (const std::vector<int32_t>& f : frames)
    for (std::size_t i = 0; i + 2 < f.size(); i += 3) {
      m.push_back((uint32_t(f[i]) & 0xFFFF) | uint32_t(f[i + 1]) << 16);
      m.push_back(uint32_t(f[i + 2]) & 0xFFFF);
    }
}

void sModelWriter::Lines(const std::vector<uint32_t>& lines)
{
  sBlock& b = blocks_.back();
  b.hasLines = true;
  // An empty list still gives the block a lines section, holding a count of 0. A second call
  // replaces the first list.
  b.lines = {uint32_t(lines.size())};
  b.lines.insert(b.lines.end(), lines.begin(), lines.end());
}

// The last group, reference, instance and stream entry carry their marks.
void sModelWriter::EndBlock()
{
  sBlock& b = blocks_.back();
  if (!b.stream.empty())
    b.stream[b.lastEntry] |= 0x80000000u;
  if (!b.groupStarts.empty())
    b.groups[b.groupStarts.back()] |= 0x8000;
  if (b.refs.size() >= 3)
    b.refs[b.refs.size() - 3] |= 0x80000000u;
  if (!b.instanceStarts.empty())
    b.instances[b.instanceStarts.back()] |= 0x80000000u;
}

std::vector<uint32_t> sModelWriter::Finish()
{
  std::vector<uint32_t> out;
  // The layout is rebuilt from nothing, so a second Finish returns the same chain and offsets.
  layout_.clear();
  for (std::size_t i = 0; i < blocks_.size(); i++) {
    const sBlock& b = blocks_[i];
    sLayout l;
    l.start = uint32_t(out.size());
    // Offsets count words from the block's start, and the header fills the first 8.
    uint32_t at = 8;
    l.stream = at;
    at += uint32_t(b.stream.size());
    l.groups = at;
    // Groups are 16-bit values, so an odd number is rounded up to a whole word: 11 values take 6
    // words.
    at += uint32_t((b.groups.size() + 1) / 2);
    l.refs = at;
    at += uint32_t(b.refs.size());
    l.instances = at;
    at += uint32_t(b.instances.size());
    // An offset of 0 says the block has no morph frames; the lines below do the same.
    l.morph = b.morph.empty() ? 0 : at;
    at += uint32_t(b.morph.size());
    l.lines = b.hasLines ? at : 0;
    at += uint32_t(b.lines.size());
    l.size = at;
    // Growing may move the storage, so the pointer is taken afterwards. The zero fill also covers
    // the unused half word behind an odd group section.
    out.resize(l.start + at, 0);
    uint32_t* w = out.data() + l.start;
    uint32_t last = i + 1 == blocks_.size() ? 0x80000000u : 0;
    // The header counts bytes where the layout counts words. The top bit of the size word marks
    // the chain's last block.
    uint32_t header[8] = {at * 4 | last, l.stream * 4, l.groups * 4, l.refs * 4,
                          l.instances * 4, l.morph * 4, l.lines * 4, b.extraFlags};
    for (int k = 0; k < 8; k++)
      w[k] = header[k];
    for (std::size_t k = 0; k < b.stream.size(); k++)
      w[l.stream + k] = b.stream[k];
    uint16_t* g = reinterpret_cast<uint16_t*>(w + l.groups);
    for (std::size_t k = 0; k < b.groups.size(); k++)
      g[k] = b.groups[k];
    for (std::size_t k = 0; k < b.refs.size(); k++)
      w[l.refs + k] = b.refs[k];
    for (std::size_t k = 0; k < b.instances.size(); k++)
      w[l.instances + k] = b.instances[k];
    for (std::size_t k = 0; k < b.morph.size(); k++)
      w[l.morph + k] = b.morph[k];
    for (std::size_t k = 0; k < b.lines.size(); k++)
      w[l.lines + k] = b.lines[k];
    layout_.push_back(l);
  }
  return out;
}
