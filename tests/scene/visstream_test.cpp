// Visibility streams as records: the format both ways, switch spans played
// from a timeline, and the clock-placed models' codes replaced by spans.
#include "scene/visstream.h"

#include "engine/engine.h"
#include "engine/modeldata.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

TEST(VisStream, RecordsRoundTripSortedAndMerged)
{
  std::vector<sVisRecord> records = {{5000, {0x3002}}, {100, {0x3000, 0x3001}}, {5000, {0x4001}}};
  std::vector<u16> stream = sEncodeVisStream(records);
  EXPECT_EQ(stream, (std::vector<u16>{0x1064, 0x2000, 0x3000, 0x3001, 0x1388, 0x2001, 0x3002, 0x4001}));
  std::vector<sVisRecord> back;
  ASSERT_TRUE(sDecodeVisStream(stream, &back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].time, 5000);
  EXPECT_EQ(back[1].codes, (std::vector<u16>{0x3002, 0x4001}));
}

// The streams the show's start and Load Visibility take are the ones that
// decode: a time pair without codes too, a model of 1024 or more never.
TEST(VisStream, DecodesWhatTheShowLoads)
{
  const struct {
    std::vector<u16> stream;
    bool whole;
  } kCases[] = {
    {{}, true},
    {{0x1000, 0x2000}, true},                           // a pair without codes
    {{0x1000, 0x2000, 0x1064, 0x2000, 0x3001}, true},   // and one with
    {{0x1000, 0x2000, 0x33FF, 0x43FF}, true},           // model 1023
    {{0x3000}, false},                                  // no time pair first
    {{0x1000}, false},                                  // half a pair
    {{0x1000, 0x3001}, false},
    {{0x1000, 0x2000, 0x5001}, false},                  // a kind the director refuses
    {{0x1000, 0x2000, 0x3400}, false},                  // model 1024
    {{0x1000, 0x2000, 0x4FFF}, false},
  };
  for (const auto& c : kCases) {
    std::vector<sVisRecord> records;
    i32 at = 0;
    char why[96];
    bool loads = sVisStreamIsWhole(c.stream.data(), i32(c.stream.size()), &at, why, sizeof why);
    EXPECT_EQ(loads, c.whole) << ::testing::PrintToString(c.stream);
    EXPECT_EQ(sDecodeVisStream(c.stream, &records), c.whole) << ::testing::PrintToString(c.stream);
    EXPECT_EQ(sVisStreamFault(c.stream) == nullptr, c.whole);
  }
  std::vector<sVisRecord> records;
  ASSERT_TRUE(sDecodeVisStream({0x1000, 0x2000, 0x1064, 0x2000, 0x3001}, &records));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(records[0].codes.empty());
  EXPECT_EQ(sVisStreamFault({0x1064, 0x2000, 0x3001, 0x1000, 0x2000, 0x4001}),
            std::string("the stream's time stamps go back"));
}

// A scene whose visibility mask becomes each entry's at the entry's time
// (an event starts a spline whose first key holds the mask).
struct MaskAt {
  i32 time;
  u32 mask;
};
static void MaskScene(sScene& scene, const std::vector<MaskAt>& changes)
{
  i32 spline = 1;
  for (const MaskAt& c : changes) {
    for (i32 k = 0; k < 2; k++) {
      sMarker* m = new sMarker;
      m->Clear();
      m->spline = spline;
      m->time = k * 1000;
      m->visibility = k == 0 ? c.mask : 0;
      scene.AddMarker(m);
    }
    sEvent* e = new sEvent;
    e->kind = EVENT_START_SPLINE;
    e->nr = spline++;
    e->time = c.time;
    e->duration = 2000;
    scene.AddEvent(e);
  }
}

// Record 18 (a cloud switch) shows from 1000 to 3000 ms, record 2 from 3000 on.
static void SwitchScene(sScene& scene)
{
  MaskScene(scene, {{1000, 1u << 18}, {3000, 1u << 2}});
}

// An event at time that starts a spline without keys: the mask stays as it was.
static void KeylessSplineAt(sScene& scene, i32 time)
{
  sEvent* e = new sEvent;
  e->kind = EVENT_START_SPLINE;
  e->nr = 99;
  e->time = time;
  e->duration = 2000;
  scene.AddEvent(e);
}

// A cloud's model (first drawn on record 32) registered as the only model
// for as long as it lives, for settling recordings.
struct CloudModel {
  alignas(4) u32 block[9] = {BLOCK_LAST | 36, 0, 0, 0, 32, 0, 0, 0, INSTANCE_LAST | INSTANCE_REFERENCE | 32};
  CloudModel()
  {
    gModels[0] = reinterpret_cast<sModelData*>(block);
    gModelCount = 1;
  }
  ~CloudModel()
  {
    gModels[0] = nullptr;
    gModelCount = 0;
  }
};

static std::vector<std::pair<i32, i32>> Pairs(const std::vector<sVisSpan>& spans)
{
  std::vector<std::pair<i32, i32>> pairs;
  for (const sVisSpan& s : spans)
    pairs.push_back({s.on, s.off});
  return pairs;
}

using Spans = std::vector<std::pair<i32, i32>>;

TEST(VisStream, SpansFollowTheTimelinesMaskAndReplaceTheModelsCodes)
{
  sScene scene;
  SwitchScene(scene);
  // Events fire when the time passes them: 1100 is the first step with the
  // switch on. Playback lowers a count 100 ms ahead of its stamp, so the
  // disappearance lies a step beyond the first step with the switch off.
  EXPECT_EQ(Pairs(sSwitchSpans(scene, sClockPlacedSwitches(32), 5000)), (Spans{{1100, 3200}}));

  std::vector<sVisRecord> records = {{0, {0x3007, 0x3005}}, {600, {0x4007}}};
  sOverrideModel(records, 7, sSwitchSpans(scene, sClockPlacedSwitches(32), 5000));
  std::vector<u16> stream = sEncodeVisStream(records);
  EXPECT_EQ(stream, (std::vector<u16>{0x1000, 0x2000, 0x3005, 0x144C, 0x2000, 0x3007, 0x1C80, 0x2000, 0x4007}));
}

// The spans are those of a fresh start of the timeline, wherever the scene
// stands and whatever was asked of it before; the scene is left at 0 with
// the mask it had. A recording of the cloud settles to the same span, and
// leaves the scene where it stood.
TEST(VisStream, SpansDependOnlyOnTheTimeline)
{
  const u32 cloud = 1u << 18, other = 1u << 2;
  const struct {
    const char* what;
    void (*before)(sScene&);
  } kCases[] = {
    {"a fresh scene", [](sScene&) {}},
    {"the scene at 2000 ms, the cloud switch on", [](sScene& s) { s.SetTime(2000, true); }},
    // The first event keeps the mask: a fresh start's 0, not the cloud's.
    {"the scene at 2000 ms, the cloud switch on, a spline without keys at 500 ms",
     [](sScene& s) {
       KeylessSplineAt(s, 500);
       s.SetTime(2000, true);
     }},
    {"the scene at the end, the other switch on", [](sScene& s) { s.SetTime(5000, true); }},
    {"the scene after the other switch's spans", [](sScene& s) { sSwitchSpans(s, other, 5000); }},
    {"the scene after the cloud's spans", [](sScene& s) { sSwitchSpans(s, cloud, 5000); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    for (u32 mask : {cloud, other}) {
      sScene scene;
      SwitchScene(scene);
      c.before(scene);
      u32 kept = scene.visibility;
      EXPECT_EQ(Pairs(sSwitchSpans(scene, mask, 5000)), (mask == cloud ? Spans{{1100, 3200}} : Spans{{3100, 5200}}));
      EXPECT_EQ(scene.visibility, kept);
      EXPECT_EQ(scene.time, 0);
    }
    CloudModel model;
    sScene scene;
    SwitchScene(scene);
    c.before(scene);
    const i32 time = scene.time;
    const u32 kept = scene.visibility;
    std::vector<u16> settled;
    ASSERT_EQ(sSettleRecording(sEncodeVisStream({{0, {0x3000}}}), scene, 5000, &settled), nullptr);
    EXPECT_EQ(settled, (std::vector<u16>{0x144C, 0x2000, 0x3000, 0x1C80, 0x2000, 0x4000}));
    EXPECT_EQ(scene.time, time);
    EXPECT_EQ(scene.visibility, kept);
  }
}

// The switch's exact times decide, not the 100 ms steps: playback raises a
// count when T + 400 reaches the appearance and lowers it when T + 100
// reaches the disappearance, and the switch is on at T when an event that
// turned it on lies before T and none that turned it off.
TEST(VisStream, SpansKeepTheModelCountedAtEveryMillisecondOfItsSwitch)
{
  const u32 cloud = 1u << 18;
  const struct {
    const char* what;
    std::vector<MaskAt> changes;
    i32 end;
    Spans spans;
  } kCases[] = {
    {"off between two steps", {{1000, cloud}, {2440, 0}}, 5000, {{1100, 2600}}},
    {"on and off between two steps", {{1010, cloud}, {1050, 0}}, 5000, {{1100, 1200}}},
    {"off for less than a step", {{1000, cloud}, {2410, 0}, {2450, cloud}, {3000, 0}}, 5000, {{1100, 3200}}},
    {"off for two steps", {{1000, cloud}, {2000, 0}, {2200, cloud}, {3000, 0}}, 5000, {{1100, 2200}, {2300, 3200}}},
    {"on at the end", {{1000, cloud}}, 5000, {{1100, 5200}}},
    {"on at an end between two steps", {{1000, cloud}}, 4950, {{1100, 5100}}},
    {"on at the stream's last stamp", {{1000, cloud}}, 0xFFFFFF, {{1100, 0xFFFFFF}}},
    {"turned on at the end", {{1000, 0}, {5000, cloud}}, 5000, {}},
    {"never on", {{1000, 1u << 2}}, 5000, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    sScene scene;
    MaskScene(scene, c.changes);
    std::vector<sVisSpan> spans = sSwitchSpans(scene, cloud, c.end);
    EXPECT_EQ(Pairs(spans), c.spans);
    // Played as the show plays it, every millisecond up to the end.
    scene.ResetTracks();
    i32 last = c.end < 20000 ? c.end : 20000;
    for (i32 t = 0; t <= last; t++) {
      scene.SetTime(t, true);
      i32 count = 0;
      for (const sVisSpan& s : spans)
        count += (t + 400 >= s.on) - (t + 100 >= s.off);
      if (scene.visibility & cloud) {
        ASSERT_GT(count, 0) << "culled at " << t << " ms with its switch on";
      }
    }
  }
}

TEST(VisStream, OnlyWalkerBodiesAndCloudsAreClockPlaced)
{
  EXPECT_EQ(sClockPlacedSwitches(256), 1u << 16 | 1u << 20);
  EXPECT_EQ(sClockPlacedSwitches(512), 1u << 16 | 1u << 20);
  EXPECT_EQ(sClockPlacedSwitches(40), 1u << 18);
  EXPECT_EQ(sClockPlacedSwitches(96), 1u << 19);
  for (i32 first : {11, 24, 44, 86, 16})
    EXPECT_EQ(sClockPlacedSwitches(first), 0u) << first;
}
