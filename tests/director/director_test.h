// The director's tests: a recording fake of the music library's table with a
// scripted clock, and a fixture that gives each test a data folder of its
// own (font, scene, visibility stream) and fresh engine records.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/math.h"
#include "engine/engine.h"
#include "platform/music/vok.h"
#include "scene/director.h"

// --- The fake library -------------------------------------------------------------

struct sFakeVok {
  std::vector<std::string> calls;  // every call but vokGetTime, with its arguments
  i32 ticks = 0;                   // what vokGetTime answers (1/65536 s)
  i32 getTimeCalls = 0;
  i32 initResult = 0;
  i32 patternTicks = 125829;       // what vokPositionToTime (1, 0, 0) answers
  i32 position = 0x00030500;       // what vokTimeToPosition answers
  i32 volume = -1;                 // the last "__vokcvol"
  void* client = nullptr;
};

extern sFakeVok gFakeVok;

// Binds the fake table into gVok with a fresh record. Each call also goes to
// the log as "call NAME ARGS\n", so the order against the director's own log
// lines can be read from the log.
void sBindFakeVok();
// The clock at ms (the first tick that reads as ms).
i32 sTicksAt(i32 ms);

// --- Scenes ------------------------------------------------------------------------

sMarker* sNewKey(i32 spline, i32 time, sFixed x, sFixed y = 0, sFixed z = 0, i32 a = 0, i32 b = 0, i32 c = 0,
                 sFixed zoom = 0x10000);
sEvent* sNewEvent(i32 kind, i32 track, i32 nr, i32 frame, i32 time, i32 duration, i32 func = FUNC_RAMPUP,
                  u32 colour = 0);
// The same event as a value.
sEvent sEventOf(i32 kind, i32 track, i32 nr, i32 frame, i32 time, i32 duration, i32 func = FUNC_RAMPUP,
                u32 colour = 0);
// The log lines since the last sResetLog that contain text.
std::vector<std::string> sLogLines(const std::string& text = "");
std::string sQuote(const std::string& text);

// --- The fixture ----------------------------------------------------------------------

class DirectorTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A director made and initialised as the show does it, on the test folder.
  sDirector* MakeDirector();
  // The same with its panes, on Event Timing with the event timeline
  // active: where the visibility commands are pressed.
  sDirector* MakeEventTimingDirector();
  // The visibility stream file of the test folder.
  void WriteStream(const std::vector<u16>& codes);
  std::vector<u16> ReadStream() const;
  void WriteFile(const std::string& name, const std::vector<u8>& bytes) const;

  std::filesystem::path dir_;
  std::filesystem::path oldDir_;
  std::unique_ptr<sDirector> director_;
};
