// The frame and draw hooks: playback starts once, view 1 follows view 0's
// viewport, the visible bits of records 0-31 switch the effects and the
// records they use, keys reach the debug keys, and the load pre-runs the
// effects. The effects are recording fakes; the director is stopped after
// the first frame started it, so the switches keep the flags a test gives
// them.
#include "tests/hooks/calls/effect_fakes.h"
#include "tests/hooks/hooks_test.h"

#include "base/shell.h"
#include "engine/engine.h"
#include "scene/director.h"
#include "show/hooks.h"
#include "platform/input/dinput.h"
#include "platform/system/shell.h"
#include "show/procedural.h"
#include "tests/director/director_test.h"

namespace {

enum : u32 { MARK = 0x00A5A5A5, HIDDEN = 0x40000 };   // flags no record has by itself

class FrameTest : public HooksTest {
protected:
  void SetUp() override
  {
    HooksTest::SetUp();
    StartUp();
    gEffectCalls.clear();
  }

  // Every record the frame may switch marked, the given switches set and
  // the other records 0-31 off, one frame. Before the first, the playback
  // the first frame starts is stopped: the director then writes no record.
  static void Frame(std::initializer_list<std::pair<i32, u32>> switches)
  {
    if (gStartShow) {
      sShowFrame();
      gDirector->DoCommand(ID_STOP, 0);
      gEffectCalls.clear();
    }
    for (i32 i = 0; i < 32; i++)
      gObjects[i].flags = 0;
    for (i32 i = 32; i < MAX_OBJECTS; i++)
      gObjects[i].flags = MARK;
    for (auto [record, flags] : switches)
      gObjects[record].flags = flags;
    sShowFrame();
  }

  static std::string Time() { return std::to_string(gDirector->GetTime()); }

  static void ExpectFlags(i32 first, i32 last, u32 flags)
  {
    for (i32 i = first; i <= last; i++)
      ASSERT_EQ(gObjects[i].flags, flags) << "record " << i;
  }
};

TEST_F(FrameTest, PlaybackStartsOnTheFirstFrameOnly)
{
  EXPECT_EQ(gStartShow, 1);
  for (i32 i = 0; i < 3; i++)
    sShowFrame();
  EXPECT_EQ(gStartShow, 0);
  i32 plays = 0;
  for (const std::string& call : gFakeVok.calls)
    plays += call == "vokPlay";
  EXPECT_EQ(plays, 1);
}

TEST_F(FrameTest, ViewOneTakesViewZerosViewport)
{
  gViews[1].x0 = gViews[1].y0 = 1;
  gViews[1].x1 = gViews[1].y1 = 2;
  sShowFrame();
  EXPECT_EQ(gViews[1].x0, gViews[0].x0);
  EXPECT_EQ(gViews[1].y0, gViews[0].y0);
  EXPECT_EQ(gViews[1].x1, gViews[0].x1);
  EXPECT_EQ(gViews[1].y1, gViews[0].y1);
  EXPECT_EQ(gViews[0].y0, 40);   // the full-screen layout: 400 lines in the middle
  EXPECT_EQ(gViews[0].y1, 440);
}

TEST_F(FrameTest, TerrainSwitchesItsLightTheSwarmAndTheWalkers)
{
  Frame({{16, OBJ_VISIBLE}});
  const sObject& light = gObjects[85];
  EXPECT_EQ(light.flags & ~u32(OBJ_MATRIX_DONE), u32(OBJ_VISIBLE));
  EXPECT_EQ(light.lightType, 2);
  EXPECT_EQ(light.lightRange, 28);
  EXPECT_EQ(light.lightColor[0], 0xC0);
  EXPECT_EQ(light.lightColor[3], 0xFF);
  EXPECT_EQ(light.position[1], 0x3000000);
  ExpectFlags(256, 447, MARK);
  ExpectFlags(512, 703, MARK);

  Frame({{16, HIDDEN}});
  EXPECT_EQ(gObjects[85].flags, 0u);
  ExpectFlags(256, 447, 0);
  ExpectFlags(512, 703, 0);
  ExpectFlags(448, 451, 0);   // record 20 is hidden too
}

TEST_F(FrameTest, FloorWalkersSwitch)
{
  Frame({{20, OBJ_VISIBLE}});
  ExpectFlags(448, 451, MARK);
  ExpectFlags(704, 707, MARK);
  ExpectFlags(73, 76, MARK);

  Frame({{20, HIDDEN}});
  ExpectFlags(448, 451, 0);
  ExpectFlags(704, 707, 0);
  ExpectFlags(73, 76, HIDDEN);   // the lights carry the switch's flags
}

TEST_F(FrameTest, CloudsAndTheRigTakeTheirSwitchesFlags)
{
  const struct {
    i32 record, first, last;
  } kCopies[] = {{18, 32, 43}, {19, 88, 99}, {4, 44, 72}};
  for (const auto& c : kCopies)
    for (u32 flags : {u32(OBJ_VISIBLE), u32(HIDDEN), u32(OBJ_VISIBLE) | HIDDEN}) {
      SCOPED_TRACE(testing::Message() << "record " << c.record << " flags " << std::hex << flags);
      Frame({{c.record, flags}});
      ExpectFlags(c.first, c.last, flags);
    }
}

TEST_F(FrameTest, RecordEightySixShowsTheFrameOfParameterThirteen)
{
  const struct {
    i32 param;
    u32 time;
  } kCases[] = {{0x10000, 119u << 16}, {0x8000, 0x3B8000}, {0, 0}};
  Frame({});   // the playback's start resets the parameters
  for (const auto& c : kCases) {
    gDirector->animationParams[13] = c.param;   // the idle director keeps it
    Frame({{13, u32(OBJ_VISIBLE) | HIDDEN}});
    EXPECT_EQ(gObjects[86].flags, u32(OBJ_VISIBLE) | HIDDEN);
    EXPECT_EQ(gObjects[86].animMode, 0x21u);
    EXPECT_EQ(gObjects[86].animTime, c.time) << c.param;
  }
}

TEST_F(FrameTest, EachSwitchMovesItsEffectsInFrameOrder)
{
  const struct {
    i32 record;
    std::vector<std::string> calls;
  } kSwitches[] = {
    {16, {"sMoveSwarm", "sMoveWalkers 0 192 "}},
    {15, {"sMoveWater 0"}},
    {8, {"sMoveWater 1"}},
    {20, {"sMoveWalkers 192 4 "}},
    {4, {"sAnimateCrane"}},
    {18, {}},
    {13, {}},
  };
  for (const auto& s : kSwitches) {
    SCOPED_TRACE(s.record);
    gEffectCalls.clear();
    Frame({{s.record, OBJ_VISIBLE}});
    std::vector<std::string> expected = s.calls;
    for (std::string& call : expected)
      if (call.back() == ' ')
        call += Time();
    EXPECT_EQ(gEffectCalls, expected);
    gEffectCalls.clear();
    Frame({{s.record, HIDDEN}});
    EXPECT_TRUE(gEffectCalls.empty());
  }

  gEffectCalls.clear();
  Frame({{16, OBJ_VISIBLE}, {15, OBJ_VISIBLE}, {8, OBJ_VISIBLE}, {20, OBJ_VISIBLE}, {4, OBJ_VISIBLE}});
  std::vector<std::string> all = {"sMoveSwarm",   "sMoveWalkers 0 192 " + Time(), "sMoveWater 0",
                                  "sMoveWater 1", "sMoveWalkers 192 4 " + Time(), "sAnimateCrane"};
  EXPECT_EQ(gEffectCalls, all);
}

TEST_F(FrameTest, ViewZeroDrawsTheSwitchedEffectsAndOtherViewsNothing)
{
  for (i32 r : {16, 15, 8, 20})
    gObjects[r].flags = OBJ_VISIBLE;
  for (i32 view : {1, 2, 31})
    sShowDraw(view);
  EXPECT_TRUE(gEffectCalls.empty());
  sShowDraw(0);
  std::vector<std::string> all = {"sDrawWalkers 0 192 " + Time(), "sDrawWater 0", "sDrawWater 1",
                                  "sDrawWalkers 192 4 " + Time()};
  EXPECT_EQ(gEffectCalls, all);

  const struct {
    i32 record;
    std::string call;
  } kSwitches[] = {{16, "sDrawWalkers 0 192"}, {15, "sDrawWater 0"}, {8, "sDrawWater 1"}, {20, "sDrawWalkers 192 4"}};
  for (const auto& s : kSwitches) {
    SCOPED_TRACE(s.record);
    for (i32 r : {16, 15, 8, 20})
      gObjects[r].flags = r == s.record ? HIDDEN : u32(OBJ_VISIBLE);
    gEffectCalls.clear();
    sShowDraw(0);
    EXPECT_EQ(gEffectCalls.size(), 3u);
    EXPECT_EQ(sCountCalls(s.call), 0);
  }
}

TEST_F(FrameTest, EveryKeyAlsoReachesTheWalkerDebugKeys)
{
  sDIFeedKey(0x12, true);    // 'e'
  sDIFeedKey(0x12, false);
  sShowFrame();
  ASSERT_EQ(sCountCalls("sShowKey"), 2);
  EXPECT_EQ(gEffectCalls[0], "sShowKey " + std::to_string(u32('e')));
  EXPECT_EQ(gEffectCalls[1], "sShowKey " + std::to_string(u32('e') | 0x80000000u));
}

// The load (each load: here a second one) starts the walkers, the swarm and
// the water and pre-runs them, the first part inside one log line.
TEST_F(FrameTest, TheLoadPreRunsTheEffects)
{
  sResetLog();
  gEngine.Load();
  EXPECT_EQ(sCountCalls("sInitWalkers"), 1);
  EXPECT_EQ(sCountCalls("sInitWater"), 1);
  EXPECT_EQ(sCountCalls("sMoveSwarm"), 75);
  EXPECT_EQ(sCountCalls("sMoveWalkers 0 192 "), 50);
  EXPECT_EQ(sCountCalls("sMoveWalkers 192 4 "), 75);
  ASSERT_EQ(gEffectCalls.size(), 2u + 75 + 50 + 75);
  EXPECT_EQ(gEffectCalls[0], "sInitWalkers");
  EXPECT_EQ(gEffectCalls[1], "sInitWater");
  EXPECT_EQ(gEffectCalls[2 + 75], "sMoveWalkers 0 192 0");
  EXPECT_EQ(gEffectCalls[2 + 75 + 49], "sMoveWalkers 0 192 24500");
  EXPECT_EQ(gEffectCalls[2 + 75 + 50], "sMoveWalkers 192 4 0");
  EXPECT_EQ(gEffectCalls.back(), "sMoveWalkers 192 4 11100");
  EXPECT_NE(std::string(gLogBuffer).find("Swarming..ok.\n"), std::string::npos);
}

// A windowed resize makes the device again and reloads: new procedural ids,
// the walkers, the swarm and the water started afresh; the director and the
// started playback stay as they were.
TEST_F(FrameTest, AWindowedResizeReloadsTheShowButKeepsTheDirector)
{
  sShowFrame();
  sDirector* director = gDirector;
  i32 ids = gNextShowId;
  gEffectCalls.clear();
  sWinSendMessage(gMainWindow, WIN_WM_SIZE, WIN_SIZE_RESTORED, sWinMakeLParam(800, 600));
  EXPECT_EQ(gNextShowId, ids + 9);
  EXPECT_EQ(sCountCalls("sInitWalkers"), 1);
  EXPECT_EQ(sCountCalls("sInitWater"), 1);
  EXPECT_EQ(gDirector, director);
  EXPECT_EQ(gStartShow, 0);
  sShowFrame();
  i32 plays = 0;
  for (const std::string& call : gFakeVok.calls)
    plays += call == "vokPlay";
  EXPECT_EQ(plays, 1);
}

} // namespace
