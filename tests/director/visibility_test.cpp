// The visibility stream: recording in 100 ms steps, playback with its look
// ahead, the four commands, and streams that are malformed.
#include "director_test.h"

#include "platform/system/files.h"
#include "scene/visstream.h"

#include <cerrno>
#include <functional>

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::ExitedWithCode;

const i32 kModel = 37;

class VisibilityTest : public DirectorTest {
 protected:
  void SetUp() override
  {
    DirectorTest::SetUp();
    d = MakeEventTimingDirector();
  }
  // Records until T passes end (or the recording stops); the engine counts
  // the model while the frame shows a time in [from, to).
  void Record(i32 from, i32 to, i32 end)
  {
    d->DoCommand(ID_RENDER_VISIBILITY, 0);
    while (d->mode == MODE_RENDER_VISIBILITY && d->eventTimeline.time <= end) {
      i32 shown = d->eventTimeline.time - 100;   // what the last frame drew
      gEngine.visibilityCounts[kModel] = shown >= from && shown < to ? 50 : 0;
      d->Update();
    }
  }
  std::vector<u16> Stream() const { return std::vector<u16>(d->visStream, d->visStream + d->visLength); }
  // "Save Visibility" refused with the one save line: the file still holds
  // old, and no temporary file is left.
  void ExpectSaveKeeps(const std::vector<u16>& old, const std::string& line)
  {
    sResetLog();
    d->DoCommand(ID_SAVE_VISIBILITY, 0);
    EXPECT_EQ(sLogLines("save <"), std::vector<std::string>{line});
    EXPECT_EQ(ReadStream(), old);
    EXPECT_FALSE(std::filesystem::exists(dir_ / (VIS_FILE_NAME ".tmp")));
  }
  // "Save Visibility" writes the stream in memory and logs that it did, as
  // the tool's scene Save does.
  void ExpectSaveWrites()
  {
    sResetLog();
    d->DoCommand(ID_SAVE_VISIBILITY, 0);
    EXPECT_EQ(ReadStream(), Stream());
    EXPECT_EQ(sLogLines("save <"), std::vector<std::string>{"save <tulbrine.vis>"});
  }
  void PlayAt(i32 ms)
  {
    gFakeVok.ticks = sTicksAt(ms);
    d->Update();
  }
  void Play(const std::vector<u16>& codes)
  {
    WriteStream(codes);
    d->DoCommand(ID_LOAD_VISIBILITY, 0);
    d->DoCommand(ID_PLAY_VISIBILITY, 0);
  }

  sDirector* d = nullptr;
};

TEST_F(VisibilityTest, RenderVisibilityStartsAfterThreeFrames)
{
  gRenderHeight = 480;
  d->fullScreenLayout = 0;
  d->eventTimeline.time = 5000;
  d->recordedCounts[3] = 9;
  gEngine.visibilityCounts[3] = 9;
  d->DoCommand(ID_RENDER_VISIBILITY, 0);
  EXPECT_EQ(gEngine.visibilityRender, 1);
  EXPECT_EQ(d->fullScreenLayout, 1);
  EXPECT_EQ(gViews[0].y0, 40);
  EXPECT_EQ(d->mode, MODE_RENDER_VISIBILITY);
  EXPECT_EQ(d->eventTimeline.time, 0);
  EXPECT_EQ(d->recordedCounts[3], 0);
  EXPECT_TRUE(gFakeVok.calls.size() == 3);   // the song is not touched
  for (i32 frame = 0; frame < 3; frame++) {
    gEngine.visibilityCounts[kModel] = 10;
    d->Update();
    EXPECT_EQ(d->eventTimeline.time, 0);
    EXPECT_EQ(d->visLength, 0);
    EXPECT_EQ(gEngine.visibilityCounts[kModel], 0);
  }
  gEngine.visibilityCounts[kModel] = 10;
  d->Update();
  EXPECT_EQ(d->eventTimeline.time, 100);
  EXPECT_THAT(Stream(), ElementsAre(0x1000, 0x2000, 0x3000 + kModel));
  EXPECT_EQ(d->recordedCounts[kModel], 10);
  // A frame in which no count changes appends nothing, whatever the count.
  gEngine.visibilityCounts[kModel] = 99;
  d->Update();
  EXPECT_EQ(d->visLength, 3);
  EXPECT_EQ(d->eventTimeline.time, 200);
}

// Started while a stream plays back, recording draws every model again:
// culling by the counters it clears would record nothing.
TEST_F(VisibilityTest, RenderVisibilityDuringPlaybackDrawsEveryModel)
{
  Play({0x1000, 0x2000, 0x3000 + kModel});
  ASSERT_EQ(gEngine.visibilityCull, 1);
  d->DoCommand(ID_RENDER_VISIBILITY, 0);
  EXPECT_EQ(gEngine.visibilityCull, 0);
  EXPECT_EQ(gEngine.visibilityRender, 1);
  EXPECT_EQ(d->mode, MODE_RENDER_VISIBILITY);
}

// The software path draws the faces textured, shaded and blended over their
// index colours, so it cannot count what each model draws: Render
// Visibility says so and records nothing; the tool stays as it was (idle,
// playing the stream back, or with no stream after an engine load) and
// Save afterwards writes no recording over the file.
TEST_F(VisibilityTest, TheSoftwarePathDoesNotRecord)
{
  struct SoftwarePath {
    SoftwarePath() { gSoftwareRendering = 1; }
    ~SoftwarePath() { gSoftwareRendering = 0; }
  } software;
  const std::vector<u16> file = {0x1000, 0x2000, u16(0x3000 + kModel), 0x1064, 0x2000, u16(0x4000 + kModel)};
  const struct {
    const char* what;
    std::function<void(sDirector*)> before;
    const char* save;
  } kCases[] = {
      {"idle with the stream loaded", [](sDirector* d) { d->DoCommand(ID_LOAD_VISIBILITY, 0); },
       "save <tulbrine.vis>"},
      {"during Play Visibility",
       [](sDirector* d) {
         d->DoCommand(ID_LOAD_VISIBILITY, 0);
         d->DoCommand(ID_PLAY_VISIBILITY, 0);
       },
       "save <tulbrine.vis>"},
      {"with the stream dropped by an engine load",
       [](sDirector* d) {
         d->DoCommand(ID_LOAD_VISIBILITY, 0);
         d->CreatePanes();
       },
       "save <tulbrine.vis> failed: the stream is empty (nothing recorded), the file is kept"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    WriteStream(file);
    d->eventTimeline.time = 5000;
    c.before(d);
    const sDirectorMode mode = d->mode;
    const u8 render = gEngine.visibilityRender, cull = gEngine.visibilityCull, layout = d->fullScreenLayout;
    const i32 time = d->eventTimeline.time;
    const std::vector<u16> stream = Stream();
    sResetLog();
    d->DoCommand(ID_RENDER_VISIBILITY, 0);
    EXPECT_EQ(sLogLines(), std::vector<std::string>{"Render Visibility: recording needs the 3D device's drawing; the "
                                                    "software path cannot draw every model in its index colour, so "
                                                    "nothing is recorded and the stream is kept"});
    EXPECT_EQ(d->mode, mode);
    EXPECT_EQ(gEngine.visibilityRender, render);
    EXPECT_EQ(gEngine.visibilityCull, cull);
    EXPECT_EQ(d->fullScreenLayout, layout);
    EXPECT_EQ(d->eventTimeline.time, time);
    EXPECT_EQ(Stream(), stream);
    // Frames whose counts a recording would take record nothing either.
    for (i32 f = 0; f < 6; f++) {
      gEngine.visibilityCounts[3] = 40;
      d->Update();
    }
    EXPECT_EQ(Stream(), stream);
    sResetLog();
    d->DoCommand(ID_SAVE_VISIBILITY, 0);
    EXPECT_EQ(sLogLines("save <"), std::vector<std::string>{c.save});
    EXPECT_EQ(ReadStream(), file);
    d->DoCommand(ID_STOP, 0);
  }
}

// Counted first at the step with T = 2000 and last at T = 2800.
TEST_F(VisibilityTest, RecordsAppearanceAndDisappearanceStamps)
{
  Record(1900, 2800, 4000);
  EXPECT_THAT(Stream(), ElementsAre(0x1000 | 2000, 0x2000, 0x3000 + kModel, 0x1000 | (3000 & 0xFFF), 0x2000,
                                    0x4000 + kModel));
  d->DoCommand(ID_SAVE_VISIBILITY, 0);
  EXPECT_EQ(ReadStream(), Stream());
}

TEST_F(VisibilityTest, StampsSplitIntoTwelveBitHalves)
{
  Record(4900, 1 << 30, 5000);
  EXPECT_THAT(Stream(), ElementsAre(0x1388, 0x2001, 0x3000 + kModel));
  d->eventTimeline.time = 0x123456;
  gEngine.visibilityCounts[5] = 1;
  d->Update();
  EXPECT_THAT(std::vector<u16>(d->visStream + 3, d->visStream + 6), ElementsAre(0x1456, 0x2123, 0x3005));
}

TEST_F(VisibilityTest, PlaybackRaisesEarlyAndLowersJustBefore)
{
  const std::vector<u16> stream = {0x1000 | 2000, 0x2000, 0x3000 + kModel, 0x1BB8, 0x2000, 0x4000 + kModel};
  Play(stream);
  EXPECT_EQ(d->mode, MODE_PLAY_VISIBILITY);
  EXPECT_EQ(gEngine.visibilityCull, 1);
  EXPECT_EQ(gFakeVok.volume, 100);
  struct Step {
    i32 ms, count;
  } steps[] = {{0, 0}, {1599, 0}, {1600, 1}, {2000, 1}, {2899, 1}, {2900, 0}, {5000, 0}};
  for (const Step& s : steps) {
    PlayAt(s.ms);
    EXPECT_EQ(d->eventTimeline.time, s.ms);
    EXPECT_EQ(gEngine.visibilityCounts[kModel], s.count) << s.ms;
  }
  EXPECT_EQ(d->appearCursor, 6);
  EXPECT_EQ(d->disappearCursor, 6);
}

// Going back in time counts the stream again from its start, so the models
// of the earlier time are drawn again.
TEST_F(VisibilityTest, BackwardSeekRewindsTheCursors)
{
  Play({0x1000 | 1000, 0x2000, 0x3001, 0x1000 | 2000, 0x2000, 0x4001, 0x3002});
  PlayAt(2500);
  EXPECT_EQ(gEngine.visibilityCounts[1], 0);
  EXPECT_EQ(gEngine.visibilityCounts[2], 1);
  PlayAt(1000);
  EXPECT_EQ(gEngine.visibilityCounts[1], 1);
  EXPECT_EQ(gEngine.visibilityCounts[2], 0);
  PlayAt(300);
  EXPECT_EQ(gEngine.visibilityCounts[1], 0);
  PlayAt(2500);
  EXPECT_EQ(gEngine.visibilityCounts[1], 0);
  EXPECT_EQ(gEngine.visibilityCounts[2], 1);
}

TEST_F(VisibilityTest, PlayVisibilityNeedsAStreamAndATimeline)
{
  d->mode = MODE_IDLE;
  gFakeVok.calls.clear();
  d->DoCommand(ID_PLAY_VISIBILITY, 0);
  EXPECT_EQ(d->mode, MODE_IDLE);
  EXPECT_TRUE(gFakeVok.calls.empty());
  WriteStream({0x1000, 0x2000, 0x3001});
  d->DoCommand(ID_LOAD_VISIBILITY, 0);
  EXPECT_EQ(d->visLength, 3);
  d->activeTimeline = nullptr;
  d->DoCommand(ID_PLAY_VISIBILITY, 0);
  EXPECT_EQ(d->mode, MODE_IDLE);
  EXPECT_EQ(gEngine.visibilityCull, 0);
}

TEST_F(VisibilityTest, PlayOpensEventTimingAndPlaysTheStream)
{
  d->activeTimeline = nullptr;
  WriteStream({0x1000, 0x2000, 0x3001});
  gFakeVok.ticks = sTicksAt(700);
  d->Play();
  EXPECT_EQ(d->activeTimeline, &d->eventTimeline);
  EXPECT_EQ(d->page, 0x4000000);
  EXPECT_EQ(d->mode, MODE_PLAY_VISIBILITY);
  EXPECT_EQ(d->modeStart, 700);
  d->Update();
  EXPECT_EQ(gEngine.visibilityCounts[1], 1);
  // A new engine load empties the stream; playback then changes nothing.
  d->CreatePanes();
  EXPECT_EQ(d->visLength, 0);
  gEngine.visibilityCounts[1] = 0;
  PlayAt(800);
  EXPECT_EQ(gEngine.visibilityCounts[1], 0);
  EXPECT_EQ(d->mode, MODE_PLAY_VISIBILITY);
}

std::string Assertion(i32 line)
{
  return sQuote("Assertion in line " + std::to_string(line) + ", file director");
}

struct MalformedStream {
  std::vector<u16> codes;
  std::string playback;   // what playback of the stream in memory ends with
  std::string load;       // and loading it from the file
};

const MalformedStream kMalformed[] = {
    // a pair out of order, a pair cut at the end
    {{0x2000, 0x1000, 0x3001}, Assertion(3184), "at byte 0: code 2000 where a time stamp starts"},
    {{0x1000}, Assertion(3185), "at byte 2: the stream ends inside a time stamp"},
    {{0x1000, 0x3001}, Assertion(3185), "at byte 2: code 3001 where the time stamp's high half belongs"},
    {{0x1000, 0x2000, 0x3001, 0x0005}, Assertion(3184), "at byte 6: code 0005 where a time stamp starts"},
    {{0x1000, 0x2000, 0x3001, 0x5001}, sQuote("error in visibility at 3, code 5001"),
     "at byte 6: code 5001 is no model's appear or disappear code"},
    {{0x1000, 0x2000, 0x3400}, sQuote("error in visibility at 2, code 3400"),   // model 1024
     "at byte 4: code 3400 is no model's appear or disappear code"},
    {{0x1000, 0x2000, 0x4FFF}, sQuote("error in visibility at 2, code 4fff"),
     "at byte 4: code 4fff is no model's appear or disappear code"},
};

// Streams recorded in memory are checked as they play.
TEST_F(VisibilityTest, MalformedStreamsEndThePlayback)
{
  for (const MalformedStream& c : kMalformed) {
    Play({0x1000, 0x2000});
    std::copy(c.codes.begin(), c.codes.end(), d->visStream);
    d->visLength = i32(c.codes.size());
    EXPECT_EXIT(PlayAt(0), ExitedWithCode(1), c.playback);
  }
}

// Every stream file that cannot be played, with what it is refused with.
struct RefusedFile {
  const char* what;
  bool missing;
  std::vector<u8> bytes;
  std::string message;
};

std::vector<RefusedFile> RefusedFiles()
{
  std::vector<RefusedFile> files = {
      {"missing", true, {}, "could not load the visibility stream tulbrine.vis"},
      {"empty", false, {}, "visibility stream tulbrine.vis is damaged at byte 0: the stream is empty"},
      {"odd size", false, {0x00, 0x10, 0x00}, "visibility stream tulbrine.vis has an odd size (3 bytes)"},
      {"too large", false, std::vector<u8>(2 * VIS_STREAM_CODES + 2, 0),
       "visibility stream tulbrine.vis is too large (4194306 bytes, at most 4194304)"},
  };
  for (const MalformedStream& c : kMalformed)
    files.push_back({"malformed", false, sVisStreamBytes(c.codes), "visibility stream tulbrine.vis is damaged " + c.load});
  // 64 bytes flipped inside a recorded stream: appear and disappear codes
  // of model 37 every 100 ms.
  std::vector<u16> stream;
  for (i32 t = 0; t < 4000; t += 100)
    stream.insert(stream.end(),
                  {u16(0x1000 | (t & 0xFFF)), u16(0x2000 | t >> 12), u16((t / 100 % 2 ? 0x4000 : 0x3000) + kModel)});
  for (i32 i = 20; i < 52; i++)
    stream[size_t(i)] ^= 0xFFFF;
  files.push_back({"flipped", false, sVisStreamBytes(stream),
                   "visibility stream tulbrine.vis is damaged at byte 40: code cfda is no model's appear or "
                   "disappear code"});
  return files;
}

// The show cannot play without its stream: at the start a file that cannot
// be played ends the program naming it, before the show plays. An empty one
// too, which would play nothing and leave the first picture standing.
TEST_F(VisibilityTest, StreamFilesThatCannotBePlayedEndTheStart)
{
  for (const RefusedFile& f : RefusedFiles()) {
    SCOPED_TRACE(f.what);
    std::filesystem::remove(dir_ / VIS_FILE_NAME);
    if (!f.missing)
      WriteFile(VIS_FILE_NAME, f.bytes);
    EXPECT_EXIT(d->Play(), ExitedWithCode(1), sQuote(f.message));
  }
}

// The tool's "Load Visibility" refuses the same files with a log line that
// says how to record the stream again, and the stream in memory plays on as
// it was.
TEST_F(VisibilityTest, LoadVisibilityRefusesThemAndKeepsThePresentStream)
{
  const std::vector<u16> present = {0x1000 | 2000, 0x2000, 0x3000 + kModel, 0x1BB8, 0x2000, 0x4000 + kModel};
  Play(present);
  PlayAt(1800);
  ASSERT_EQ(gEngine.visibilityCounts[kModel], 1);
  for (const RefusedFile& f : RefusedFiles()) {
    SCOPED_TRACE(f.what);
    std::filesystem::remove(dir_ / VIS_FILE_NAME);
    if (!f.missing)
      WriteFile(VIS_FILE_NAME, f.bytes);
    sResetLog();
    d->DoCommand(ID_LOAD_VISIBILITY, 0);
    EXPECT_EQ(sLogLines("Load Visibility refused: " + f.message + ". Make it again with \"").size(), 1u);
    EXPECT_EQ(Stream(), present);
    EXPECT_EQ(d->appearCursor, 3);
    EXPECT_EQ(d->mode, MODE_PLAY_VISIBILITY);
  }
  PlayAt(2900);
  EXPECT_EQ(gEngine.visibilityCounts[kModel], 0);
  // A good file is taken and rewound.
  WriteStream({0x1000, 0x2000, 0x3001});
  d->DoCommand(ID_LOAD_VISIBILITY, 0);
  EXPECT_THAT(Stream(), ElementsAre(0x1000, 0x2000, 0x3001));
  EXPECT_EQ(d->appearCursor, 0);
}

// "Save Visibility" that writes nothing says so with the system's reason; a
// good one says what it wrote.
TEST_F(VisibilityTest, SaveVisibilityThatWritesNothingSaysWhy)
{
  Record(1900, 2800, 4000);
  d->DoCommand(ID_STOP, 0);
  const std::vector<u16> old = {0x1000, 0x2000, 0x3001};
  const struct {
    const char* what;
    std::function<void()> fault;
    const char* reason;
  } kCases[] = {
      {"a full disk", [] { std::filesystem::create_symlink("/dev/full", VIS_FILE_NAME ".tmp"); },
       "No space left on device"},
      {"a write that stops part-way", [] { sFileTestFailWrites(4, ENOSPC); }, "No space left on device"},
      {"a folder that cannot be written", [] { std::filesystem::current_path("/proc"); },
       "No such file or directory"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    WriteStream(old);
    sResetLog();
    c.fault();
    d->DoCommand(ID_SAVE_VISIBILITY, 0);
    sFileTestFailWrites(0, 0);
    std::filesystem::current_path(dir_);
    EXPECT_EQ(sLogLines("save <"), std::vector<std::string>{std::string("save <tulbrine.vis> failed: ") + c.reason});
    EXPECT_EQ(ReadStream(), old);
    EXPECT_FALSE(std::filesystem::exists(dir_ / (VIS_FILE_NAME ".tmp")));
  }
  ExpectSaveWrites();
}

// "Save Visibility" with an empty stream would leave a file the show cannot
// start from: the file is kept and the log says why, whether nothing was
// recorded yet (inside the three warm-up frames) or an engine load dropped
// the stream; a recording that has codes is still saved.
TEST_F(VisibilityTest, SaveVisibilityOfAnEmptyStreamKeepsTheFile)
{
  const std::vector<u16> old = {0x1000, 0x2000, 0x3001};
  const struct {
    const char* what;
    std::function<void(sDirector*)> empty;
  } kCases[] = {
      {"inside the warm-up frames",
       [](sDirector* d) {
         d->DoCommand(ID_RENDER_VISIBILITY, 0);
         d->Update();
       }},
      {"after an engine load",
       [](sDirector* d) {
         d->DoCommand(ID_LOAD_VISIBILITY, 0);
         d->CreatePanes();
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    WriteStream(old);
    c.empty(d);
    ASSERT_EQ(d->visLength, 0);
    ExpectSaveKeeps(old, "save <tulbrine.vis> failed: the stream is empty (nothing recorded), the file is kept");
  }
  Record(1900, 2800, 4000);
  ASSERT_GT(d->visLength, 0);
  ExpectSaveWrites();
}

// An engine load inside a recording (a windowed resize, a restore) drops
// the codes recorded so far and ends the engine's drawing in index colours,
// so the recording goes on with the disappearance of a model whose
// appearance is gone. Save keeps the file and says why, also after Stop, and
// the show starts from the kept file; a new recording saves again.
TEST_F(VisibilityTest, SaveVisibilityKeepsTheFileWhenAnEngineLoadCutTheRecording)
{
  const std::vector<u16> old = {0x1000, 0x2000, 0x3001};
  WriteStream(old);
  Record(1900, 2800, 2500);   // the model in view from 1900 ms, T now 2600
  ASSERT_GT(d->visLength, 0);
  sResetLog();
  d->CreatePanes();
  EXPECT_EQ(sLogLines(), std::vector<std::string>{"Render Visibility: an engine load (a resize or a restore) cut "
                                                  "the recording at 2600 ms; Save Visibility keeps tulbrine.vis "
                                                  "until Render Visibility records again"});
  for (i32 frame = 0; frame < 5; frame++) {
    gEngine.visibilityCounts[kModel] = 0;   // the engine no longer counts
    d->Update();
  }
  ASSERT_THAT(Stream(), ElementsAre(0x1000 | 2700, 0x2000, 0x4000 + kModel));
  for (u32 stop : {0u, 1u}) {
    SCOPED_TRACE(stop ? "after Stop" : "while recording");
    if (stop)
      d->DoCommand(ID_STOP, 0);
    ExpectSaveKeeps(old, "save <tulbrine.vis> failed: an engine load (a resize or a restore) cut the recording, the "
                         "file is kept; run Render Visibility again and save when it has played through");
  }
  d->LoadShowVisibility();
  EXPECT_EQ(Stream(), old);
  Record(1900, 2800, 4000);
  ExpectSaveWrites();
}

const char kCutSave[] = "save <tulbrine.vis> failed: an engine load (a resize or a restore) cut the recording, the "
                        "file is kept; run Render Visibility again and save when it has played through";

// The frame drawn just before an engine load has already counted its
// models, and the next step records them: a load at any frame of the
// recording cuts it. Here right after the third warm-up frame, and in the
// frame in which the model comes into view after a stretch with none
// recorded. The cut lasts until a new recording or a good Load.
TEST_F(VisibilityTest, AnEngineLoadAtAnyFrameOfTheRecordingCutsIt)
{
  const std::vector<u16> old = {0x1000, 0x2000, 0x3001};
  const struct {
    const char* what;
    i32 emptyFrames;   // after the warm-up, before the model's frame
  } kCases[] = {{"right after the warm-up", 0}, {"as the model comes into view", 5}};
  // A frame: the step, then the drawing, which counts the model while the
  // engine draws in index colours.
  auto frame = [](sDirector* d, bool inView) {
    d->Update();
    if (inView && gEngine.visibilityRender)
      gEngine.visibilityCounts[kModel] = 50;
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    WriteStream(old);
    d->DoCommand(ID_RENDER_VISIBILITY, 0);
    for (i32 f = 0; f < VIS_WARM_UP + c.emptyFrames; f++)
      frame(d, f == VIS_WARM_UP + c.emptyFrames - 1);
    ASSERT_EQ(d->visLength, 0);
    sResetLog();
    gEngine.Release();
    d->CreatePanes();
    EXPECT_EQ(sLogLines("cut the recording at " + std::to_string(100 * c.emptyFrames) + " ms").size(), 1u);
    for (i32 f = 0; f < 3; f++)
      frame(d, true);
    d->DoCommand(ID_STOP, 0);
    ASSERT_GT(d->visLength, 0);   // what the recording holds: the counts before the load
    ExpectSaveKeeps(old, kCutSave);
  }
  // A good Load takes its stream, which saves again.
  d->DoCommand(ID_LOAD_VISIBILITY, 0);
  ASSERT_EQ(Stream(), old);
  WriteStream({0x1000, 0x2000, 0x3002});
  ExpectSaveWrites();
  EXPECT_EQ(ReadStream(), old);
  // And so does a new recording.
  gEngine.Release();
  d->DoCommand(ID_RENDER_VISIBILITY, 0);
  d->CreatePanes();
  ExpectSaveKeeps(old, kCutSave);
  Record(1900, 2800, 4000);
  ExpectSaveWrites();
}

// A Load Visibility pressed while Render Visibility runs ends the recording,
// which would append to the loaded stream at times its stamps have passed;
// a stream whose stamps go back is never saved.
TEST_F(VisibilityTest, ASavedStreamsStampsNeverGoBack)
{
  const std::vector<u16> loaded = {0x1000 | (199900 & 0xFFF), 0x2000 | (199900 >> 12), 0x3001};
  Record(1900, 1 << 30, 2500);
  WriteStream(loaded);
  sResetLog();
  d->DoCommand(ID_LOAD_VISIBILITY, 0);
  EXPECT_EQ(sLogLines("Load Visibility"), std::vector<std::string>{"Load Visibility: the recording is stopped; the stream is "
                                                  "tulbrine.vis's"});
  EXPECT_EQ(d->mode, MODE_IDLE);
  EXPECT_EQ(gEngine.visibilityRender, 0);
  for (i32 f = 0; f < 3; f++)
    d->Update();
  EXPECT_EQ(Stream(), loaded);
  WriteStream({0x1000, 0x2000, 0x3002});
  ExpectSaveWrites();

  const std::vector<u16> old = ReadStream();
  const std::vector<u16> back = {0x1000 | 2000, 0x2000, 0x3001, 0x1000 | 1000, 0x2000, 0x4001};
  std::copy(back.begin(), back.end(), d->visStream);
  d->visLength = i32(back.size());
  ExpectSaveKeeps(old, "save <tulbrine.vis> failed: the stream's time stamps go back, the file is kept");
}

// The quad clouds scroll with the wall clock, not the timeline, so what a
// recording counts of them depends on when Render Visibility was pressed.
// The saved stream keeps them visible for every span in which their switch
// is on, whatever the phase; models the timeline places keep their codes.
TEST_F(VisibilityTest, SavedRecordingsKeepTheClockPlacedModelsVisibleWhileSwitchedOn)
{
  // Record 18 (the first cloud group's switch) is on from 1000 ms to 3000 ms.
  sScene& timeline = *d->scene;
  sMarker* on = sNewKey(1, 0, 0);
  on->visibility = 1u << 18;
  timeline.AddMarker(on);
  timeline.AddMarker(sNewKey(1, 1000, 0));
  timeline.AddEvent(sNewEvent(EVENT_START_SPLINE, 0, 1, 0, 1000, 2000));
  timeline.AddMarker(sNewKey(2, 0, 0));
  timeline.AddMarker(sNewKey(2, 1000, 0));
  timeline.AddEvent(sNewEvent(EVENT_START_SPLINE, 0, 2, 0, 3000, 2000));
  // Model 37 is a cloud (first drawn on record 32), model 5 stands on record 1.
  alignas(4) u32 cloud[9] = {BLOCK_LAST | 36, 0, 0, 0, 32, 0, 0, 0, INSTANCE_LAST | INSTANCE_REFERENCE | 32};
  alignas(4) u32 piece[9] = {BLOCK_LAST | 36, 0, 0, 0, 32, 0, 0, 0, INSTANCE_LAST | INSTANCE_REFERENCE | 1};
  for (i32 m = 0; m <= kModel; m++)
    gModels[m] = reinterpret_cast<sModelData*>(m == kModel ? cloud : piece);
  gModelCount = kModel + 1;
  std::vector<std::vector<u16>> saved;
  for (i32 phase : {0, 1}) {
    d->DoCommand(ID_RENDER_VISIBILITY, 0);
    for (i32 f = 0; d->eventTimeline.time <= 4000; f++) {
      i32 shown = d->eventTimeline.time - 100;
      gEngine.visibilityCounts[kModel] = shown >= 1000 && shown < 3000 && (f + phase) % 3 == 0 ? 50 : 0;
      gEngine.visibilityCounts[5] = shown >= 1900 && shown < 2800 ? 50 : 0;
      d->Update();
    }
    d->DoCommand(ID_STOP, 0);
    d->DoCommand(ID_SAVE_VISIBILITY, 0);
    saved.push_back(ReadStream());
  }
  gModelCount = 0;
  EXPECT_EQ(saved[0], saved[1]);
  // The spans step as the director plays the timeline: the first step that
  // sees the switch is 1100, the first without it 3100, and the cloud
  // disappears a step later, as playback lowers its count 100 ms early.
  EXPECT_EQ(saved[0], (std::vector<u16>{0x1000 | 1100, 0x2000, 0x3000 + kModel, 0x1000 | 2000, 0x2000, 0x3005,
                                        0x1000 | (3000 & 0xFFF), 0x2000, 0x4005, 0x1000 | (3200 & 0xFFF), 0x2000,
                                        0x4000 + kModel}));
}

// The recording has played through the timeline at the first step whose
// time passes its length, which reads the counts of the picture of its
// end: it stops there, settled, with the time at the end, and the log says
// so; the frames after it record nothing.
TEST_F(VisibilityTest, RenderVisibilityStopsWhenItHasPlayedThroughTheTimeline)
{
  d->eventTimeline.length = 3000;
  sResetLog();
  Record(3000, 3100, 5000);   // the model is in the picture of the end only
  EXPECT_EQ(sLogLines("played through"),
            std::vector<std::string>{"Render Visibility: the recording has played through the timeline (3000 ms) "
                                     "and is stopped; Save Visibility saves it"});
  EXPECT_EQ(d->mode, MODE_IDLE);
  EXPECT_EQ(gEngine.visibilityRender, 0);
  EXPECT_EQ(d->eventTimeline.time, 3000);
  EXPECT_THAT(Stream(), ElementsAre(0x1000 | (3100 & 0xFFF), 0x2000, 0x3000 + kModel));
  for (i32 f = 0; f < 3; f++) {
    gEngine.visibilityCounts[5] = 50;
    d->Update();
  }
  EXPECT_EQ(d->visLength, 3);
  EXPECT_EQ(d->eventTimeline.time, 3000);
  ExpectSaveWrites();
}

TEST_F(VisibilityTest, AFullStreamIsAnAssertion)
{
  d->DoCommand(ID_RENDER_VISIBILITY, 0);
  d->warmUp = 0;
  d->visLength = VIS_STREAM_CODES - VIS_FRAME_CODES;
  d->Update();
  EXPECT_EQ(d->visLength, VIS_STREAM_CODES - VIS_FRAME_CODES);
  d->visLength++;
  EXPECT_EXIT(d->Update(), ExitedWithCode(1), Assertion(3121));
}

} // namespace
