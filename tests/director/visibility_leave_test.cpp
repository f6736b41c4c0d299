// Leaving Render Visibility and Play Visibility: every command or page row
// that sets another mode while one of them runs ends it first as Stop does,
// so the tool never plays or stands with its models in index colours, nor
// with models culled by counters no step moves any more, and Save
// Visibility afterwards writes the recording as Stop leaves it.
#include "director_test.h"

#include "scene/tool/tool.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

const i32 kCloud = 37;   // first drawn on record 32, which the clock moves; switched by record 18
const i32 kPiece = 5;    // stands on record 1: the timeline places it

class LeaveRecordingTest : public DirectorTest {
 protected:
  void SetUp() override
  {
    DirectorTest::SetUp();
    for (i32 m = 0; m <= kCloud; m++)
      gModels[m] = reinterpret_cast<sModelData*>(m == kCloud ? cloud_ : piece_);
    gModelCount = kCloud + 1;
  }
  void TearDown() override
  {
    gModelCount = 0;
    DirectorTest::TearDown();
  }
  // A new director on Event Timing whose timeline switches the cloud on
  // from 1000 to 3000 ms (splines 1 and 2, two keys each) and whose pane
  // shows 0-1000 ms.
  void Fresh()
  {
    d = MakeEventTimingDirector();
    for (auto [spline, time, mask] : {std::tuple{1, 1000, 1u << 18}, {2, 3000, 0u}}) {
      sMarker* first = sNewKey(spline, 0, 0);
      first->visibility = mask;
      d->scene->AddMarker(first);
      d->scene->AddMarker(sNewKey(spline, 1000, 0));
      d->scene->AddEvent(sNewEvent(EVENT_START_SPLINE, 0, spline, 0, time, 2000));
    }
    d->CollectKeys();
    d->eventTimeline.viewStart = 0;
    d->eventTimeline.viewEnd = 1000;
  }
  // Render Visibility until T has passed 2500 ms: the cloud counted in one
  // frame of three while its switch is on, the piece from 1900 to 2800 ms.
  void Record()
  {
    d->DoCommand(ID_RENDER_VISIBILITY, 0);
    for (i32 f = 0; d->mode == MODE_RENDER_VISIBILITY && d->eventTimeline.time <= 2500; f++) {
      i32 shown = d->eventTimeline.time - 100;
      gEngine.visibilityCounts[kCloud] = shown >= 1000 && shown < 3000 && f % 3 == 0 ? 50 : 0;
      gEngine.visibilityCounts[kPiece] = shown >= 1900 && shown < 2800 ? 50 : 0;
      d->Update();
    }
  }
  // Play Visibility of a stream that shows the piece from 0 ms: the
  // cloud's counter stays 0, so culling skips it.
  void PlayStream()
  {
    WriteStream({VIS_TIME_LOW, VIS_TIME_HIGH, u16(VIS_APPEAR + kPiece)});
    d->DoCommand(ID_LOAD_VISIBILITY, 0);
    d->DoCommand(ID_PLAY_VISIBILITY, 0);
    gFakeVok.ticks = sTicksAt(500);
    d->Update();
  }
  std::vector<u16> Stream() const { return std::vector<u16>(d->visStream, d->visStream + d->visLength); }
  std::vector<char> SavedBytes()
  {
    std::filesystem::remove(dir_ / VIS_FILE_NAME);
    d->DoCommand(ID_SAVE_VISIBILITY, 0);
    std::ifstream in(dir_ / VIS_FILE_NAME, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  sMenuItem* PageRow(u32 id) const
  {
    sMenuItem* r = gMenuItems;
    while (r->kind != MENU_END && r->id != id)
      r++;
    return r;
  }

  alignas(4) u32 cloud_[9] = {BLOCK_LAST | 36, 0, 0, 0, 32, 0, 0, 0, INSTANCE_LAST | INSTANCE_REFERENCE | 32};
  alignas(4) u32 piece_[9] = {BLOCK_LAST | 36, 0, 0, 0, 32, 0, 0, 0, INSTANCE_LAST | INSTANCE_REFERENCE | 1};
  sDirector* d = nullptr;
};

// Each leaves the recording settled as Stop does (the cloud's codes
// replaced by its span), draws in normal colours without culling, shows
// the timeline pane's own view again, says what stopped it, then does its
// own work: Start and Record play the song at full volume, the others leave
// it silent as Stop does. Pressed during Play Visibility each ends the
// playback the same way: culling off, so every model is drawn, also those
// whose counters stood at 0, which no step of the new mode moves.
TEST_F(LeaveRecordingTest, ACommandThatSetsAnotherModeEndsTheVisibilityModesAsStopDoes)
{
  Fresh();
  Record();
  ASSERT_EQ(d->mode, MODE_RENDER_VISIBILITY);
  i32 s = 0, e = 0;
  d->ShownView(&s, &e);
  ASSERT_EQ(s, 2000);   // the pane pages along the recording
  const std::vector<u16> recorded = Stream();
  d->DoCommand(ID_STOP, 0);
  const std::vector<u16> stopped = Stream();
  ASSERT_NE(stopped, recorded);   // settling changed it: the check below can tell
  const std::vector<char> saved = SavedBytes();
  ASSERT_EQ(saved.size(), 2 * stopped.size());

  const struct {
    const char* label;
    std::function<void(sDirector*)> leave;
    sDirectorMode mode;
    i32 volume;
  } kCommands[] = {
      {"Start", [](sDirector* d) { d->DoCommand(ID_START, 0); }, MODE_PLAY, 100},
      {"Record", [](sDirector* d) { d->DoCommand(ID_RECORD, 0); }, MODE_RECORD, 100},
      {"Play",
       [](sDirector* d) {
         d->selectedRow = 0;
         d->DoCommand(ID_EVENT_PLAY, 0);
       },
       MODE_EVENT_PREVIEW, 0},
      {"Start/Stop", [](sDirector* d) { d->DoCommand(ID_PREVIEW, 0); }, MODE_SPLINE_PREVIEW, 0},
      {"Start/Stop", [](sDirector* d) { d->DoCommand(ID_PREVIEW, 1); }, MODE_IDLE, 0},
      {"Spline Editor", [this](sDirector* d) { d->SelectMenuItem(PageRow(PAGE_SPLINE_EDITOR)); }, MODE_IDLE, 0},
  };
  // Runs command c and checks that it left the visibility mode for its own
  // as Stop leaves it, saying so with what.
  auto leaveAsStopDoes = [this](const auto& c, const std::string& what) {
    sResetLog();
    gFakeVok.volume = -1;
    c.leave(d);
    EXPECT_EQ(d->mode, c.mode);
    EXPECT_EQ(gEngine.visibilityRender, 0);
    EXPECT_EQ(gEngine.visibilityCull, 0);
    EXPECT_EQ(gFakeVok.volume, c.volume);
    EXPECT_EQ(sLogLines("is stopped"), std::vector<std::string>{std::string(c.label) + ": " + what});
  };
  for (const auto& c : kCommands) {
    {
      SCOPED_TRACE(std::string(c.label) + " during Render Visibility");
      Fresh();
      Record();
      ASSERT_EQ(Stream(), recorded);
      leaveAsStopDoes(c, "the recording is stopped");
      EXPECT_EQ(Stream(), stopped);
      d->activeTimeline = &d->eventTimeline;
      d->ShownView(&s, &e);
      EXPECT_EQ(s, 0);
      EXPECT_EQ(e, 1000);
      EXPECT_EQ(SavedBytes(), saved);
    }
    {
      SCOPED_TRACE(std::string(c.label) + " during Play Visibility");
      Fresh();
      PlayStream();
      ASSERT_EQ(d->mode, MODE_PLAY_VISIBILITY);
      ASSERT_EQ(gEngine.visibilityCull, 1);
      ASSERT_EQ(gEngine.visibilityCounts[kPiece], 1);
      ASSERT_EQ(gEngine.visibilityCounts[kCloud], 0);
      leaveAsStopDoes(c, "Play Visibility is stopped, every model is drawn");
      // The new mode's frames keep every model drawn.
      d->activeTimeline = &d->eventTimeline;
      for (i32 ms : {1000, 2000}) {
        gFakeVok.ticks = sTicksAt(ms);
        d->Update();
      }
      EXPECT_EQ(gEngine.visibilityRender, 0);
      EXPECT_EQ(gEngine.visibilityCull, 0);
    }
  }
}

// Outside the visibility modes they log nothing of them; an event Play
// with no template chosen sets no mode, so the recording or the playback
// runs on; Save Visibility sets no mode either, so a playback runs on.
TEST_F(LeaveRecordingTest, OnlyARunningVisibilityModeIsEnded)
{
  Fresh();
  d->DoCommand(ID_START, 0);
  d->SelectMenuItem(PageRow(PAGE_SYSTEM));
  EXPECT_TRUE(sLogLines("is stopped").empty());
  Fresh();
  Record();
  d->selectedRow = -1;
  d->DoCommand(ID_EVENT_PLAY, 0);
  EXPECT_EQ(d->mode, MODE_RENDER_VISIBILITY);
  EXPECT_EQ(gEngine.visibilityRender, 1);
  EXPECT_TRUE(sLogLines("is stopped").empty());
  Fresh();
  PlayStream();
  sResetLog();
  d->DoCommand(ID_EVENT_PLAY, 0);
  d->DoCommand(ID_SAVE_VISIBILITY, 0);
  EXPECT_EQ(d->mode, MODE_PLAY_VISIBILITY);
  EXPECT_EQ(gEngine.visibilityCull, 1);
  EXPECT_TRUE(sLogLines("is stopped").empty());
}

} // namespace
