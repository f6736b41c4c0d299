// Visibility streams as records, and the stream a recording is saved as.
#include "scene/visstream.h"

#include "base/log.h"
#include "engine/engine.h"
#include "engine/modeldata.h"
#include "scene/scene.h"

#include <algorithm>
#include <map>
#include <set>

// Checks, decodes and encodes streams of 16-bit codes whose top four bits give the kind and whose
// low twelve bits the value. Decoding turns a checked stream into timed records, which can then be
// edited in any order, because encoding sorts and merges them again. Settling a recording joins
// these steps: it plays the timeline to find when switch bits are on, swaps the codes of the
// models they govern for those spans, and encodes the result. The scene passed in is played in
// place, so its time and mask are saved and put back.
enum : u16 {
  VIS_KIND = 0xF000,
  VIS_VALUE = 0x0FFF,
  VIS_LOW = 0x1000,
  VIS_HIGH = 0x2000,
  VIS_SHOW = 0x3000,
  VIS_HIDE = 0x4000,
};

enum : i32 {
  VIS_MAX_CODES = 2097152,   // what the director's stream holds
  // The largest time that two halves of 12 bits can carry.
  VIS_LAST_STAMP = 0xFFFFFF,
  VIS_STEP = 100,            // the recording's step
};

// Walks record by record, moving at along with the code being tested, so a failure leaves it on
// the offending one. An empty stream passes and leaves at unwritten.
bool sVisStreamIsWhole(const u16* codes, i32 length, i32* at, char* why, i32 size)
{
  i32 c = 0;
  while (c < length) {
    *at = c;
    if ((codes[c] & VIS_KIND) != VIS_LOW) {
      sFormat(why, size, "code %04x where a time stamp starts", codes[c]);
      return false;
    }
    *at = ++c;
    if (c == length) {
      sFormat(why, size, "the stream ends inside a time stamp");
      return false;
    }
    if ((codes[c] & VIS_KIND) != VIS_HIGH) {
      sFormat(why, size, "code %04x where the time stamp's high half belongs", codes[c]);
      return false;
    }
    // A code below VIS_SHOW ends the record; the outer loop then demands that it be a low half, so
    // a stray high half fails there.
    for (c++; c < length && codes[c] >= VIS_SHOW; c++) {
      *at = c;
      if ((codes[c] & VIS_KIND) > VIS_HIDE || (codes[c] & VIS_VALUE) >= MAX_MODELS) {
        sFormat(why, size, "code %04x is no model's appear or disappear code", codes[c]);
        return false;
      }
    }
  }
  return true;
}

// A false return leaves records empty, since they are cleared before the check.
bool sDecodeVisStream(const std::vector<u16>& stream, std::vector<sVisRecord>* records)
{
  records->clear();
  i32 at = 0;
  char why[96];
  if (stream.size() > size_t(VIS_MAX_CODES) ||
      !sVisStreamIsWhole(stream.data(), i32(stream.size()), &at, why, sizeof why))
    return false;
  for (size_t i = 0; i < stream.size();) {
    sVisRecord r;
    // The whole-stream check guarantees that i + 1 exists. 0x1170, 0x2011 gives 0x11 << 12 | 0x170
    // = 70000 ms.
    r.time = (stream[i + 1] & VIS_VALUE) << 12 | (stream[i] & VIS_VALUE);
    for (i += 2; i < stream.size() && stream[i] >= VIS_SHOW; i++)
      r.codes.push_back(stream[i]);
    records->push_back(r);
  }
  return true;
}

std::vector<u16> sEncodeVisStream(std::vector<sVisRecord> records)
{
  // The map sorts by time and joins records of equal time, whose codes keep their input order.
  std::map<i32, std::vector<u16>> byTime;
  for (const sVisRecord& r : records)
    byTime[r.time].insert(byTime[r.time].end(), r.codes.begin(), r.codes.end());
  std::vector<u16> out;
  for (const auto& [time, codes] : byTime) {
    // Records that lost all their codes, as sOverrideModel can leave them, write no time stamp.
    if (codes.empty())
      continue;
    out.push_back(u16(VIS_LOW | (time & 0xFFF)));
    out.push_back(u16(VIS_HIGH | ((time >> 12) & 0xFFF)));
    out.insert(out.end(), codes.begin(), codes.end());
  }
  return out;
}

// Two models give 0x1000, 0x2000, 0x3000, 0x3001; zero models give an empty stream.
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

void sRestartTimeline(sScene& scene)
{
  scene.ResetTracks();
  scene.visibility = 0;
}

// The first 100 ms step after t, plus later steps; at most the last stamp.
static i32 sStepAfter(i32 t, i32 later = 0)
{
  // Strictly after t: 250 gives 300, but 300 gives 400; with later = 1, 1000 gives 1200.
  return std::min((t / VIS_STEP + 1 + later) * VIS_STEP, i32(VIS_LAST_STAMP));
}

// The mask changes only when an event fires, and an event at time e fires
// at every time after e: the mask at the times (e, next event time] is the
// one after the events of e. Played from a fresh start, it is 0 up to the
// first event.
std::vector<sVisSpan> sSwitchSpans(sScene& scene, u32 mask, i32 end)
{
  end = std::min(end, i32(VIS_LAST_STAMP));
  std::set<i32> times;
  for (u32 i = 0; i < scene.eventCount; i++)
    if (scene.events[i]->time >= 0 && scene.events[i]->time < end)
      times.insert(scene.events[i]->time);
  u32 kept = scene.visibility;
  sRestartTimeline(scene);
  std::vector<sVisSpan> spans;
  i32 on = -1;   // the event time after which the switch is on
  for (i32 e : times) {
    // One past the event, so that the events at e have fired. The set is sorted, so time only
    // moves forward.
    scene.SetTime(e + 1, true);
    bool now = (scene.visibility & mask) != 0;
    if (now && on < 0)
      on = e;
    else if (!now && on >= 0) {
      spans.push_back({sStepAfter(on), sStepAfter(e, 1)});
      on = -1;
    }
  }
  if (on >= 0)
    spans.push_back({sStepAfter(on), sStepAfter(end, 1)});
  // Rounding can make neighbours touch: on at 250, off at 480, on again at 520 gives an off and an
  // on both at 600, which become one span.
  std::vector<sVisSpan> joined;
  for (const sVisSpan& s : spans)
    if (!joined.empty() && s.on <= joined.back().off)
      joined.back().off = s.off;
    else
      joined.push_back(s);
  scene.ResetTracks();
  scene.visibility = kept;
  return joined;
}

void sOverrideModel(std::vector<sVisRecord>& records, i32 model, const std::vector<sVisSpan>& spans)
{
  // Compares only the value bits, so appear and disappear codes both go.
  for (sVisRecord& r : records)
    r.codes.erase(std::remove_if(r.codes.begin(), r.codes.end(), [&](u16 c) { return (c & 0xFFF) == model; }),
                  r.codes.end());
  // Appended out of time order; sEncodeVisStream sorts them in. Model 5 with span 300 to 1200 gets
  // 0x3005 at 300 and 0x4005 at 1200.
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
  // Equal neighbouring stamps are accepted.
  for (size_t i = 1; i < records.size(); i++)
    if (records[i].time < records[i - 1].time)
      return true;
  return false;
}

const char* sVisStreamFault(const std::vector<u16>& stream)
{
  std::vector<sVisRecord> records;
  // A stream longer than VIS_MAX_CODES is also reported this way.
  if (!sDecodeVisStream(stream, &records))
    return "the stream breaks its format";
  if (sStampsGoBack(records))
    return "the stream's time stamps go back";
  return nullptr;
}

const char* sSettleRecording(const std::vector<u16>& recorded, sScene& timeline, i32 end, std::vector<u16>* out)
{
  if (const char* why = sVisStreamFault(recorded))
    return why;
  std::vector<sVisRecord> records;
  sDecodeVisStream(recorded, &records);
  i32 time = timeline.time;
  u32 mask = timeline.visibility;
  std::map<u32, std::vector<sVisSpan>> spans;   // by switch bits: models share them
  for (i32 model = 0; model < gModelCount; model++) {
    u32 switches = sClockPlacedSwitches(sFirstRecord(gModels[model]));
    // Each distinct set of bits plays the timeline once, however many models share it.
    if (switches && !spans.count(switches))
      spans[switches] = sSwitchSpans(timeline, switches, end);
    if (switches)
      sOverrideModel(records, model, spans[switches]);
  }
  timeline.ResetTracks();
  // Firing events on the way to the old time can change the mask, so the mask is restored last.
  timeline.SetTime(time, true);
  timeline.visibility = mask;
  std::vector<u16> settled = sEncodeVisStream(records);
  if (settled.empty())
    return "the recording settles to no codes (it counted only models that the song or the clock places, and "
           "their switches are never on)";
  if (settled.size() > size_t(VIS_MAX_CODES))
    return "the settled stream holds more codes than the show loads (2097152)";
  *out = settled;
  return nullptr;
}
