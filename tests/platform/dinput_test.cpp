// DirectInput: scan codes by place, the 16-event buffer, focus and acquire,
// the mouse's absolute axes, scripted keys.
#include "platform/input/dinput.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class DInput : public testing::Test {
protected:
  void SetUp() override
  {
    sDITestReset();
    ASSERT_EQ(sDirectInputCreate(nullptr, DIRECTINPUT_VERSION_7, &di, nullptr), DI_OK);
    keyboard = Make(DIDEVTYPE_KEYBOARD, &gDIDataFormatKeyboard, DIPROP_BUFFERSIZE, 16);
    mouse = Make(DIDEVTYPE_MOUSE, &gDIDataFormatMouse, DIPROP_AXISMODE, DIPROPAXISMODE_ABS);
  }
  void TearDown() override
  {
    keyboard->Release();
    mouse->Release();
    di->Release();
    EXPECT_EQ(sDITestLiveDevices(), 0);
    unsetenv("PLATFORM_KEYS");
    sDITestReset();
  }
  sDIDevice* Make(uint32_t type, const sDIDataFormat* format, uint32_t property, uint32_t value)
  {
    sGuid guid = {};
    struct Find {
      uint32_t type;
      sGuid* guid;
    } find = {type, &guid};
    di->EnumDevices(type, [](const sDIDeviceInstance* i, void* c) {
      *((Find*)c)->guid = i->guidInstance;
      return int32_t(DIENUM_STOP);
    }, &find, DIEDFL_ATTACHEDONLY);
    sDIDevice* d = nullptr;
    EXPECT_EQ(di->CreateDevice(guid, &d, nullptr), DI_OK);
    EXPECT_EQ(d->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);
    EXPECT_EQ(d->SetDataFormat(format), DI_OK);
    sDIPropDword p = {sizeof p, 16, 0, DIPH_DEVICE, value};
    EXPECT_EQ(d->SetProperty(property, &p), DI_OK);
    EXPECT_EQ(d->Acquire(), DI_OK);
    return d;
  }
  int32_t Read(uint32_t* count)
  {
    *count = 16;
    return keyboard->GetDeviceData(sizeof(sDIDeviceObjectData), events, count, 0);
  }
  sDirectInput* di = nullptr;
  sDIDevice* keyboard = nullptr;
  sDIDevice* mouse = nullptr;
  sDIDeviceObjectData events[16];
};

} // namespace

TEST(DIScanCodes, SdlScancodesMapByPlace)
{
  EXPECT_EQ(sDIScanCodeOfSdl(SDL_SCANCODE_ESCAPE), 0x01u);
  EXPECT_EQ(sDIScanCodeOfSdl(SDL_SCANCODE_Q), 0x10u);
  EXPECT_EQ(sDIScanCodeOfSdl(SDL_SCANCODE_Y), 0x15u) << "the German z key";
  EXPECT_EQ(sDIScanCodeOfSdl(SDL_SCANCODE_Z), 0x2Cu) << "the German y key";
  EXPECT_EQ(sDIScanCodeOfSdl(SDL_SCANCODE_MINUS), 0x0Cu) << "the German sharp s key";
  EXPECT_EQ(sDIScanCodeOfSdl(SDL_SCANCODE_NONUSBACKSLASH), 0x56u);
  EXPECT_EQ(sDIScanCodeOfSdl(SDL_SCANCODE_F12), 0x58u);
  EXPECT_EQ(sDIScanCodeOfSdl(SDL_SCANCODE_KP_ENTER), 0x9Cu);
  EXPECT_EQ(sDIScanCodeOfSdl(SDL_SCANCODE_RALT), 0xB8u);
  EXPECT_EQ(sDIScanCodeOfSdl(SDL_SCANCODE_UP), 0xC8u);
  EXPECT_EQ(sDIScanCodeOfSdl(SDL_SCANCODE_NUMLOCKCLEAR), 0x45u) << "keys the system's tables leave out";
  EXPECT_EQ(sDIScanCodeOfSdl(SDL_SCANCODE_LGUI), 0xDBu);
  EXPECT_EQ(sDIScanCodeOfSdl(SDL_SCANCODE_PAUSE), 0xC5u);
}

TEST_F(DInput, BufferKeepsSixteenAndReportsOverflow)
{
  for (uint32_t i = 0; i < 20; i++)
    sDIFeedKey(0x10 + i, (i & 1) == 0);
  uint32_t count;
  EXPECT_EQ(Read(&count), DI_BUFFEROVERFLOW);
  ASSERT_EQ(count, 16u);
  EXPECT_EQ(events[0].offset, 0x10u);
  EXPECT_EQ(events[0].data & 0x80, 0x80u);
  EXPECT_EQ(events[1].data & 0x80, 0u);
  EXPECT_EQ(events[15].offset, 0x1Fu);
  EXPECT_EQ(Read(&count), DI_OK);
  EXPECT_EQ(count, 0u);
}

TEST_F(DInput, FocusLossUnacquiresUntilTheFocusComesBack)
{
  sDIFeedKey(0x1E, true);
  sDIFeedFocus(false);
  uint32_t count;
  EXPECT_EQ(Read(&count), DIERR_INPUTLOST);
  EXPECT_EQ(keyboard->Acquire(), DIERR_OTHERAPPHASPRIO);
  sDIFeedKey(0x1E, true);
  sDIFeedFocus(true);
  EXPECT_EQ(keyboard->Acquire(), DI_OK);
  EXPECT_EQ(keyboard->Acquire(), 1) << "already acquired";
  EXPECT_EQ(Read(&count), DI_OK);
  EXPECT_EQ(count, 0u) << "nothing arrived while lost";
}

TEST_F(DInput, MouseAxesAccumulate)
{
  sDIFeedMouseMotion(5, -3, 0);
  sDIFeedMouseMotion(5, -3, 120);
  sDIFeedMouseButton(1, true);
  sDIMouseState s;
  ASSERT_EQ(mouse->GetDeviceState(sizeof s, &s), DI_OK);
  EXPECT_EQ(s.x, 10);
  EXPECT_EQ(s.y, -6);
  EXPECT_EQ(s.z, 120);
  EXPECT_EQ(s.buttons[1], 0x80);
  EXPECT_EQ(s.buttons[0], 0);
  sDIFeedMouseMotion(1, 1, 0);
  ASSERT_EQ(mouse->GetDeviceState(sizeof s, &s), DI_OK);
  EXPECT_EQ(s.x, 11) << "absolute, not the change";
}

// The tool reads the mouse once a frame. A press released before the next
// read (a quick click, a touchpad tap) is down in that read and up in the
// one after; a press held across reads stays down; a focus loss forgets
// a press not yet read.
TEST_F(DInput, AButtonPressedSinceTheLastReadIsDownInIt)
{
  const struct {
    const char* what;
    std::vector<bool> fed;          // the button's changes before the first read
    std::vector<uint8_t> reads;     // the button byte of each read after that
  } kCases[] = {
      {"a quick click", {true, false}, {0x80, 0}},
      {"two quick clicks", {true, false, true, false}, {0x80, 0}},
      {"a press held", {true}, {0x80, 0x80}},
      {"a release of a held press", {false}, {0, 0}},
  };
  sDIMouseState s;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    for (bool down : c.fed)
      sDIFeedMouseButton(0, down);
    for (uint8_t expected : c.reads) {
      ASSERT_EQ(mouse->GetDeviceState(sizeof s, &s), DI_OK);
      EXPECT_EQ(s.buttons[0], expected);
      EXPECT_EQ(s.buttons[1], 0);
    }
  }
  sDIFeedMouseButton(0, true);
  sDIFeedMouseButton(0, false);
  sDIFeedFocus(false);
  sDIFeedFocus(true);
  ASSERT_EQ(mouse->Acquire(), DI_OK);
  ASSERT_EQ(mouse->GetDeviceState(sizeof s, &s), DI_OK);
  EXPECT_EQ(s.buttons[0], 0);
}

TEST_F(DInput, ScriptedKeysGoDownAfterTheirFrameAndUpAfterTheNext)
{
  setenv("PLATFORM_KEYS", "2:Escape,3:A,3:0x2a,bad", 1);
  testing::internal::CaptureStderr();
  sDIScriptFrame(1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("<bad> is no FRAME:KEY pair"), std::string::npos);
  uint32_t count;
  EXPECT_EQ(Read(&count), DI_OK);
  EXPECT_EQ(count, 0u);
  sDIScriptFrame(2);
  sDIScriptFrame(3);
  ASSERT_EQ(Read(&count), DI_OK);
  ASSERT_EQ(count, 4u);
  EXPECT_EQ(events[0].offset, 0x01u);
  EXPECT_EQ(events[0].data, 0x80u);
  EXPECT_EQ(events[1].offset, 0x01u);
  EXPECT_EQ(events[1].data, 0u);
  EXPECT_EQ(events[2].offset, 0x1Eu);
  EXPECT_EQ(events[3].offset, 0x2Au);
}

TEST_F(DInput, ScriptedKeysTakeAnyNumberOfPairsAndRefuseFramesThatAreNoNumber)
{
  // 300 pairs, one a frame: the last ones are kept as the first are.
  std::string script;
  for (int f = 0; f < 300; f++)
    script += std::to_string(f) + ":A,";
  script += "abc:Escape,:Escape,-1:Escape,7x:Escape,99999999999:Escape";
  setenv("PLATFORM_KEYS", script.c_str(), 1);
  testing::internal::CaptureStderr();
  sDIScriptFrame(0);
  const std::string said = testing::internal::GetCapturedStderr();
  for (const char* bad : {"<abc:Escape>", "<:Escape>", "<-1:Escape>", "<7x:Escape>", "<99999999999:Escape>"})
    EXPECT_NE(said.find(std::string(bad) + " is no FRAME:KEY pair"), std::string::npos) << bad;
  uint32_t count;
  ASSERT_EQ(Read(&count), DI_OK);
  ASSERT_EQ(count, 1u) << "frame 0: A down, no Escape taken as frame 0";
  EXPECT_EQ(events[0].offset, 0x1Eu);
  for (uint32_t f = 1; f < 299; f++) {
    sDIScriptFrame(f);
    ASSERT_EQ(Read(&count), DI_OK);
  }
  sDIScriptFrame(299);
  ASSERT_EQ(Read(&count), DI_OK);
  ASSERT_EQ(count, 2u) << "pair 298 goes up and pair 299 down after frame 299";
  EXPECT_EQ(events[1].offset, 0x1Eu);
  EXPECT_EQ(events[1].data, 0x80u);
}
namespace {

// One item of scripted input, behind 63 characters of filler so that
// nothing cuts it, and what it does.
struct sScriptCase {
  const char* setting;
  const char* item;
  bool taken;
  uint32_t scan;   // keys: the key pressed after frame 5
  int32_t x, y;    // pointer: where the step puts it
};

const sScriptCase kScriptCases[] = {
  {"PLATFORM_KEYS", "5:Escape", true, 0x01, 0, 0},
  {"PLATFORM_KEYS", "5:Left Shift", true, 0x2A, 0, 0},
  {"PLATFORM_KEYS", "5:0x01", true, 0x01, 0, 0},
  {"PLATFORM_KEYS", "5:0X2a", true, 0x2A, 0, 0},
  {"PLATFORM_KEYS", "5:0xff", true, 0xFF, 0, 0},
  {"PLATFORM_KEYS", "5:0x001", true, 0x01, 0, 0},
  {"PLATFORM_KEYS", "5:0x101", false, 0, 0, 0},      // was cut to 0x01: Escape
  {"PLATFORM_KEYS", "5:0x1zz", false, 0, 0, 0},      // junk after the digits was dropped
  {"PLATFORM_KEYS", "5:0x", false, 0, 0, 0},
  {"PLATFORM_KEYS", "5:0x00", false, 0, 0, 0},       // no key has scan code 0
  {"PLATFORM_KEYS", "5:0x-1", false, 0, 0, 0},
  {"PLATFORM_KEYS", "5:0x123456789", false, 0, 0, 0},
  {"PLATFORM_KEYS", "5:Escape ", false, 0, 0, 0},
  {"PLATFORM_KEYS", "+5:Escape", false, 0, 0, 0},
  {"PLATFORM_MOUSE", "5:540:68:1", true, 0, 540, 68},
  {"PLATFORM_MOUSE", "5:0:0:0", true, 0, 0, 0},
  {"PLATFORM_MOUSE", "5:1919:1079:15", true, 0, 1919, 1079},
  {"PLATFORM_MOUSE", "-1:5:5:1", false, 0, 0, 0},    // was frame 4294967295
  {"PLATFORM_MOUSE", "2:3:4:1junk", false, 0, 0, 0}, // was 2:3:4:1
  {"PLATFORM_MOUSE", "5:-3:4:1", false, 0, 0, 0},
  {"PLATFORM_MOUSE", "5: 3:4:1", false, 0, 0, 0},
  {"PLATFORM_MOUSE", "5:3:4", false, 0, 0, 0},
  {"PLATFORM_MOUSE", "5:3:4:1:0", false, 0, 0, 0},
  {"PLATFORM_MOUSE", "5:3:4:16", false, 0, 0, 0},    // the mouse has four buttons
  {"PLATFORM_MOUSE", "5:3:99999999999:0", false, 0, 0, 0},
};

void PrintTo(const sScriptCase& c, std::ostream* os)
{
  *os << c.setting << "=" << c.item;
}

// Each item is a test of its own, so that one that fails hides no other.
class DInputScript : public DInput, public testing::WithParamInterface<sScriptCase> {
protected:
  void TearDown() override
  {
    unsetenv("PLATFORM_MOUSE");
    DInput::TearDown();
  }
};

// The scripted input reads its numbers as strictly as every setting: digits
// only, scan codes 0x01-0xFF, nothing after the last number. Each bad pair
// or step is reported in the line the others get and left out; the good
// forms of the README are taken.
TEST_P(DInputScript, ScriptedInputTakesOnlyWholeNumbersAndScanCodes)
{
  const sScriptCase& c = GetParam();
  const bool keys = c.setting == std::string("PLATFORM_KEYS");
  std::string filler = keys ? "1:A" : "1:0:0:0";
  while (filler.size() < 63)
    filler = "0" + filler;
  setenv(c.setting, (filler + "," + c.item).c_str(), 1);
  sDITestReset();
  testing::internal::CaptureStderr();
  int32_t x = -1, y = -1;
  uint32_t count = 0, pressed = 0;
  int32_t read = DI_OK;
  for (uint32_t frame = 0; frame <= 7 && read == DI_OK; frame++) {
    sDIScriptFrame(frame);
    sDIScriptMouse(frame, &x, &y);
    read = Read(&count);
    if (frame == 5)
      pressed = count;
    if (frame == 5 && count)
      break;   // events[] holds the press
  }
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_EQ(read, DI_OK);
  const std::string report = std::string("platform: ") + c.setting + ": <" + c.item + "> is no " +
                             (keys ? "FRAME:KEY pair" : "FRAME:X:Y:BUTTONS step");
  EXPECT_EQ(said, c.taken ? "" : report + "\n");
  if (keys) {
    // The filler's A went down after frame 1 and up after frame 2.
    ASSERT_EQ(pressed, c.taken ? 1u : 0u);
    if (c.taken) {
      EXPECT_EQ(events[0].offset, c.scan);
    }
  } else {
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
  }
}

INSTANTIATE_TEST_SUITE_P(Items, DInputScript, testing::ValuesIn(kScriptCases),
                         [](const testing::TestParamInfo<sScriptCase>& info) {
                           return std::string(info.param.setting + 9) + "_" + std::to_string(info.index);
                         });

} // namespace

namespace {

// One present of the scripted pointer: where the window's pointer is posted
// and what the mouse device reads after it.
struct sPointerAt {
  uint32_t present;
  bool moved;                   // a change was made after this present
  int32_t x, y;
  uint8_t left, right;
};

// A step that moves and presses places the pointer after its present and
// presses after the next, so a reader sees the pointer arrive before the
// button; every change gets a present of its own, later steps waiting their
// turn (steps of one frame in list order, whatever the list's order).
TEST_F(DInput, ScriptedPointerArrivesBeforeItsButtonsChange)
{
  setenv("PLATFORM_MOUSE", "5:540:48:1,6:540:48:0,8:540:152:1,9:540:152:0,9:10:20:2,20:30:30:0,16:7:7:0,20:40:40:0", 1);
  sDITestReset();
  const sPointerAt expected[] = {
      {4, false, 0, 0, 0, 0},
      {5, true, 540, 48, 0, 0},      // there, not yet pressed
      {6, true, 540, 48, 0x80, 0},   // the press
      {7, true, 540, 48, 0, 0},      // the release of frame 6, waiting its turn
      {8, true, 540, 152, 0, 0},
      {9, true, 540, 152, 0x80, 0},
      {10, true, 540, 152, 0, 0},
      {11, true, 10, 20, 0, 0},      // the second step of frame 9
      {12, true, 10, 20, 0, 0x80},
      {13, false, 10, 20, 0, 0x80},
      {16, true, 7, 7, 0, 0x80},     // listed later, played first: there, still held
      {17, true, 7, 7, 0, 0},        // then released
      {20, true, 30, 30, 0, 0},
      {21, true, 40, 40, 0, 0},
      {22, false, 40, 40, 0, 0},
  };
  uint32_t present = 1;
  for (const sPointerAt& e : expected) {
    SCOPED_TRACE("present " + std::to_string(e.present));
    int32_t x = -1, y = -1;
    bool moved = false;
    for (; present <= e.present; present++)
      moved = sDIScriptMouse(present, &x, &y);
    EXPECT_EQ(moved, e.moved);
    EXPECT_EQ(x, e.x);
    EXPECT_EQ(y, e.y);
    sDIMouseState s;
    ASSERT_EQ(mouse->GetDeviceState(sizeof s, &s), DI_OK);
    EXPECT_EQ(s.x, e.x);
    EXPECT_EQ(s.y, e.y);
    EXPECT_EQ(s.buttons[0], e.left);
    EXPECT_EQ(s.buttons[1], e.right);
  }
  unsetenv("PLATFORM_MOUSE");
}

// A list of any length is played whole.
TEST_F(DInput, ScriptedPointerTakesAnyNumberOfSteps)
{
  std::string script;
  for (int i = 1; i <= 1000; i++)
    script += std::to_string(i) + ":" + std::to_string(i) + ":" + std::to_string(2 * i) + ":0,";
  script += "1001:1000:2000:1";
  setenv("PLATFORM_MOUSE", script.c_str(), 1);
  sDITestReset();
  int32_t x = -1, y = -1;
  for (uint32_t present = 1; present <= 1001; present++)
    sDIScriptMouse(present, &x, &y);
  EXPECT_EQ(x, 1000);
  EXPECT_EQ(y, 2000);
  sDIMouseState s;
  ASSERT_EQ(mouse->GetDeviceState(sizeof s, &s), DI_OK);
  EXPECT_EQ(s.x, 1000);
  EXPECT_EQ(s.buttons[0], 0x80);
  unsetenv("PLATFORM_MOUSE");
}

} // namespace
