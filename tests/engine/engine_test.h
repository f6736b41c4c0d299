// Shared set-up of the engine tests: the show's hooks as the tests define
// them, a view prepared the way the view renderer prepares one, and a few
// small model blocks.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/engine.h"
#include "tools/modelwrite.h"

struct sTestHooks {
  int initCalls = 0;
  int exitCalls = 0;
  int loadCalls = 0;
  std::function<void()> onLoad;
  std::function<void(i32)> onDraw;   // the show's immediate drawing of a view
  // Texture aliases: from -> to.
  std::vector<std::pair<u32, u32>> aliases;
};
extern sTestHooks gTestHooks;

// gEngine initialised afresh, no models, no overlays, hooks cleared, the
// current folder the tests' data folder (tests/datafolder.h).
void sTestResetEngine();

// The engine without a display for one test: reset first, with a render
// size of 640 x 480, and released after.
class sEngineTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    sTestResetEngine();
    gRenderWidth = 640;
    gRenderHeight = 480;
  }
  void TearDown() override { gEngine.Release(); }
};

// The program's start-up on a headless display with this command line (the
// engine's Init and Load included), in the data folder, on the platform as
// a test set it; and its undoing, which puts the platform's defaults back.
void sTestStartDisplay(const char* commandLine = "-w");
void sTestStopDisplay();

// The engine's view start (sEngine::BeginView) for a viewport.
void sTestBeginView(i32 x0, i32 y0, i32 x1, i32 y1, u32 zoom = 0x10000);

// An object whose camera-space matrix is set directly: model units times
// scale on the diagonal, plus a camera-space translation.
void sTestDirectObject(sObject* object, i32 scale, i32 tx, i32 ty, i32 tz, u32 placement = PLACE_WORLD);

// A texture cache record of an RGB888 picture kept as ARGB8888, unshrunk.
sTextureCacheEntry sTestCacheEntry(u32 id, i32 width, i32 height, i32 levels = 1);

// The index buffer's used part.
std::vector<u16> sTestIndices(const sIndexBuffer& buffer);

// One-block chain: a sphere entry, the given vertices (each emitting), one
// untextured group with the given corners, one texture reference, one object
// reference.
std::vector<u32> sTestSimpleModel(const std::vector<std::vector<i32>>& vertices,
                                  const std::vector<u16>& corners, u32 objectIndex = 0,
                                  u32 radius = 100);
