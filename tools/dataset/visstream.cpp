// tools/dataset/visstream.cpp - visibility streams as records.
#include "tools/dataset/visstream.h"

#include "tools/dataset/places.h"

#include "scene/scene.h"

#include <algorithm>
#include <map>

// Converts visibility streams between 16-bit codes and timed records, and edits those records. The
// top four bits of a code are its kind, the low twelve half of a 24-bit time or a model number.
// sSwitchSpans samples a scene for spans that sOverrideModel can write into records;
// sEncodeVisStream then puts them in time order.
enum : u16 {
  VIS_KIND = 0xF000,
  VIS_LOW = 0x1000,
  VIS_HIGH = 0x2000,
  VIS_SHOW = 0x3000,
  VIS_HIDE = 0x4000,
};

bool sDecodeVisStream(const std::vector<u16>& stream, std::vector<sVisRecord>* records)
{
  records->clear();
  size_t i = 0;
  while (i < stream.size()) {
    if (i + 1 >= stream.size() || (stream[i] & VIS_KIND) != VIS_LOW || (stream[i + 1] & VIS_KIND) != VIS_HIGH)
      return false;
    sVisRecord r;
    // Time 10000 is 0x2710, stored as 0x1710 and then 0x2002.
    r.time = (stream[i + 1] & 0xFFF) << 12 | (stream[i] & 0xFFF);
    for (i += 2; i < stream.size() && (stream[i] & VIS_KIND) >= VIS_SHOW; i++) {
      u16 kind = stream[i] & VIS_KIND;
      if (kind != VIS_SHOW && kind != VIS_HIDE)
        return false;
      r.codes.push_back(stream[i]);
    }
    if (r.codes.empty())
      return false;
    records->push_back(r);
  }
  return true;
}

std::vector<u16> sEncodeVisStream(std::vector<sVisRecord> records)
{
  // The map sorts by time and joins records of equal time under one time pair, keeping their code
  // order.
  std::map<i32, std::vector<u16>> byTime;
  for (const sVisRecord& r : records)
    byTime[r.time].insert(byTime[r.time].end(), r.codes.begin(), r.codes.end());
  std::vector<u16> out;
  for (const auto& [time, codes] : byTime) {
    // The decoder rejects a time without codes, so none is written.
    if (codes.empty())
      continue;
    out.push_back(u16(VIS_LOW | (time & 0xFFF)));
    out.push_back(u16(VIS_HIGH | ((time >> 12) & 0xFFF)));
    out.insert(out.end(), codes.begin(), codes.end());
  }
  return out;
}

std::vector<u16> sVisibleFromStart(i32 models)
{
  sVisRecord start = {0, {}};
  // Model numbers must stay below 4096, or they would run into the kind bits.
  for (i32 i = 0; i < models; i++)
    start.codes.push_back(u16(VIS_SHOW | i));
  return sEncodeVisStream({start});
}

std::vector<u8> sVisStreamBytes(const std::vector<u16>& stream)
{
  std::vector<u8> bytes;
  for (u16 c : stream) {
    bytes.push_back(u8(c));
    bytes.push_back(u8(c >> 8));
  }
  return bytes;
}

// Samples every 100 ms, so edges land on multiples of 100 and a shorter switch can be missed. A
// span still on at the last sample keeps end as its off time.
std::vector<sVisSpan> sSwitchSpans(sScene& scene, u32 mask, i32 end)
{
  std::vector<sVisSpan> spans;
  scene.ResetTracks();
  bool on = false;
  i32 t = 0;
  for (; t <= end; t += 100) {
    scene.SetTime(t, true);
    bool now = (scene.visibility & mask) != 0;
    if (now && !on)
      spans.push_back({t, end});
    else if (!now && on)
      spans.back().off = t;
    on = now;
  }
  return spans;
}

// Old codes of the model go first, so the spans alone decide. The new records are appended out of
// time order and need sEncodeVisStream afterwards.
void sOverrideModel(std::vector<sVisRecord>& records, i32 model, const std::vector<sVisSpan>& spans)
{
  for (sVisRecord& r : records)
    r.codes.erase(std::remove_if(r.codes.begin(), r.codes.end(), [&](u16 c) { return (c & 0xFFF) == model; }),
                  r.codes.end());
  for (const sVisSpan& s : spans) {
    records.push_back({s.on, {u16(VIS_SHOW | model)}});
    records.push_back({s.off, {u16(VIS_HIDE | model)}});
  }
}

u32 sClockPlacedSwitches(i32 first)
{
  if (first >= REC_WALKER_NEAR && first < REC_WALKER_FAR + 196)
    return 1u << REC_TERRAIN | 1u << REC_FLOOR;
  // The same twelve records per group that sPlaceClouds places.
  if (first >= 32 && first < 44)
    return 1u << REC_CLOUDS_A;
  if (first >= 88 && first < 100)
    return 1u << REC_CLOUDS_B;
  return 0;
}
