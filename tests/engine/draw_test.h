// Shared set-up of the frame-drawing tests: the program started as the shell
// starts it (headless window, display, 3D device on a 640 x 480 back buffer,
// engine initialised and loaded), helpers that fill index buffers by hand,
// and a replay of the device recorder that gives the states in force at
// every draw call.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/display.h"
#include "base/input.h"
#include "base/log.h"
#include "base/present.h"
#include "base/shell.h"
#include "engine/draw.h"
#include "platform/device/testcard.h"
#include "platform/display/ddraw.h"
#include "platform/input/dinput.h"
#include "platform/system/clock.h"
#include "platform/system/d3dx.h"
#include "platform/system/shell.h"
#include "tests/engine/engine_test.h"

// The device's states as a sequence of recorded calls leaves them.
struct sDeviceSnapshot {
  std::map<u32, u32> render;
  std::map<std::pair<u32, u32>, u32> stage;
  const sDDSurface* texture[8] = {};
  u32 Render(u32 state) const { auto i = render.find(state); return i == render.end() ? 0xDEADu : i->second; }
  u32 Stage(u32 s, u32 type) const { auto i = stage.find({s, type}); return i == stage.end() ? 0xDEADu : i->second; }
};

// One snapshot per draw call (DRAW and DRAWINDEXED), in order.
struct sDrawnCall {
  sD3DCall call;
  sDeviceSnapshot states;
};
std::vector<sDrawnCall> sReplayDraws();
// Calls of one kind in the recording.
int sCountCalls(sD3DCallKind kind);

class sDrawTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  static void StartUp(const char* commandLine);
  // Full screen at 640 x 480 x 32 with 8 tbuffers, as the post effects need.
  static void StartUpWithTbuffers();
  // A buffer made (or found) for these flags, textures and extra flags.
  static i32 Buffer(u32 flags, sTexture* texture = nullptr, sTexture* texture2 = nullptr, u16 extraFlags = 0,
                    u8 sortKey = SORT_IMMEDIATE);
  // A screen vertex in the pool; its index.
  static u16 Vertex(f32 x, f32 y, f32 rhw, u32 colour = 0xFFFFFFFF, f32 u = 0, f32 v = 0);
  static void Put(i32 buffer, const std::vector<u16>& indices);
  // A flat triangle covering the rectangle's upper-left half.
  static void Triangle(i32 buffer, f32 x0, f32 y0, f32 x1, f32 y1, f32 rhw, u32 colour);
  // Sorts the buffers and empties them (as a view starts).
  static void BeginBuffers();
  static void Draw(i32 view = 0);   // DrawHardware with the recorder on
  static u32 Pixel(i32 x, i32 y) { return sDDReadPixel(gDisplay.backBuffer, u32(x), u32(y)); }
  static std::string Log() { return gLogBuffer; }
};
