// The tool's Load and Save of scene files as a user meets them: a file whose
// events playback could not index is refused at Load and the scene plays on;
// whatever Load takes plays whole; the show's own start-up load names the
// file and the cause; an unedited Save of the show's timeline writes the
// file it loaded, round after round.
#include "tool_test.h"

#include "tests/fataltext.h"
#include "tools/dataset/dataset.h"
#include "tools/sc3dwrite.h"

#include <algorithm>
#include <fstream>
#include <random>

namespace {

using ::testing::ElementsAre;
using ::testing::ExitedWithCode;

class ToolLoadTest : public ToolTest {
 protected:
  void Do(u32 id) { d->DoCommand(id, 0); }
  void At(i32 ms) { gFakeVok.ticks = sTicksAt(ms); }

  // "Event Timing" open and "Start" pressed at 0; then one frame every
  // step ms up to end, the song's clock moving the timeline.
  void PlayInTheTool(i32 end, i32 step)
  {
    Open(PAGE_EVENT_TIMING);
    d->ToolStep();
    At(0);
    Do(ID_START);
    for (i32 t = 0; t <= end; t += step) {
      At(t);
      d->Update();
    }
    Do(ID_STOP);
  }

  std::vector<u8> ReadFile(const std::string& name) const
  {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
  }
};

// One event file: a version-3 header, the event, the trailer.
std::vector<u8> OneEventFile(i32 kind, i32 track, i32 nr, i32 frame)
{
  sScene scene;
  scene.AddEvent(sNewEvent(kind, track, nr, frame, 0, 1000));
  return sWriteSC3D(scene, sSC3DLayout());
}

// A 100-byte file of one start spline on track 16 used to be taken, and the
// next evaluation ended the program at the track's assertion. Each of these
// files is refused with the reason, and what the scene held plays on.
TEST_F(ToolLoadTest, LoadRefusesEventsThatPlaybackCannotIndex)
{
  const std::vector<u8> track16 = OneEventFile(EVENT_START_SPLINE, 16, 1, 0);
  ASSERT_EQ(track16.size(), 100u);
  struct Case {
    const char* name;
    std::vector<u8> bytes;
    const char* reason;
  } cases[] = {
    {"track16.3d", track16, "track 16 is outside 0-15"},
    {"target.3d", OneEventFile(EVENT_START_SPLINE, 0, 1, 300), "start-spline target 300 is outside 0-255"},
    {"focus.3d", OneEventFile(EVENT_SET_FOCUS, 0, 0, 5000), "focus object 5000 is outside 0-1023"},
    {"lines.3d", OneEventFile(EVENT_SPECIAL_FX, 0, FX_LINES, 2000), "line object 2000 is outside 0-1023"},
  };
  sStrCopy(d->folder, "softexp", sizeof d->folder);
  Keys(3, {0, 250});
  d->scene->AddEvent(sNewEvent(EVENT_START_SPLINE, 0, 3, 0, 0, 1000));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(std::string("softexp/") + c.name, c.bytes);
    sStrCopy(d->fileName, c.name, sizeof d->fileName);
    sResetLog();
    Do(ID_LOAD);
    EXPECT_THAT(sLogLines("Failed"), ElementsAre(std::string("Load softexp/") + c.name +
                                                 " Failed: sScene::Load() event 0: " + c.reason));
    EXPECT_EQ(d->scene->eventCount, 1u);
    EXPECT_EQ(d->keyCount[3], 2);
    PlayInTheTool(2000, 40);
    EXPECT_EQ(d->scene->tracks[0].kind, EVENT_START_SPLINE);
  }
}

// Fields of a good file's events and keys set to values at and beyond the
// ends of every table: Load refuses a file only for its events, and every
// file it takes is evaluated over its whole length (forward, and again from
// the start) and played in the tool, with its panes drawn, without ending.
TEST_F(ToolLoadTest, WhatLoadTakesPlaysWhole)
{
  sScene seed;
  for (i32 s : {1, 2})
    for (i32 k = 0; k < 3; k++)
      seed.AddMarker(sNewKey(s, 400 * k, (k * s) << 20, k << 18, s << 19, 0x3000 * k, 0x800, 0, 0x10000 + k));
  const sEvent events[] = {
    sEventOf(EVENT_START_SPLINE, 0, 1, 0, 0, 1500),
    sEventOf(EVENT_START_SPLINE, 1, 2, 40, 100, 900, FUNC_SINUS),
    sEventOf(EVENT_CHANGE_NR, 0, 2, 0, 400, 100),
    sEventOf(EVENT_SET_SPEED, 1, 0, 0, 500, 2000),
    sEventOf(EVENT_SET_FOCUS, 2, 0, 40, 600, 100),
    sEventOf(EVENT_SPECIAL_FX, 3, FX_FADE, 0, 0, 800, FUNC_TRIANGLE, 0x80FF0000),
    sEventOf(EVENT_SPECIAL_FX, 4, FX_SHAKE, 64, 200, 600, FUNC_PULSE, 0x40102030),
    sEventOf(EVENT_SPECIAL_FX, 5, FX_ZOOM, 0, 300, 700, FUNC_RAMPDOWN),
    sEventOf(EVENT_SPECIAL_FX, 6, FX_LINES, 40, 300, 700, FUNC_RAMPUP, 0xFF00FF00),
    sEventOf(EVENT_SPECIAL_FX, 7, FX_TEXT, 0, 350, 700, FUNC_RAMPUP, 0x05FFFFFF),
    sEventOf(EVENT_SPECIAL_FX, 8, 3, 0, 450, 700, FUNC_RAMPUP0, 0xFF808080),
    sEventOf(EVENT_STOP, 3, 0, 0, 900, 100),
    sEventOf(EVENT_FADE_SPLINE, 9, 2, 0, 700, 600),
    sEventOf(EVENT_ANIMATION, 10, 3, 64, 100, 1200, 9),
  };
  for (const sEvent& e : events)
    seed.AddEvent(new sEvent(e));
  std::vector<sSC3DSection> sections;
  const std::vector<u8> good = sWriteSC3D(seed, sSC3DLayout(), &sections);
  size_t begin = 0, end = 0;
  for (const sSC3DSection& s : sections) {
    if (s.name == "markers")
      begin = s.begin;
    if (s.name == "events")
      end = s.end;
  }
  ASSERT_LT(begin, end);

  const u32 edges[] = {0, 1, 2, 8, 9, 10, 11, 12, 15, 16, 255, 256, 1023, 1024, 0x7FFFFFFF, 0x80000000,
                       0xFFFFFFFF, 0xFFFFFFF0, 0x10000, 0x8000};
  std::mt19937 random(35);
  sStrCopy(d->folder, "softexp", sizeof d->folder);
  sStrCopy(d->fileName, "fuzz.3d", sizeof d->fileName);
  i32 refused = 0, taken = 0;
  for (i32 n = 0; n < 300; n++) {
    std::vector<u8> bytes = good;
    for (u32 changes = 1 + random() % 3; changes > 0; changes--) {
      size_t at = begin + 4 * (random() % ((end - begin) / 4));
      u32 value = random() % 4 ? edges[random() % std::size(edges)] : u32(random());
      for (int i = 0; i < 4; i++)
        bytes[at + i] = u8(value >> (8 * i));
    }
    SCOPED_TRACE("file " + std::to_string(n));
    WriteFile("softexp/fuzz.3d", bytes);
    delete d->scene;
    d->scene = new sScene;
    d->CollectKeys();
    sResetLog();
    Do(ID_LOAD);
    std::vector<std::string> failed = sLogLines("Failed");
    if (!failed.empty()) {
      refused++;
      ASSERT_EQ(failed.size(), 1u);
      EXPECT_EQ(failed[0].rfind("Load softexp/fuzz.3d Failed: sScene::Load() event ", 0), 0u) << failed[0];
      EXPECT_EQ(d->scene->eventCount + d->scene->markerCount, 0u);
      continue;
    }
    taken++;
    ASSERT_EQ(d->scene->eventCount, std::size(events));
    // Every event's start, middle and end, and a fine walk over the first seconds.
    std::vector<i32> times;
    for (u32 i = 0; i < d->scene->eventCount; i++) {
      const sEvent& e = *d->scene->events[i];
      for (i64 t : {i64(e.time), i64(e.time) + e.duration / 2, i64(e.time) + e.duration})
        times.push_back(i32(std::clamp<i64>(t, -0x80000000LL, 0x7FFFFFFF)));
    }
    for (i32 t = 0; t <= 3000; t += 37)
      times.push_back(t);
    std::sort(times.begin(), times.end());
    for (i32 pass = 0; pass < 2; pass++)
      for (i32 t : times)
        d->Evaluate(t, true);
    PlayInTheTool(3000, 100);
  }
  EXPECT_GT(refused, 10);
  EXPECT_GT(taken, 100);
}

// The show's start-up load of a timeline it cannot play ends the program at
// once, naming the file and the cause.
TEST_F(ToolLoadTest, StartUpLoadNamesTheFileAndTheCause)
{
  sScene scene;
  scene.AddMarker(sNewKey(1, 0, 0));
  scene.AddEvent(sNewEvent(EVENT_STOP, 1, 0, 0, 100, 1000));
  std::vector<u8> good = sWriteSC3D(scene, sSC3DLayout());
  struct Case {
    std::vector<u8> bytes;
    std::string text;
  } cases[] = {
    {OneEventFile(EVENT_START_SPLINE, 16, 1, 0), "sScene::Load() event 0: track 16 is outside 0-15"},
    {std::vector<u8>(good.begin(), good.end() - 8), "sScene::Load() scene file currupted"},
    {std::vector<u8>(good.begin(), good.begin() + 6), "sScene::Load() wrong format or version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteFile("softexp/tulbrine.3d", c.bytes);
    EXPECT_EXIT(MakeDirector(), ExitedWithCode(1), FatalText("softexp/tulbrine.3d: " + c.text));
  }
}

// An animation event whose nr is none of the 16 parameters sets none; the
// tool's nr fields take 0-255, so the tool can save one. The data set's
// timeline with two of them (nr 16 and 255 on track 15), written by the
// system's Save, loads at start and through the tool's Load, and plays.
TEST_F(ToolLoadTest, AnimationEventsOfAnyNrLoadAtStartAndThroughLoadAndPlay)
{
  sDataSetFiles files;
  files.root = dir_.string();
  sMakeTimelineFile(files);
  ASSERT_FALSE(files.failed);
  sScene timeline;
  timeline.Load((dir_ / "softexp/tulbrine.3d").c_str());
  const u32 shipped = timeline.eventCount;
  timeline.AddEvent(sNewEvent(EVENT_ANIMATION, 15, 16, 0, 2000, 1000));
  timeline.AddEvent(sNewEvent(EVENT_ANIMATION, 15, 255, 0, 3000, 1000));
  ASSERT_TRUE(timeline.Save((dir_ / "softexp/tulbrine.3d").c_str()));
  std::vector<u8> saved = ReadFile("softexp/tulbrine.3d");
  WriteFile("softexp/any-nr.3d", saved);

  d = MakeDirector();   // the show's start-up load
  d->CreatePanes();
  ASSERT_EQ(d->scene->eventCount, shipped + 2);
  sResetLog();
  PlayInTheTool(4500, 20);
  for (i32 p = 0; p < 16; p++)
    EXPECT_EQ(d->animationParams[p], 0) << "parameter " << p;   // the data set animates later
  EXPECT_THAT(sLogLines("track 15"),
              ElementsAre("director: track 15: animation number 16 is outside its table, event skipped",
                          "director: track 15: animation number 255 is outside its table, event skipped"));

  Open(PAGE_SYSTEM);
  sStrCopy(d->folder, "softexp", sizeof d->folder);
  sStrCopy(d->fileName, "any-nr.3d", sizeof d->fileName);
  delete d->scene;
  d->scene = new sScene;
  d->CollectKeys();
  sResetLog();
  Do(ID_LOAD);
  EXPECT_THAT(sLogLines("Failed"), ::testing::IsEmpty());
  ASSERT_EQ(d->scene->eventCount, shipped + 2);
  PlayInTheTool(240000, 500);
  // Saved again unedited, the file is what the system wrote.
  sStrCopy(d->fileName, "again.3d", sizeof d->fileName);
  Do(ID_SAVE);
  EXPECT_EQ(ReadFile("softexp/again.3d"), saved);
}

// The data set's timeline, loaded at start, played in the tool and saved
// unedited over itself, three times: every Save writes the bytes the show
// loaded, and the Event Timing list reads the same in every round.
TEST_F(ToolLoadTest, UnchangedSaveOfTheShowsTimelineWritesItsBytes)
{
  sDataSetFiles files;
  files.root = dir_.string();
  sMakeTimelineFile(files);
  ASSERT_FALSE(files.failed);
  const std::vector<u8> original = ReadFile("softexp/tulbrine.3d");
  std::vector<std::string> rows;
  for (i32 round = 1; round <= 3; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    d = MakeDirector();
    d->CreatePanes();
    Open(PAGE_EVENT_TIMING);
    std::vector<std::string> shown;
    for (u32 i = 0; i < d->scene->eventCount; i++)
      shown.push_back(RowText(i32(i)));
    if (round == 1)
      rows = shown;
    EXPECT_EQ(shown, rows);
    PlayInTheTool(240000, 500);
    Open(PAGE_SYSTEM);
    sStrCopy(d->folder, "softexp", sizeof d->folder);
    sStrCopy(d->fileName, "tulbrine.3d", sizeof d->fileName);
    Do(ID_SAVE);
    ASSERT_EQ(ReadFile("softexp/tulbrine.3d"), original);
  }
  ASSERT_GT(rows.size(), 100u);
}

}  // namespace
