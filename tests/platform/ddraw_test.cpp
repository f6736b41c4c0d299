// DirectDraw: adapters, modes, surface creation through the display mode,
// the clipper, and the presenter's frames, dumps and frame limit.
#include "platform/display/ddraw.h"

#include "platform/system/clock.h"
#include "platform/device/testcard.h"
#include "platform/system/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/platform/filelimit.h"

namespace {

// Hands each message to the system's default handling, so what a test sees of the window is its
// default behaviour.
sWinResult sProc(sWinHandle w, uint32_t m, sWinWParam wp, sWinLParam lp)
{
  return sWinDefWindowProc(w, m, wp, lp);
}

// Gives each test a fresh window and DirectDraw object on reset modules. A test releases the
// surfaces it makes; the object itself is released in TearDown.
class DDraw : public testing::Test {
protected:
  void SetUp() override
  {
    // The resets come before the class and window are made, since those have to live in the state
    // that the test then uses.
    sWinTestReset();
    sD3DTestReset();
    sDDTestReset();
    sWinClass c = {};
    c.windowProc = sProc;
    c.className = "DD";
    sWinRegisterClass(&c);
    // The size is the outer one. The windowed tests expect a client area of 640 x 480, so the
    // frame takes 8 of the width and 28 of the height.
    window = sWinCreateWindowEx(0, "DD", "t", WIN_WS_OVERLAPPEDWINDOW, WIN_CW_USEDEFAULT, WIN_CW_USEDEFAULT, 648,
                                508, nullptr, nullptr, nullptr, nullptr);
    // When this fails, the test body is skipped but TearDown still runs, which is why TearDown
    // checks dd for null.
    ASSERT_EQ(sDirectDrawCreateEx(nullptr, &dd, nullptr), DD_OK);
  }
  void TearDown() override
  {
    if (dd)
      dd->Release();
    // The variables go before the reset, because the presenter reads its settings afresh after
    // one; the other way round, a later test could still pick these up.
    unsetenv("PLATFORM_FRAMES");
    unsetenv("PLATFORM_DUMP");
    unsetenv("PLATFORM_DUMP_EVERY");
    sDDTestReset();
    sWinTestReset();
  }
  // Makes a surface and hands its reference to the caller. The flags decide which fields count, so
  // the defaulted zeros matter only if their flag is set. A failure is recorded but does not stop
  // the test.
  sDDSurface* Surface(uint32_t flags, uint32_t caps, uint32_t w = 0, uint32_t h = 0, uint32_t backBuffers = 0)
  {
    sDDSurfaceDesc d = {};
    d.flags = flags;
    d.caps = caps;
    d.width = w;
    d.height = h;
    d.backBufferCount = backBuffers;
    sDDSurface* s = nullptr;
    EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DD_OK);
    return s;
  }
  sWinHandle window = nullptr;
  sDirectDraw* dd = nullptr;
};

} // namespace

TEST_F(DDraw, ModesAre16Or32Bits)
{
  // No cooperative level is set yet, so even a mode that is otherwise fine has to be refused.
  EXPECT_EQ(dd->SetDisplayMode(640, 480, 32, 0, 0), DDERR_NOEXCLUSIVEMODE);
  ASSERT_EQ(dd->SetCooperativeLevel(window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE | DDSCL_FPUSETUP), DD_OK);
  // The exclusive level is held by now, so only the bit depth can be the reason for the refusal.
  for (uint32_t bits : {8u, 24u})
    EXPECT_EQ(dd->SetDisplayMode(640, 480, bits, 0, 0), DDERR_INVALIDMODE);
  EXPECT_EQ(dd->SetDisplayMode(800, 600, 16, 0, 0), DD_OK);
  sDDSurfaceDesc mode;
  dd->GetDisplayMode(&mode);
  EXPECT_EQ(mode.width, 800u);
  // A red mask of 0xF800 is five bits at the top of a 16-bit pixel, as in the 5-6-5 layout.
  EXPECT_EQ(mode.pixelFormat.rMask, 0xF800u);
  dd->RestoreDisplayMode();
  dd->GetDisplayMode(&mode);
  EXPECT_EQ(mode.width, 1024u) << "the headless desktop";
  EXPECT_EQ(mode.pixelFormat.bitCount, 32u);
}

TEST_F(DDraw, AdaptersAndTheirDirect3D)
{
  sD3DTest().adapterCount = 2;
  std::vector<std::string> names;
  // The callback is a plain function pointer, so the lambda can capture nothing and gets the list
  // through the context argument.
  sDirectDrawEnumerateEx([](sGuid* guid, const char* description, const char*, void* c, void*) {
    auto* n = (std::vector<std::string>*)c;
    n->push_back(description);
    // The default adapter comes with a null GUID; the other one's GUID must lead back to adapter
    // 1.
    if (guid) {
      sDirectDraw* second = nullptr;
      EXPECT_EQ(sDirectDrawCreateEx(guid, &second, nullptr), DD_OK);
      EXPECT_EQ(second->Adapter(), 1u);
      second->Release();
    }
    return int32_t(DDENUMRET_OK);
  }, &names, 7);
  EXPECT_EQ(names.size(), 2u);
  sD3D* d3d = nullptr;
  ASSERT_EQ(dd->QueryInterface(IID_IDirect3D7, (void**)&d3d), DD_OK);
  d3d->Release();
  // Zero is an adapter's index here and does not mean "off": the query that has just succeeded
  // must now fail.
  sDDTest().failQueryAdapter = 0;
  EXPECT_NE(dd->QueryInterface(IID_IDirect3D7, (void**)&d3d), DD_OK);
}

TEST_F(DDraw, FlipChainsNeedTheExclusiveLevel)
{
  // The description below matches the chain that the presenter test creates with success at the
  // exclusive level, so the level alone explains the refusal.
  dd->SetCooperativeLevel(window, DDSCL_NORMAL);
  sDDSurfaceDesc d = {};
  d.flags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
  d.caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
  d.backBufferCount = 2;
  sDDSurface* s = nullptr;
  EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DDERR_NOEXCLUSIVEMODE);
}

TEST_F(DDraw, WindowedPresentShowsTheClientAreaOfThePrimary)
{
  dd->SetCooperativeLevel(window, DDSCL_NORMAL);
  sDDSurface* primary = Surface(DDSD_CAPS, DDSCAPS_PRIMARYSURFACE);
  // Without a size in the description and without a mode set, the primary takes the size of the
  // desktop.
  ASSERT_EQ(primary->Width(), 1024u);
  sDDSurface* back = Surface(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, DDSCAPS_OFFSCREENPLAIN, 640, 480);
  sDDBltFx fx = {0x123456, 0};
  back->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx);
  sWinPoint origin = {0, 0};
  sWinClientToScreen(window, &origin);
  // The primary is addressed in screen coordinates, so the client area's origin is added to the
  // rectangle; the presented frame starts at that origin again.
  sDDRect dst = {origin.x, origin.y, origin.x + 640, origin.y + 480};
  // The number of presents runs on, so the test compares a difference. It is taken after the fill
  // of back, which leaves the blit to the primary as the one present counted.
  uint32_t before = sDDPresents();
  primary->Blt(&dst, back, nullptr, DDBLT_WAIT, nullptr);
  EXPECT_EQ(sDDPresents(), before + 1);
  uint32_t w = 0, h = 0;
  const uint32_t* frame = sDDPresentedFrame(&w, &h);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(w, 640u);
  EXPECT_EQ(h, 480u);
  EXPECT_EQ(frame[0], 0x123456u);
  // Index 640 * 480 - 1 = 307199 is the bottom right pixel; together with index 0 it shows that
  // the picture reaches both corners.
  EXPECT_EQ(frame[640 * 480 - 1], 0x123456u);
  back->Release();
  primary->Release();
}

// Whatever earlier frames left in the primary beside the picture (here: a
// fill of all of it) is not shown: the client area around the picture is
// the window's black background.
TEST_F(DDraw, WindowedPresentShowsThePictureOnBlackOnly)
{
  dd->SetCooperativeLevel(window, DDSCL_NORMAL);
  sDDSurface* primary = Surface(DDSD_CAPS, DDSCAPS_PRIMARYSURFACE);
  sDDSurface* back = Surface(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, DDSCAPS_OFFSCREENPLAIN, 320, 240);
  sDDBltFx stale = {0xFF00FF, 0}, picture = {0x2080C0, 0};
  primary->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &stale);
  back->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &picture);
  sWinPoint origin = {0, 0};
  sWinClientToScreen(window, &origin);
  // The picture is put 16 pixels right of and 8 below the client origin, so in the frame it covers
  // x 16 to 335 and y 8 to 247.
  sDDRect dst = {origin.x + 16, origin.y + 8, origin.x + 16 + 320, origin.y + 8 + 240};
  primary->Blt(&dst, back, nullptr, DDBLT_WAIT, nullptr);
  uint32_t w = 0, h = 0;
  const uint32_t* frame = sDDPresentedFrame(&w, &h);
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(w, 640u);
  // All pixels start as 0, the black background, and the loops then paint in the picture alone.
  std::vector<uint32_t> expected(size_t(w) * h, 0);
  for (uint32_t y = 8; y < 8 + 240; y++)
    for (uint32_t x = 16; x < 16 + 320; x++)
      expected[y * w + x] = 0x2080C0;
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), frame));
  // The comparison above covers these three pixels too, but on a failure they tell whether the
  // border or the start of the picture is wrong.
  EXPECT_EQ(frame[0], 0u);
  EXPECT_EQ(frame[8 * w + 16], 0x2080C0u);
  EXPECT_EQ(frame[(h - 1) * w + w - 1], 0u);
  back->Release();
  primary->Release();
}

// The 32-bit conversion works four pixels at a time: pictures of widths
// around that step, at odd offsets, come out whole and with the unused top
// byte cleared.
TEST_F(DDraw, WindowedPresentCopiesEveryPixelOfOddWidths)
{
  dd->SetCooperativeLevel(window, DDSCL_NORMAL);
  sDDSurface* primary = Surface(DDSD_CAPS, DDSCAPS_PRIMARYSURFACE);
  // The test writes 32-bit words, and the conversion it is after runs for a 32-bit primary.
  ASSERT_EQ(primary->Format().bitCount, 32u);
  sWinPoint origin = {0, 0};
  sWinClientToScreen(window, &origin);
  // The widths are less than one step of four (1, 3), exactly one (4), one with a pixel over (5)
  // and three with a pixel over (13).
  for (uint32_t width : {1u, 3u, 4u, 5u, 13u}) {
    sDDSurface* back = Surface(DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, DDSCAPS_OFFSCREENPLAIN, width, 3);
    for (uint32_t y = 0; y < 3; y++) {
      // Rows are reached through the pitch, which may be more than width * 4 bytes.
      uint32_t* row = reinterpret_cast<uint32_t*>(back->Bits() + size_t(y) * back->Pitch());
      // Each pixel carries its own place, so a swapped or missing one shows. At x = 12, y = 2 the
      // value is 0xA5020C3C, and the frame must hold 0x00020C3C.
      for (uint32_t x = 0; x < width; x++)
        row[x] = 0xA5000000u | y << 16 | x << 8 | 0x3C;
    }
    sDDRect dst = {origin.x + 3, origin.y + 2, origin.x + 3 + int32_t(width), origin.y + 5};
    primary->Blt(&dst, back, nullptr, DDBLT_WAIT, nullptr);
    uint32_t w = 0, h = 0;
    const uint32_t* frame = sDDPresentedFrame(&w, &h);
    ASSERT_NE(frame, nullptr);
    for (uint32_t y = 0; y < h; y++)
      for (uint32_t x = 0; x < w; x++) {
        // The subtractions in the next line are unsigned and would wrap left of or above the
        // picture; they are used only when this is true. At frame position 4, 3 the result is
        // 0x01013C.
        bool inside = x >= 3 && x < 3 + width && y >= 2 && y < 5;
        uint32_t expected = inside ? (y - 2) << 16 | (x - 3) << 8 | 0x3C : 0;
        // ASSERT stops at the first wrong pixel; EXPECT could print a message for each of the 640
        // x 480.
        ASSERT_EQ(frame[y * w + x], expected) << "width " << width << " at " << x << ", " << y;
      }
    back->Release();
  }
  primary->Release();
}

TEST_F(DDraw, PresenterDumpsFramesAndClosesTheWindowAfterItsCount)
{
  std::string dir = testing::TempDir() + "ddraw_dump";
  setenv("PLATFORM_DUMP", dir.c_str(), 1);
  setenv("PLATFORM_DUMP_EVERY", "2", 1);
  setenv("PLATFORM_FRAMES", "3", 1);
  // The fixture has reset the presenter already, but before the variables were set; this second
  // reset makes it read them.
  sDDTestReset();
  // Time now moves by 20 ms a present instead of with the real clock, which makes the sum of 80 ms
  // after four presents exact.
  sClockSetStepped(20);
  sClockSetTime(0);
  dd->SetCooperativeLevel(window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE);
  dd->SetDisplayMode(64, 48, 16, 0, 0);
  sDDSurface* primary = Surface(DDSD_CAPS | DDSD_BACKBUFFERCOUNT,
                                DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX, 0, 0, 2);
  sWinMsg m;
  for (int i = 0; i < 3; i++) {
    // Looking before each flip shows that presents 1 and 2 post nothing; the close message may
    // come only after the third.
    EXPECT_FALSE(sWinPeekMessage(&m, nullptr, 0, 0, WIN_PM_REMOVE)) << i;
    primary->Flip(nullptr, DDFLIP_WAIT);
  }
  ASSERT_TRUE(sWinPeekMessage(&m, nullptr, 0, 0, WIN_PM_REMOVE));
  EXPECT_EQ(m.message, WIN_WM_CLOSE);
  // A fourth present, past the limit of 3, still works and moves the clock, but must not post a
  // second close message.
  primary->Flip(nullptr, DDFLIP_WAIT);
  EXPECT_EQ(sClockMilliseconds(), 80u) << "one step per present";
  EXPECT_FALSE(sWinPeekMessage(&m, nullptr, 0, 0, WIN_PM_REMOVE)) << "closed once";
  // With a dump at each second frame, counted from 0, frames 0 and 2 are written and frame 1 is
  // left out.
  for (const char* name : {"frame-000000.png", "frame-000002.png"}) {
    FILE* f = std::fopen((dir + "/" + name).c_str(), "rb");
    EXPECT_NE(f, nullptr) << name;
    if (f)
      std::fclose(f);
  }
  FILE* odd = std::fopen((dir + "/frame-000001.png").c_str(), "rb");
  EXPECT_EQ(odd, nullptr);
  if (odd)
    std::fclose(odd);
  uint32_t w = 0, h = 0;
  ASSERT_NE(sDDPresentedFrame(&w, &h), nullptr);
  EXPECT_EQ(w, 64u);
  primary->Release();
  // The step is cleared here because TearDown makes no call to the clock, and later tests would
  // inherit it.
  sClockSetStepped(0);
}

// Presents count frames of a 64 x 48 full-screen mode, the presenter's
// settings read afresh; the frames lost meanwhile.
uint32_t PresentFrames(sDirectDraw* dd, sWinHandle window, int count)
{
  // The reset also starts the frame numbers again, so each call writes from frame-000000.png on.
  sDDTestReset();
  // The count of lost frames runs on through the program, so the result is the difference to this
  // value.
  uint32_t lost = sWinLostFrames();
  dd->SetCooperativeLevel(window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE);
  dd->SetDisplayMode(64, 48, 16, 0, 0);
  sDDSurfaceDesc d = {};
  d.flags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
  d.caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
  d.backBufferCount = 1;
  sDDSurface* primary = nullptr;
  // ASSERT needs a function that returns void, so this is an EXPECT, and the code after it has to
  // cope with a null primary.
  EXPECT_EQ(dd->CreateSurface(&d, &primary, nullptr), DD_OK);
  for (int i = 0; primary && i < count; i++)
    primary->Flip(nullptr, DDFLIP_WAIT);
  if (primary)
    primary->Release();
  return sWinLostFrames() - lost;
}

// The names in a folder, sorted; empty when it cannot be read.
std::vector<std::string> Names(const std::string& dir)
{
  std::vector<std::string> names;
  // With an error code the iterator's constructor does not throw for a missing folder; it gives
  // the end, and the list stays empty.
  std::error_code error;
  for (const auto& e : std::filesystem::directory_iterator(dir, error))
    names.push_back(e.path().filename().string());
  // The order in which a folder lists its files is unspecified, and the callers compare whole
  // lists.
  std::sort(names.begin(), names.end());
  return names;
}

// Reads a whole file unchanged. A file that cannot be opened gives an empty string, so a caller
// that needs the file must check the size.
std::string Bytes(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every missing folder of the dump path is made; a folder that cannot be
// made is said once with the system's reason, and each frame counts as lost.
TEST_F(DDraw, DumpFoldersAreMadeOrWhyNotIsSaidOnce)
{
  std::string base = testing::TempDir() + "ddraw_folders";
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base);
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // before a case uses it as a folder.
  std::ofstream(base + "/file") << "a file";
  // This is 2001 characters long and is refused for its length, with a message of its own instead
  // of the system's reason.
  const std::string tooLong = "/" + std::string(2000, 'd');
  struct Case {
    std::string dir;
    std::string said;   // "" when the frames are written
  };
  // The first two cases share a folder: the second finds it already made and has a slash at its
  // end. The next three fail in the system: /proc takes no new folders, and a plain file stands
  // within the path or at its end.
  const Case cases[] = {
    {base + "/deep/er/frames", ""},
    {base + "/deep/er/frames/", ""},
    {"/proc/nope", "platform: PLATFORM_DUMP: cannot make folder /proc/nope: No such file or directory\n"},
    {base + "/file/sub", "platform: PLATFORM_DUMP: cannot make folder " + base + "/file/sub: Not a directory\n"},
    {base + "/file", "platform: PLATFORM_DUMP: cannot make folder " + base + "/file: Not a directory\n"},
    {tooLong, "platform: PLATFORM_DUMP: the folder name " + tooLong + " is too long\n"},
  };
  for (const Case& c : cases) {
    setenv("PLATFORM_DUMP", c.dir.c_str(), 1);
    testing::internal::CaptureStderr();
    uint32_t lost = PresentFrames(dd, window, 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said) << c.dir;
    // The message comes once, but all three frames count as lost.
    EXPECT_EQ(lost, c.said.empty() ? 0u : 3u) << c.dir;
    if (c.said.empty()) {
      EXPECT_EQ(Names(c.dir), (std::vector<std::string>{"frame-000000.png", "frame-000001.png", "frame-000002.png"}));
    }
  }
  EXPECT_EQ(Bytes(base + "/file"), "a file");
  std::filesystem::remove_all(base);
}

// A write that fails part-way (the disk full) leaves no cut picture, keeps
// the picture that was there, says why once and counts every lost frame.
TEST_F(DDraw, ADumpThatFailsPartWayLeavesNoPartialFile)
{
  std::string dir = testing::TempDir() + "ddraw_full";
  std::filesystem::remove_all(dir);
  setenv("PLATFORM_DUMP", dir.c_str(), 1);
  ASSERT_EQ(PresentFrames(dd, window, 1), 0u);
  std::string earlier = Bytes(dir + "/frame-000000.png");
  // This makes sure that there is a picture to keep, and that it is longer than the 40 bytes
  // allowed below, so that a new one really fails part-way.
  ASSERT_GT(earlier.size(), 60u);
  sFileSizeLimit limit(40);
  uint32_t lost = PresentFrames(dd, window, 3);
  std::string said = limit.End();
  // Only frame 0 is named: the failures of frames 1 and 2 add to the count but print nothing.
  EXPECT_EQ(said, "platform: cannot write " + dir + "/frame-000000.png: File too large\n");
  EXPECT_EQ(lost, 3u);
  EXPECT_EQ(Names(dir), std::vector<std::string>{"frame-000000.png"}) << "no cut picture, no temporary file";
  EXPECT_EQ(Bytes(dir + "/frame-000000.png"), earlier);
  // With room again the frames are written, and nothing more is said.
  testing::internal::CaptureStderr();
  EXPECT_EQ(PresentFrames(dd, window, 2), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"frame-000000.png", "frame-000001.png"}));
  std::filesystem::remove_all(dir);
}

// The PNG writer's own failures: the system's reason, and no file left.
TEST(DDWritePng, FailuresGiveTheReasonAndLeaveNothing)
{
  std::string dir = testing::TempDir() + "ddraw_png";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const uint32_t pixels[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  // Starting from -1, the 0 checked below shows that a success sets the value too.
  int error = -1;
  EXPECT_TRUE(sDDWritePng((dir + "/a.png").c_str(), pixels, 2, 2, &error));
  EXPECT_EQ(error, 0);
  // The writer makes no folders itself, so the missing one comes back as ENOENT.
  EXPECT_FALSE(sDDWritePng((dir + "/none/a.png").c_str(), pixels, 2, 2, &error));
  EXPECT_EQ(error, ENOENT);
  {
    // A PNG's signature and header chunk take 8 + 25 = 33 bytes, so with 20 allowed no picture can
    // be completed. The block ends the limit before the checks that follow.
    sFileSizeLimit limit(20);
    EXPECT_FALSE(sDDWritePng((dir + "/b.png").c_str(), pixels, 2, 2, &error));
  }
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(Names(dir), std::vector<std::string>{"a.png"});
  std::filesystem::remove_all(dir);
}

TEST_F(DDraw, ClipperStaysWithItsSurface)
{
  dd->SetCooperativeLevel(window, DDSCL_NORMAL);
  sDDSurface* primary = Surface(DDSD_CAPS, DDSCAPS_PRIMARYSURFACE);
  sDDClipper* clipper = nullptr;
  ASSERT_EQ(dd->CreateClipper(0, &clipper, nullptr), DD_OK);
  clipper->SetHWnd(0, window);
  EXPECT_EQ(sDDSetClipper(primary, clipper), DD_OK);
  // This gives up the test's own reference; the surface must hold another, or the calls below
  // would use a dead clipper.
  clipper->Release();
  ASSERT_EQ(sDDGetClipper(primary), clipper);
  void* w = nullptr;
  sDDGetClipper(primary)->GetHWnd(&w);
  EXPECT_EQ(w, window);
  primary->Release();
}
