// The display and the 3D device: pixel kinds, texture formats, adapter
// choice, the tbuffer, feature bits, failures and release.
#include "shell_fixture.h"

#include <gmock/gmock.h>

#include "images/bitmap.h"

using testing::ExitedWithCode;

namespace {

// Builds a pixel format from its bit count and masks. The flags are given apart from the alpha
// mask, so a case can carry an alpha mask without DDPF_ALPHAPIXELS.
sDDPixelFormat sRgb(u32 bits, u32 r, u32 g, u32 b, u32 a, u32 flags = DDPF_RGB)
{
  return sDDPixelFormat{flags, 0, bits, r, g, b, a, 0};
}

// One layout is classified twice, as a back buffer and as a texture. An unlisted layout is NONE
// for the display but -1 for a texture.
struct KindCase {
  sDDPixelFormat format;
  i32 displayKind;
  i32 textureKind;
};

const u32 RGBA = DDPF_RGB | DDPF_ALPHAPIXELS;

// The two tables differ mostly over alpha. A display of 1555 or 8888 layout is accepted with or
// without an alpha mask, while a texture of these needs the mask. For 565 it is the other way
// round: an alpha mask rules out the display and leaves the texture kind as it is. The 4444 masks
// are listed for textures only, under ARGB5555.
const KindCase gKindCases[] = {
  {sRgb(16, 0x7C00, 0x03E0, 0x001F, 0x8000, RGBA), ARGB1555, ARGB1555},
  {sRgb(16, 0x7C00, 0x03E0, 0x001F, 0), ARGB1555, -1},
  {sRgb(16, 0xF800, 0x07E0, 0x001F, 0), RGB565, RGB565},
  {sRgb(16, 0xF800, 0x07E0, 0x001F, 0x1234), NONE, RGB565},   // texture: any alpha mask
  {sRgb(16, 0x0F00, 0x00F0, 0x000F, 0xF000, RGBA), NONE, ARGB5555},
  {sRgb(24, 0xFF0000, 0xFF00, 0xFF, 0), RGB888, RGB888},
  {sRgb(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, RGBA), ARGB8888, ARGB8888},
  {sRgb(32, 0xFF0000, 0xFF00, 0xFF, 0), ARGB8888, -1},
  {sRgb(32, 0xFF, 0xFF00, 0xFF0000, 0), NONE, -1},
  {sRgb(8, 0, 0, 0, 0xFF, DDPF_ALPHAPIXELS), NONE, A8},
  {sRgb(8, 0, 0, 0, 0, DDPF_PALETTEINDEXED8 | DDPF_RGB), NONE, INDEX8},
};

} // namespace

TEST(DisplayKinds, BackBufferAndTextureFormatTables)
{
  for (const KindCase& c : gKindCases) {
    SCOPED_TRACE(testing::Message() << "bits " << c.format.bitCount << " r " << std::hex << c.format.rMask);
    EXPECT_EQ(sDisplayKindOf(c.format), c.displayKind);
    EXPECT_EQ(sTextureKindOf(c.format), c.textureKind);
  }
}

TEST_F(ShellFixture, DefaultCardWindowed)
{
  StartUp("-w");
  EXPECT_EQ(gDisplay.displayKind, ARGB8888);
  EXPECT_EQ(gDisplay.backBufferRect.right, 640);
  EXPECT_EQ(gDisplay.backBufferRect.bottom, 480);
  EXPECT_EQ(gDisplay.screenRect.right - gDisplay.screenRect.left, 640);
  EXPECT_NE(gDisplay.zBuffer, nullptr);
  EXPECT_NE(gKeyboard, nullptr);
  EXPECT_NE(gMouse, nullptr);
  EXPECT_EQ(gMouseButtons, 3u);
  EXPECT_EQ(gMouseAxes, 3u);
  // Without a tbuffer the scene is drawn straight into the back buffer.
  EXPECT_EQ(gDisplay.renderTarget, gDisplay.backBuffer);
  std::string log = Log();
  EXPECT_NE(log.find("Gfx Card <Primary Display Driver> <display>\n"), std::string::npos);
  EXPECT_NE(log.find("Bitmap Kind of Display: 5 (ARGB8888)\n"), std::string::npos);
  // Each digit stands for one bitmap kind, counted from 0 at the left: RGB565 is kind 1 and
  // ARGB8888 is kind 5, and both digits are set here.
  EXPECT_NE(log.find("Texture formats found:01110100\n"), std::string::npos);
  EXPECT_NE(log.find("No tbuffer!\n"), std::string::npos);
  // The mask keeps only the low seven bits. The value 2 is expected only if the device's caps
  // report MODULATE2X, so the check follows the device instead of fixing that bit.
  EXPECT_EQ(gOptions.featureBits & 0x7F, u32(FEATURE_NONSQUARE | FEATURE_ALPHATEXTURE | FEATURE_ALPHATEST |
                                             FEATURE_COLORKEY | FEATURE_MIPFILTER | FEATURE_LASTADAPTER) |
                                           (gDisplay.deviceDesc.textureOpCaps & D3DTEXOPCAPS_MODULATE2X ? 2u : 0u));
}

TEST_F(ShellFixture, SixteenBitDesktopInAWindow)
{
  sWinTestSetDesktop(1024, 768, 16);
  StartUp("-w");
  EXPECT_EQ(gDisplay.displayKind, RGB565);
  EXPECT_NE(Log().find("Bitmap Kind of Display: 1 (RGB565)\n"), std::string::npos);
  // The engine's effect buffers take the display's kind, whatever depth the
  // full-screen mode would have had.
  gViews[2].buffers8Count = 1;
  // Both counts must stand before the size message below, since handling that message is what
  // makes the buffers.
  gViews[2].buffersCount = 1;
  sWinSendMessage(gMainWindow, WIN_WM_SIZE, WIN_SIZE_RESTORED, 0);
  ASSERT_NE(gViews[2].buffers, nullptr);
  // The 8-bit buffers come first in the array, then those of the display's kind, so with one of
  // each they are at 0 and 1.
  EXPECT_EQ(gViews[2].buffers[0]->kind, u32(INDEX8));
  EXPECT_EQ(gViews[2].buffers[1]->kind, u32(RGB565));
  EXPECT_EQ(gViews[2].buffers[1]->width, 640);
  EXPECT_EQ(gViews[2].buffers[1]->height, 480);
  // The counts stay at 1 until the device is gone and are cleared last, so that the global view
  // asks for no buffers afterwards.
  sExitDevice();
  EXPECT_EQ(gViews[2].buffers, nullptr) << "released with the device";
  gViews[2].buffers8Count = gViews[2].buffersCount = 0;
}

TEST_F(ShellFixture, UnlistedBackBufferLayoutIsKindNone)
{
  // The card renders into no such layout, so the device then fails too.
  EXPECT_EXIT(
    {
      sDDTest().overrideDesktopFormat = true;
      sDDTest().desktopFormat = sRgb(32, 0xFF, 0xFF00, 0xFF0000, 0);
      sStartUp(sWinGetModuleHandle(), "-w");
    },
    testing::ExitedWithCode(1), "Bitmap Kind of Display: 0 \\(\\?\\?\\?\\)\n");
}

// Every adapter is tried in turn and a later usable one replaces the earlier, so adapter 1 is
// left. With "-c 0" the features are given, the search ends at the first adapter and no capability
// bit is added.
TEST_F(ShellFixture, TwoAdaptersTheLastWinsUnlessFeaturesAreGiven)
{
  sD3DTest().adapterCount = 2;
  StartUp("-w");
  EXPECT_EQ(gDisplay.directDraw->Adapter(), 1u);
  EXPECT_EQ(Count(Log(), "Gfx Card <"), 2);
  EXPECT_EQ(Count(Log(), "Selected 3d Device:\n"), 2);
  TearDown();
  // Set once more because the second start has to see two adapters again after the teardown.
  sD3DTest().adapterCount = 2;
  StartUp("-w -c 0");
  EXPECT_EQ(gDisplay.directDraw->Adapter(), 0u);
  EXPECT_EQ(Count(Log(), "Gfx Card <"), 1);
  EXPECT_EQ(gOptions.featureBits, 0x80000000u) << "nothing detected";
}

// An adapter without a hardware device is still listed as a card but never selected: two "Gfx
// Card" lines, one "Selected" line, and adapter 0 stays in use although it is not the last.
TEST_F(ShellFixture, SoftwareOnlyAdapterIsSkipped)
{
  sD3DTest().adapterCount = 2;
  sD3DTest().hardwareDevice[1] = false;
  StartUp("-w");
  EXPECT_EQ(gDisplay.directDraw->Adapter(), 0u);
  EXPECT_EQ(Count(Log(), "Gfx Card <"), 2);
  EXPECT_EQ(Count(Log(), "Selected 3d Device:\n"), 1);
}

// Each cap that is switched off must take its own feature bit with it. ARGB1555 is still offered
// here, yet FEATURE_ALPHATEXTURE is not expected, so one bit of alpha does not count for it.
TEST_F(ShellFixture, FeatureBitsFollowTheCaps)
{
  sD3DTest().squareOnly = true;
  sD3DTest().colorKeyCap = false;
  sD3DTest().alphaGreaterCap = false;
  sD3DTest().textureFormats = {sD3DFormatRGB565(), sD3DFormatARGB1555()};
  StartUp("-w");
  EXPECT_EQ(gOptions.featureBits & ~u32(FEATURE_MODULATE2X), u32(FEATURE_MIPFILTER | FEATURE_LASTADAPTER));
  EXPECT_NE(Log().find("Texture formats found:01100000\n"), std::string::npos);
}

TEST_F(ShellFixture, TheLastFormatOfAKindIsKept)
{
  // Another RGB565 layout, told apart from the first only by its odd alpha mask, which shows below
  // which of the two was kept.
  sDDPixelFormat second = sRgb(16, 0xF800, 0x07E0, 0x001F, 0x1234);
  sD3DTest().textureFormats = {sD3DFormatRGB565(), second};
  StartUp("-w");
  EXPECT_EQ(gDisplay.textureFormats[RGB565].aMask, 0x1234u);
}

// The option asks for 8 in all three starts. Where the mode does not allow a tbuffer, the start
// goes on without one and sets the option back to 0, so later code can go by the option alone.
TEST_F(ShellFixture, TbufferOnlyFullScreenAt640x480)
{
  struct {
    const char* line;
    bool made;
  } cases[] = {{"", true}, {"-f 800 600 32", false}, {"-w", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    sResetAll();
    // Has to come after sResetAll and before StartUp, which reads the request and may clear it.
    gOptions.tbuffer = 8;
    StartUp(c.line);
    EXPECT_EQ(Count(Log(), "created a wunderfull tbuffer\n"), c.made ? 1 : 0);
    EXPECT_EQ(Count(Log(), "No tbuffer!\n"), c.made ? 0 : 1);
    EXPECT_EQ(gOptions.tbuffer, c.made ? 8 : 0);
    EXPECT_EQ(gDisplay.tbuffers[0] != nullptr, c.made);
    EXPECT_EQ(gDisplay.tbufferZ != nullptr, c.made);
    if (c.made) {
      // The 640-wide picture lies in a texture 1024 wide, the next power of two, so a pixel column
      // becomes a texture coordinate by 1/1024.
      EXPECT_FLOAT_EQ(gDisplay.tbufferScaleU, 1.0f / 1024);
      EXPECT_EQ(gDisplay.tbuffers[1]->Width(), 1024u);
    }
    TearDown();
  }
}

// The tbuffer is a texture of the display's kind. With RGB565 as the only texture format it cannot
// be made in the default mode, which is logged but does not end the program.
TEST_F(ShellFixture, TbufferWithoutATextureFormatOfTheDisplayKind)
{
  gOptions.tbuffer = 8;
  sD3DTest().textureFormats = {sD3DFormatRGB565()};
  StartUp("");
  EXPECT_NE(Log().find("D3DX error "), std::string::npos);
  EXPECT_NE(Log().find("No tbuffer!\n"), std::string::npos);
  EXPECT_EQ(gOptions.tbuffer, 0);
}

// Both exit functions must be repeatable: the second call finds nothing left, still returns true
// and releases nothing twice. At the end no input device is alive either.
TEST_F(ShellFixture, ExitDeviceTwiceReleasesNothingMore)
{
  StartUp("-w");
  EXPECT_TRUE(sExitDevice());
  EXPECT_FALSE(gDisplay.ready);
  EXPECT_EQ(gDisplay.device, nullptr);
  EXPECT_TRUE(sExitDevice());
  EXPECT_TRUE(sExitDisplay());
  EXPECT_TRUE(sExitDisplay());
  EXPECT_EQ(sDITestLiveDevices(), 0);
}

TEST_F(ShellFixture, HalfMadeInputDevicesAreReleasedAndTheNextGetsItsChance)
{
  // Each round lets the first keyboard fail at a different step of its setup. Whatever had been
  // made by then must be released again, or the count of live devices would be 3 instead of 2.
  for (int step = 1; step <= 5; step++) {
    SCOPED_TRACE(step);
    sResetAll();
    sDITest().keyboards = 2;
    sDITest().failDevice = 0;
    sDITest().failStep = step;
    StartUp("-w");
    EXPECT_NE(gKeyboard, nullptr) << "the second keyboard";
    EXPECT_EQ(sDITestLiveDevices(), 2) << "the second keyboard and the mouse, nothing half-made";
    TearDown();
  }
}

TEST_F(ShellFixture, NoUsableMouseLeavesItNull)
{
  // With a single keyboard as device 0, the mouse is device 1.
  sDITest().failDevice = 1;   // the mouse
  sDITest().failStep = 4;
  StartUp("-w");
  EXPECT_EQ(gMouse, nullptr);
  EXPECT_NE(gKeyboard, nullptr);
}

// Each start runs in a child process of its own, as EXPECT_EXIT does, so the faults set inside the
// braces do not reach the next case or the parent.
TEST_F(ShellFixture, FatalDisplayFailures)
{
  // The umlaut is one Latin-1 byte; the escape ends there because the following t is no hex digit.
  // The text serves as a regular expression, in which its dots match any character.
  const char* outdated = "Ihre 3d-Karte ist veraltet.\nSie ben\xF6tigen 4 MByte Speicher,\nZBuffer und Hi-Color Texturen!";
  EXPECT_EXIT(
    {
      sD3DTest().hardwareDevice[0] = false;
      sStartUp(sWinGetModuleHandle(), "-w");
    },
    ExitedWithCode(1), outdated);
  // The empty command line matters: only a full-screen start sets a display mode, so only there
  // can this step fail.
  EXPECT_EXIT(
    {
      sDDTest().failDisplayMode = true;
      sStartUp(sWinGetModuleHandle(), "");
    },
    ExitedWithCode(1), "D3DX error DDERR_GENERIC");
  EXPECT_EXIT(
    {
      sDDTest().failCooperativeLevel = true;
      sStartUp(sWinGetModuleHandle(), "-w");
    },
    ExitedWithCode(1), "Ihre 3d-Karte");
  // The value is the index of the adapter that fails, so 0 hits the only one there is.
  EXPECT_EXIT(
    {
      sDDTest().failQueryAdapter = 0;
      sStartUp(sWinGetModuleHandle(), "-w");
    },
    ExitedWithCode(1), "DDEnumCallbackEx:QueryInterface FAILED");
  EXPECT_EXIT(
    {
      sDDTest().failCreateAdapter = 0;
      sStartUp(sWinGetModuleHandle(), "-w");
    },
    ExitedWithCode(1), "DDEnumCallbackEx:DirectDrawCreate FAILED");
  EXPECT_EXIT(
    {
      sDDTest().overrideDesktopFormat = true;
      sDDTest().desktopFormat = sRgb(8, 0, 0, 0, 0, DDPF_PALETTEINDEXED8);
      sStartUp(sWinGetModuleHandle(), "-w");
    },
    ExitedWithCode(1), "This program requires hi- or truecolor display!");
}

// Every mode a desktop offers starts under the default budget: the mode's
// own surfaces come on top of the textures' 32 MiB.
TEST_F(ShellFixture, EveryDesktopModeStartsWithTheTexturesShareFree)
{
  struct {
    const char* line;
    i32 desktopWidth, desktopHeight;
    u32 tbuffer;
  } cases[] = {
    {"-f 1920 1200 32", 1920, 1200, 0}, {"-f 2560 1440 32", 2560, 1440, 0}, {"-f 3840 2160 32", 3840, 2160, 0},
    {"-f 3840 2160 16", 3840, 2160, 0}, {"", 1024, 768, 8}, {"-w", 3840, 2160, 0},
  };
  // The tbuffer is requested after the reset and only for the default line, the one full-screen
  // mode here that allows it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    sResetAll();
    sWinTestSetDesktop(c.desktopWidth, c.desktopHeight, 32);
    gOptions.tbuffer = i32(c.tbuffer);
    StartUp(c.line);
    EXPECT_EQ(gDisplay.tbuffers[0] != nullptr, c.tbuffer > 0);
    u32 total = 0, free = 0;
    // One 32-bit surface of 3840 x 2160 takes 33,177,600 bytes, about 31.6 MiB. Charged to the
    // textures, it alone would use up nearly the whole share and fail the lower bound below.
    gDisplay.directDraw->GetAvailableVidMem(DDSCAPS_TEXTURE, &total, &free);
    // The load's one small texture takes a little of the share, the mode's
    // surfaces (tens of MiB at 3840 x 2160) nothing.
    EXPECT_GT(free, 31u << 20);
    EXPECT_LE(free, 32u << 20);
    EXPECT_GT(total, 32u << 20) << "the mode's surfaces are in video memory too";
    TearDown();
  }
}

// (A width or height of 0 or above 16,384 is refused by the command line
// already; 5000 is one the command line takes and the display does not.)
TEST_F(ShellFixture, UnsupportedModesAreNamedInTheLog)
{
  // The first two have a depth the display does not offer, the third a size. HasSubstr compares
  // plain text, so the dots are literal here.
  for (const char* line : {"-f 800 600 24", "-f 800 600 8", "-f 5000 5000 32"}) {
    SCOPED_TRACE(line);
    EXPECT_EXIT(sStartUp(sWinGetModuleHandle(), line), ExitedWithCode(1),
                testing::HasSubstr("D3DX error DDERR_INVALIDMODE\nIhre 3d-Karte ist veraltet."));
  }
}
