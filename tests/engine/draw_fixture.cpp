// The frame-drawing tests' set-up and the recorder's replay.
#include "tests/engine/draw_test.h"

#include "tests/datafolder.h"
#include "tests/platformreset.h"

// Walks the recorded calls with one running set of states and stores each draw with a copy of them
// as they stood at that moment. States set before recording began are not in it.
std::vector<sDrawnCall> sReplayDraws()
{
  std::vector<sDrawnCall> out;
  sDeviceSnapshot s;
  for (const sD3DCall& c : sD3DRecorded()) {
    switch (c.kind) {
    case D3DCALL_RENDERSTATE:
      s.render[c.a] = c.b;
      break;
    case D3DCALL_STAGESTATE:
      s.stage[{c.stage, c.a}] = c.b;
      break;
    case D3DCALL_TEXTURE:
      s.texture[c.stage & 7] = c.surface;
      break;
    case D3DCALL_DRAW:
    case D3DCALL_DRAWINDEXED:
      out.push_back({c, s});
      break;
    default:
      break;
    }
  }
  return out;
}

int sCountCalls(sD3DCallKind kind)
{
  int n = 0;
  for (const sD3DCall& c : sD3DRecorded())
    n += c.kind == kind;
  return n;
}

static void ResetAll()
{
  sTestResetPlatform();
  gEngine.Release();
  gTestHooks = sTestHooks{};
  gModelCount = 0;
  gOverlayCount = 0;
  sClockSetStepped(20);
  sClockSetTime(0);
}

void sDrawTest::SetUp()
{
  ResetAll();
  // Registration loads each texture's picture: the ids the tests register.
  sTestEnterDataFolder();
  for (u32 id : {1u, 2u, 7u, 1000u})
    sTestWritePlainTexture(id, 4, 4);
  for (u32 flags = 0; flags <= 0xF0; flags += 0x10)
    sTestWritePlainTexture(2000 + flags, 4, 4);
}

void sDrawTest::TearDown()
{
  // Recording stops first, so the shutdown is not recorded. The engine lets go of its resources
  // while the device still exists; the device is skipped if start-up never made it ready.
  sD3DRecord(false);
  gEngine.Release();
  if (gDisplay.ready)
    sExitDevice();
  sExitDisplay();
  ResetAll();
}

void sDrawTest::StartUp(const char* commandLine)
{
  ASSERT_TRUE(sStartUp(sWinGetModuleHandle(), commandLine));
  // Drops the start-up messages, so that Log() holds only what the test causes.
  sResetLog();
  gRenderWidth = 640;
  gRenderHeight = 480;
}

void sDrawTest::StartUpWithTbuffers()
{
  // Set before start-up, which may lower it; the check below makes sure that some are left.
  gOptions.tbuffer = 8;
  StartUp("-f 640 480 32");
  ASSERT_GT(gOptions.tbuffer, 0);
}

i32 sDrawTest::Buffer(u32 flags, sTexture* texture, sTexture* texture2, u16 extraFlags, u8 sortKey)
{
  sIndexBufferKey key = {u16(flags), extraFlags, sortKey, texture, texture2};
  return gEngine.FindIndexBuffer(&key);
}

u16 sDrawTest::Vertex(f32 x, f32 y, f32 rhw, u32 colour, f32 u, f32 v)
{
  sVertex& p = gEngine.pool[gEngine.vertexCount];
  p = sVertex{x, y, rhw, rhw, colour, 0, u, v, u, v};
  return u16(gEngine.vertexCount++);
}

void sDrawTest::Put(i32 buffer, const std::vector<u16>& indices)
{
  sIndexBuffer& b = gEngine.indexBuffers[buffer];
  // A null top marks a buffer that has not been filled yet.
  if (!b.top)
    b.top = b.indices;
  for (u16 i : indices)
    *b.top++ = i;
}

// The braces evaluate left to right, so the three vertices take consecutive slots.
void sDrawTest::Triangle(i32 buffer, f32 x0, f32 y0, f32 x1, f32 y1, f32 rhw, u32 colour)
{
  // Clockwise on the screen (y down), as the engine's front faces run.
  Put(buffer, {Vertex(x0, y0, rhw, colour), Vertex(x1, y0, rhw, colour), Vertex(x0, y1, rhw, colour)});
}

void sDrawTest::BeginBuffers()
{
  gEngine.SortIndexBuffers();
  gEngine.vertexCount = 0;
  for (i32 i = 0; i < gEngine.indexBufferCount; i++)
    gEngine.indexBuffers[i].top = gEngine.indexBuffers[i].indices;
}

// Sorts again because tests add buffers after BeginBuffers. The buffers are not emptied, so a
// second Draw repeats them.
void sDrawTest::Draw(i32 view)
{
  gEngine.SortIndexBuffers();
  sD3DRecord(true);
  gEngine.DrawHardware(view);
}
