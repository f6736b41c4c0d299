// Visibility streams as records, and the stream a recording is saved as.
#include "scene/visstream.h"

#include "engine/engine.h"
#include "engine/modeldata.h"
#include "scene/scene.h"

#include <algorithm>
#include <map>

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
  std::map<i32, std::vector<u16>> byTime;
  for (const sVisRecord& r : records)
    byTime[r.time].insert(byTime[r.time].end(), r.codes.begin(), r.codes.end());
  std::vector<u16> out;
  for (const auto& [time, codes] : byTime) {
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

// The first object record a model is drawn at; -1 for inline objects.
static i32 sFirstRecord(const sModelData* block)
{
  u32 first = *reinterpret_cast<const u32*>(block->Section(block->instances));
  return (first & INSTANCE_REFERENCE) ? i32(first & INSTANCE_OBJECT) : -1;
}

static bool sStampsGoBack(const std::vector<sVisRecord>& records)
{
  for (size_t i = 1; i < records.size(); i++)
    if (records[i].time < records[i - 1].time)
      return true;
  return false;
}

const char* sSettleRecording(const std::vector<u16>& recorded, sScene& timeline, i32 end, std::vector<u16>* out)
{
  std::vector<sVisRecord> records;
  if (!sDecodeVisStream(recorded, &records))
    return "the stream breaks its format";
  if (sStampsGoBack(records))
    return "the stream's time stamps go back";
  i32 time = timeline.time;
  std::map<u32, std::vector<sVisSpan>> spans;   // by switch bits: models share them
  for (i32 model = 0; model < gModelCount; model++) {
    u32 switches = sClockPlacedSwitches(sFirstRecord(gModels[model]));
    if (switches && !spans.count(switches))
      spans[switches] = sSwitchSpans(timeline, switches, end);
    if (switches)
      sOverrideModel(records, model, spans[switches]);
  }
  timeline.ResetTracks();
  timeline.SetTime(time, true);
  *out = sEncodeVisStream(records);
  return nullptr;
}
