// A recording settled: the models the song or the clock places (here a
// cloud) kept visible while their switches are on, from the moment the
// recording ends, so that what the tool plays is what it saves; the spans
// exact at every millisecond; and Save writing exactly what Load takes.
#include "director_test.h"

#include "scene/visstream.h"

#include <functional>

namespace {

const i32 kCloud = 37;    // first drawn on record 32, switched by record 18
const i32 kCloud2 = 38;   // first drawn on record 88, switched by record 19
const i32 kPiece = 5;     // stands on record 1: the timeline places it
const u32 kCloudSwitch = 1u << 18, kCloud2Switch = 1u << 19;

class SettleTest : public DirectorTest {
 protected:
  void SetUp() override
  {
    DirectorTest::SetUp();
    d = MakeEventTimingDirector();
    for (i32 m = 0; m <= kCloud2; m++)
      gModels[m] = reinterpret_cast<sModelData*>(m == kCloud ? cloud_ : m == kCloud2 ? cloud2_ : piece_);
    gModelCount = kCloud2 + 1;
  }
  void TearDown() override
  {
    gModelCount = 0;
    DirectorTest::TearDown();
  }
  // From time on, the scene's visibility mask is mask (spline number
  // spline starts on track 0, its first key holding the mask).
  void Switch(i32 spline, i32 time, u32 mask)
  {
    sMarker* first = sNewKey(spline, 0, 0);
    first->visibility = mask;
    d->scene->AddMarker(first);
    d->scene->AddMarker(sNewKey(spline, 1000, 0));
    d->scene->AddEvent(sNewEvent(EVENT_START_SPLINE, 0, spline, 0, time, 2000));
  }
  // The cloud switched on from 1000 to 3000 ms.
  void CloudTimeline()
  {
    Switch(1, 1000, kCloudSwitch);
    Switch(2, 3000, 0);
  }
  // Render Visibility until T passes until or the recording stops. The
  // cloud, which the clock moves, is counted in one frame of three (phase
  // shifts which) while its switch is on; the piece from 1900 to 2800 ms.
  void Record(i32 phase, i32 until)
  {
    d->DoCommand(ID_RENDER_VISIBILITY, 0);
    for (i32 f = 0; d->mode == MODE_RENDER_VISIBILITY && d->eventTimeline.time <= until; f++) {
      i32 shown = d->eventTimeline.time - 100;
      gEngine.visibilityCounts[kCloud] = shown >= 1000 && shown < 3000 && (f + phase) % 3 == 0 ? 50 : 0;
      gEngine.visibilityCounts[kPiece] = shown >= 1900 && shown < 2800 ? 50 : 0;
      d->Update();
    }
  }
  std::vector<u16> Stream() const { return std::vector<u16>(d->visStream, d->visStream + d->visLength); }
  void Hold(const std::vector<u16>& stream)
  {
    std::copy(stream.begin(), stream.end(), d->visStream);
    d->visLength = i32(stream.size());
  }
  void PlayAt(i32 ms)
  {
    gFakeVok.ticks = sTicksAt(ms);
    d->Update();
  }

  alignas(4) u32 cloud_[9] = {BLOCK_LAST | 36, 0, 0, 0, 32, 0, 0, 0, INSTANCE_LAST | INSTANCE_REFERENCE | 32};
  alignas(4) u32 cloud2_[9] = {BLOCK_LAST | 36, 0, 0, 0, 32, 0, 0, 0, INSTANCE_LAST | INSTANCE_REFERENCE | 88};
  alignas(4) u32 piece_[9] = {BLOCK_LAST | 36, 0, 0, 0, 32, 0, 0, 0, INSTANCE_LAST | INSTANCE_REFERENCE | 1};
  sDirector* d = nullptr;
};

std::vector<u16> Stamp(i32 t)
{
  return {u16(0x1000 | (t & 0xFFF)), u16(0x2000 | t >> 12)};
}

// The cloud recorded over 1000-3000 ms, settled: it appears at the first
// step with its switch on and disappears a step after the first without.
std::vector<u16> SettledCloud()
{
  std::vector<u16> s;
  for (auto [t, code] : {std::pair{1100, 0x3000 + kCloud}, {2000, 0x3000 + kPiece}, {3000, 0x4000 + kPiece},
                         {3200, 0x4000 + kCloud}}) {
    std::vector<u16> stamp = Stamp(t);
    s.insert(s.end(), stamp.begin(), stamp.end());
    s.push_back(u16(code));
  }
  return s;
}

// However a recording ends, the stream in memory becomes the settled one
// that Save writes, so Play Visibility right after it shows what the saved
// file loaded again shows.
TEST_F(SettleTest, ARecordingEndsSettledHoweverItEnds)
{
  CloudTimeline();
  const struct {
    const char* what;
    std::function<void(sDirector*)> end;
    sDirectorMode mode;
  } kEnds[] = {
    {"Stop", [](sDirector* d) { d->DoCommand(ID_STOP, 0); }, MODE_IDLE},
    {"played through",
     [](sDirector* d) {
       for (i32 f = 0; f < 20 && d->mode == MODE_RENDER_VISIBILITY; f++)
         d->Update();
     },
     MODE_IDLE},
    {"Save Visibility", [](sDirector* d) { d->DoCommand(ID_SAVE_VISIBILITY, 0); }, MODE_IDLE},
    {"Play Visibility", [](sDirector* d) { d->DoCommand(ID_PLAY_VISIBILITY, 0); }, MODE_PLAY_VISIBILITY},
  };
  d->eventTimeline.length = 4000;
  for (const auto& e : kEnds) {
    SCOPED_TRACE(e.what);
    Record(0, 3500);
    ASSERT_EQ(d->mode, MODE_RENDER_VISIBILITY);
    e.end(d);
    EXPECT_EQ(d->mode, e.mode);
    EXPECT_EQ(gEngine.visibilityRender, 0);
    EXPECT_EQ(Stream(), SettledCloud());
    d->DoCommand(ID_STOP, 0);
    d->DoCommand(ID_SAVE_VISIBILITY, 0);
    EXPECT_EQ(ReadStream(), SettledCloud());
    EXPECT_EQ(Stream(), SettledCloud());
  }
}

// Settling depends on the recording and the timeline only: not on the
// time the timeline stands at (the mask before the first event is a fresh
// start's), nor on the switches settled before; a settled stream settles
// to itself; the timeline is left where it stood.
TEST_F(SettleTest, SettlingDependsOnlyOnTheRecordingAndTheTimeline)
{
  CloudTimeline();
  Switch(3, 4000, kCloud2Switch);   // on to the end
  Record(0, 3500);
  const std::vector<u16> recorded = Stream();
  sScene& timeline = *d->scene;
  std::vector<u16> first;
  ASSERT_EQ(sSettleRecording(recorded, timeline, 5000, &first), nullptr);
  std::vector<u16> expected = SettledCloud();
  for (auto [t, code] : {std::pair{4100, 0x3000 + kCloud2}, {5200, 0x4000 + kCloud2}}) {
    std::vector<u16> stamp = Stamp(t);
    expected.insert(expected.end(), stamp.begin(), stamp.end());
    expected.push_back(u16(code));
  }
  EXPECT_EQ(first, expected);
  for (i32 at : {0, 2000, 4500, 5000}) {
    SCOPED_TRACE(at);
    timeline.ResetTracks();
    timeline.SetTime(at, true);
    const u32 mask = timeline.visibility;
    for (const std::vector<u16>& stream : {recorded, first}) {
      std::vector<u16> again;
      ASSERT_EQ(sSettleRecording(stream, timeline, 5000, &again), nullptr);
      EXPECT_EQ(again, first);
      EXPECT_EQ(timeline.time, at);
      EXPECT_EQ(timeline.visibility, mask);
    }
  }
}

// Playback lowers a count 100 ms before its disappearance, and the show
// plays at any millisecond: the cloud is counted at every millisecond its
// switch is on, when it goes off between two steps and when it stays on
// to the end of the timeline, and is culled again after.
TEST_F(SettleTest, TheCloudIsNeverCulledWhileItsSwitchIsOn)
{
  Switch(1, 1000, kCloudSwitch);
  Switch(2, 2440, 0);              // off between two steps
  Switch(3, 3050, kCloudSwitch);   // and on again to the end
  d->eventTimeline.length = 4000;
  Record(0, 5000);
  ASSERT_EQ(d->mode, MODE_IDLE);   // played through
  d->DoCommand(ID_SAVE_VISIBILITY, 0);
  d->DoCommand(ID_LOAD_VISIBILITY, 0);
  d->DoCommand(ID_PLAY_VISIBILITY, 0);
  i32 culledAfterOff = 0;
  for (i32 ms = 0; ms <= d->eventTimeline.length; ms++) {
    PlayAt(ms);
    ASSERT_EQ(d->eventTimeline.time, ms);
    bool on = (d->scene->visibility & kCloudSwitch) != 0;
    if (on) {
      ASSERT_GT(gEngine.visibilityCounts[kCloud], 0) << "culled at " << ms << " ms with its switch on";
    }
    culledAfterOff += !on && ms > 2440 && gEngine.visibilityCounts[kCloud] == 0;
  }
  EXPECT_GT(culledAfterOff, 0);
  std::vector<sVisRecord> records;
  ASSERT_TRUE(sDecodeVisStream(ReadStream(), &records));
  ASSERT_FALSE(records.empty());
  EXPECT_GT(records.back().time, d->eventTimeline.length + VIS_DISAPPEAR_AHEAD);
  EXPECT_EQ(records.back().codes, std::vector<u16>{u16(0x4000 + kCloud)});
}

// A recording of the cloud alone, whose switch is never on, settles to no
// codes: Save keeps the file and says so, as recordvis does.
TEST_F(SettleTest, ARecordingThatSettlesToNoCodesKeepsTheFile)
{
  const std::vector<u16> old = {0x1000, 0x2000, 0x3001};
  WriteStream(old);
  d->DoCommand(ID_RENDER_VISIBILITY, 0);
  for (i32 f = 0; f < 20; f++) {
    gEngine.visibilityCounts[kCloud] = f % 3 == 0 ? 50 : 0;
    d->Update();
  }
  const std::vector<u16> recorded = Stream();
  ASSERT_FALSE(recorded.empty());
  const std::string why = "the recording settles to no codes (it counted only models that the song or the clock "
                          "places, and their switches are never on)";
  std::vector<u16> out = {1, 2};
  EXPECT_STREQ(sSettleRecording(recorded, *d->scene, 5000, &out), why.c_str());
  EXPECT_EQ(out, (std::vector<u16>{1, 2}));
  sResetLog();
  d->DoCommand(ID_SAVE_VISIBILITY, 0);
  EXPECT_EQ(sLogLines("save <"), std::vector<std::string>{"save <tulbrine.vis> failed: " + why + ", the file is kept"});
  EXPECT_EQ(ReadStream(), old);
}

// What Load Visibility takes, Save Visibility writes byte for byte, and
// what it refuses Save refuses too.
TEST_F(SettleTest, SaveWritesExactlyWhatLoadTakes)
{
  const struct {
    const char* what;
    std::vector<u16> stream;
    bool taken;
  } kStreams[] = {
    {"a time pair without codes", {0x1000, 0x2000, 0x1064, 0x2000, 0x3001}, true},
    {"a time pair without codes at the end", {0x1000, 0x2000, 0x3001, 0x1064, 0x2000}, true},
    {"model 1023", {0x1000, 0x2000, 0x33FF, 0x1064, 0x2000, 0x43FF}, true},
    {"model 1024", {0x1000, 0x2000, 0x3400}, false},
    {"model 4095", {0x1000, 0x2000, 0x3001, 0x4FFF}, false},
  };
  const std::vector<u16> old = {0x1000, 0x2000, 0x3002};
  for (const auto& c : kStreams) {
    SCOPED_TRACE(c.what);
    WriteStream(c.stream);
    Hold(old);
    d->DoCommand(ID_LOAD_VISIBILITY, 0);
    EXPECT_EQ(Stream() == c.stream, c.taken);
    WriteStream(old);
    Hold(c.stream);
    sResetLog();
    d->DoCommand(ID_SAVE_VISIBILITY, 0);
    EXPECT_EQ(ReadStream(), c.taken ? c.stream : old);
    EXPECT_EQ(sLogLines("save <"), std::vector<std::string>{c.taken ? "save <tulbrine.vis>"
                                                                     : "save <tulbrine.vis> failed: the stream breaks "
                                                                       "its format, the file is kept"});
  }
}

// A recording whose time was moved back while it ran cannot be settled:
// it stays as recorded, the log says so when it ends, and Save keeps the
// file.
TEST_F(SettleTest, ARecordingWhoseStampsGoBackStaysAsRecorded)
{
  const std::vector<u16> old = {0x1000, 0x2000, 0x3001};
  WriteStream(old);
  Record(0, 2500);
  d->eventTimeline.time = 1000;   // as a press on the timeline sets it
  for (i32 f = 0; f < 3; f++) {
    gEngine.visibilityCounts[kPiece] = f == 1 ? 50 : 0;
    d->Update();
  }
  const std::vector<u16> recorded = Stream();
  sResetLog();
  d->DoCommand(ID_STOP, 0);
  EXPECT_EQ(sLogLines("Render Visibility"),
            std::vector<std::string>{"Render Visibility: the recording stays as it was recorded: the stream's time "
                                     "stamps go back; Save Visibility keeps tulbrine.vis"});
  EXPECT_EQ(Stream(), recorded);
  sResetLog();
  d->DoCommand(ID_SAVE_VISIBILITY, 0);
  EXPECT_EQ(sLogLines(), std::vector<std::string>{"save <tulbrine.vis> failed: the stream's time stamps go back, "
                                                  "the file is kept"});
  EXPECT_EQ(ReadStream(), old);
}

} // namespace
