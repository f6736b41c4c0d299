// Visibility streams as records: the format both ways, switch spans played
// from a timeline, and the clock-placed models' codes replaced by spans.
#include "scene/visstream.h"

#include "scene/scene.h"

#include <gtest/gtest.h>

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

TEST(VisStream, MalformedStreamsAreRefused)
{
  std::vector<sVisRecord> records;
  const std::vector<std::vector<u16>> bad = {
    {0x3000},                   // no time pair first
    {0x1000},                   // half a pair
    {0x1000, 0x2000},           // a pair without codes
    {0x1000, 0x2000, 0x5001},   // a kind the director refuses
  };
  for (const std::vector<u16>& s : bad)
    EXPECT_FALSE(sDecodeVisStream(s, &records)) << s[0];
}

// A scene whose spline on track 0 shows record 18 from 1000 to 3000 ms.
static void SwitchScene(sScene& scene)
{
  const u32 masks[2] = {1u << 18, 1u << 2};
  for (i32 s = 0; s < 2; s++)
    for (i32 k = 0; k < 2; k++) {
      sMarker* m = new sMarker;
      m->Clear();
      m->spline = s + 1;
      m->time = k * 1000;
      m->visibility = k == 0 ? masks[s] : 0;
      scene.AddMarker(m);
    }
  for (i32 s = 0; s < 2; s++) {
    sEvent* e = new sEvent;
    e->kind = EVENT_START_SPLINE;
    e->nr = s + 1;
    e->time = s == 0 ? 1000 : 3000;
    e->duration = 2000;
    scene.AddEvent(e);
  }
}

TEST(VisStream, SpansFollowTheTimelinesMaskAndReplaceTheModelsCodes)
{
  sScene scene;
  SwitchScene(scene);
  std::vector<sVisSpan> spans = sSwitchSpans(scene, sClockPlacedSwitches(32), 5000);
  ASSERT_EQ(spans.size(), 1u);
  // Events fire when the time passes them: the step at 1100 is the first
  // to see the mask, the step at 3100 the first without it.
  EXPECT_EQ(spans[0].on, 1100);
  EXPECT_EQ(spans[0].off, 3100);

  std::vector<sVisRecord> records = {{0, {0x3007, 0x3005}}, {600, {0x4007}}};
  sOverrideModel(records, 7, spans);
  std::vector<u16> stream = sEncodeVisStream(records);
  EXPECT_EQ(stream, (std::vector<u16>{0x1000, 0x2000, 0x3005, 0x144C, 0x2000, 0x3007, 0x1C1C, 0x2000, 0x4007}));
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
