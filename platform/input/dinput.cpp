// DirectInput on the shell's SDL events, scripted keys and tests.
#include "platform/input/dinput.h"

#include "platform/system/clock.h"
#include "platform/system/settings.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

const sDIDataFormat gDIDataFormatKeyboard = {1, 256};
const sDIDataFormat gDIDataFormatMouse = {2, 16};

namespace {

enum { KEY_BUFFER = 16 };

struct sScriptKey {
  uint32_t frame;
  uint32_t scan;
};

} // namespace

struct sDIState {
  bool focus = true;
  sDIDevice* live = nullptr;
  int32_t liveCount = 0;
  // One keyboard buffer: the events that arrived since the last read.
  sDIDeviceObjectData keys[KEY_BUFFER];
  uint32_t keyCount = 0;
  bool overflow = false;
  uint32_t sequence = 0;
  // The mouse: accumulated axes and the button bytes.
  int32_t axes[3] = {0, 0, 0};
  uint8_t buttons[4] = {0, 0, 0, 0};
  uint8_t pressed[4] = {0, 0, 0, 0};   // went down since the last read
  int32_t lastRead[3] = {0, 0, 0};   // relative mode
  std::vector<sScriptKey> script;   // PLATFORM_KEYS, any number of pairs
  bool scriptRead = false;

  static bool AnyAcquired(uint32_t type)
  {
    for (sDIDevice* d = gState().live; d; d = d->nextLive) {
      if (d->type == type && d->acquired)
        return true;
    }
    return false;
  }
  static sDIState& gState();
  static void LoseAll();
};

static sDIState gDI;
static sDITestConfig gDIConfig;

sDIState& sDIState::gState()
{
  return gDI;
}

// A foreground device loses its acquisition with the focus; what was
// buffered and the buttons held are gone.
void sDIState::LoseAll()
{
  for (sDIDevice* d = gDI.live; d; d = d->nextLive) {
    if (d->acquired) {
      d->acquired = false;
      d->lost = true;
    }
  }
}

// --- Scan codes --------------------------------------------------------------

// SDL scancodes (USB usage ids) to set-1 codes, by the key's place on the
// keyboard. Extended keys have 0x80 added, as DirectInput numbers them.
static uint32_t sScanOfSdl(int s)
{
  static const uint8_t letters[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,   // a-m
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,   // n-z
  };
  // SDL_SCANCODE_1 (30) .. SDL_SCANCODE_KP_PERIOD (99), less the letters.
  static const uint8_t block[70] = {
    0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,   // 1-0
    0x1C, 0x01, 0x0E, 0x0F, 0x39,                                 // Return Esc Backspace Tab Space
    0x0C, 0x0D, 0x1A, 0x1B, 0x2B, 0x2B, 0x27, 0x28, 0x29,         // - = [ ] \ non-US# ; ' `
    0x33, 0x34, 0x35, 0x3A,                                       // , . / CapsLock
    0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44,   // F1-F10
    0x57, 0x58,                                                   // F11 F12
    0xB7, 0x46, 0xC5,                                             // PrintScreen ScrollLock Pause
    0xD2, 0xC7, 0xC9, 0xD3, 0xCF, 0xD1,                           // Ins Home PgUp Del End PgDn
    0xCD, 0xCB, 0xD0, 0xC8,                                       // Right Left Down Up
    0x45, 0xB5, 0x37, 0x4A, 0x4E, 0x9C,                           // NumLock KP/ KP* KP- KP+ KPEnter
    0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49, 0x52,   // KP1-KP9 KP0
    0x53,                                                         // KP.
  };
  if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z)
    return letters[s - SDL_SCANCODE_A];
  if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_KP_PERIOD)
    return block[s - SDL_SCANCODE_1];
  switch (s) {
  case SDL_SCANCODE_NONUSBACKSLASH: return 0x56;
  case SDL_SCANCODE_APPLICATION: return 0xDD;
  case SDL_SCANCODE_KP_EQUALS: return 0x8D;
  case SDL_SCANCODE_F13: return 0x64;
  case SDL_SCANCODE_F14: return 0x65;
  case SDL_SCANCODE_F15: return 0x66;
  case SDL_SCANCODE_INTERNATIONAL1: return 0x73;
  case SDL_SCANCODE_INTERNATIONAL2: return 0x70;
  case SDL_SCANCODE_INTERNATIONAL3: return 0x7D;
  case SDL_SCANCODE_INTERNATIONAL4: return 0x79;
  case SDL_SCANCODE_INTERNATIONAL5: return 0x7B;
  case SDL_SCANCODE_LCTRL: return 0x1D;
  case SDL_SCANCODE_LSHIFT: return 0x2A;
  case SDL_SCANCODE_LALT: return 0x38;
  case SDL_SCANCODE_LGUI: return 0xDB;
  case SDL_SCANCODE_RCTRL: return 0x9D;
  case SDL_SCANCODE_RSHIFT: return 0x36;
  case SDL_SCANCODE_RALT: return 0xB8;
  case SDL_SCANCODE_RGUI: return 0xDC;
  default: return 0;
  }
}

uint32_t sDIScanCodeOfSdl(int sdlScancode)
{
  return sScanOfSdl(sdlScancode);
}

// --- Feeding -----------------------------------------------------------------------

void sDIFeedKey(uint32_t scan, bool down)
{
  if (scan == 0 || scan > 0xFF || !sDIState::AnyAcquired(DIDEVTYPE_KEYBOARD))
    return;
  if (gDI.keyCount == KEY_BUFFER) {
    gDI.overflow = true;   // the first 16 stay
    return;
  }
  gDI.keys[gDI.keyCount++] = sDIDeviceObjectData{scan, down ? 0x80u : 0u, sClockMilliseconds(), gDI.sequence++};
}

void sDIFeedScancode(int sdlScancode, bool down)
{
  sDIFeedKey(sScanOfSdl(sdlScancode), down);
}

void sDIFeedMouseMotion(int32_t dx, int32_t dy, int32_t dz)
{
  if (!sDIState::AnyAcquired(DIDEVTYPE_MOUSE))
    return;
  gDI.axes[0] += dx;
  gDI.axes[1] += dy;
  gDI.axes[2] += dz;
}

void sDIFeedMouseButton(int32_t button, bool down)
{
  if (button < 0 || button > 3 || !sDIState::AnyAcquired(DIDEVTYPE_MOUSE))
    return;
  gDI.buttons[button] = down ? 0x80 : 0;
  if (down)
    gDI.pressed[button] = 0x80;
}

void sDIFeedFocus(bool focused)
{
  gDI.focus = focused;
  if (focused)
    return;
  sDIState::LoseAll();
  gDI.keyCount = 0;
  gDI.overflow = false;
  std::memset(gDI.buttons, 0, sizeof gDI.buttons);
  std::memset(gDI.pressed, 0, sizeof gDI.pressed);
}

// A key of the script: an SDL key name, or a scan code as "0x" and hex
// digits only, from 0x01 to 0xFF; 0 when it is neither.
static uint32_t sParseKeyName(const char* name)
{
  if (name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
    uint32_t scan = 0;
    return sSettingHex(name + 2, name + std::strlen(name), 0x01, 0xFF, &scan) ? scan : 0;
  }
  return sScanOfSdl(int(SDL_GetScancodeFromName(name)));
}

static void sReadScript()
{
  gDI.scriptRead = true;
  gDI.script.clear();
  for (const std::string& pair : sSettingItems(sSettingText("PLATFORM_KEYS"))) {
    const char* text = pair.c_str();
    const char* colon = std::strchr(text, ':');
    uint32_t frame = 0;   // digits only, so that "abc:Escape" is no frame 0
    uint32_t scan = colon && sSettingWhole(text, colon, 0, UINT32_MAX - 1, &frame) ? sParseKeyName(colon + 1) : 0;
    if (scan)
      gDI.script.push_back(sScriptKey{frame, scan});
    else
      std::fprintf(stderr, "platform: PLATFORM_KEYS: <%s> is no FRAME:KEY pair\n", text);
  }
}

void sDIScriptFrame(uint32_t frame)
{
  if (!gDI.scriptRead)
    sReadScript();
  for (const sScriptKey& k : gDI.script) {
    if (k.frame + 1 == frame)
      sDIFeedKey(k.scan, false);
  }
  for (const sScriptKey& k : gDI.script) {
    if (k.frame == frame)
      sDIFeedKey(k.scan, true);
  }
}

// --- The device -----------------------------------------------------------------------

uint32_t sDIDevice::AddRef()
{
  return ++refCount;
}

uint32_t sDIDevice::Release()
{
  if (--refCount)
    return refCount;
  for (sDIDevice** p = &gDI.live; *p; p = &(*p)->nextLive) {
    if (*p == this) {
      *p = nextLive;
      break;
    }
  }
  gDI.liveCount--;
  delete this;
  return 0;
}

// A test's failing step for the device with this index among those offered
// (keyboards first, then mice).
static bool sFails(uint32_t type, int32_t index, int32_t step)
{
  int32_t n = type == DIDEVTYPE_KEYBOARD ? index : int32_t(gDIConfig.keyboards) + index;
  return gDIConfig.failDevice == n && gDIConfig.failStep == step;
}

// Which of the offered devices a GUID names: data1 = type, data2 = index.
static bool sGuidOfDevice(uint32_t type, uint32_t index, sGuid* guid)
{
  *guid = sGuid{0x5D1A0000u | type, uint16_t(index), 0x11D0, {0x8F, 0x1A, 0, 0, 0, 0, 0, 0}};
  return true;
}

int32_t sDIDevice::SetCooperativeLevel(void*, uint32_t flags)
{
  if (failStep == 2)
    return DIERR_GENERIC;
  if ((flags & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE)) == 0)
    return DIERR_INVALIDPARAM;
  return DI_OK;
}

int32_t sDIDevice::GetCapabilities(sDIDevCaps* caps)
{
  if (!caps)
    return DIERR_INVALIDPARAM;
  if (failStep == 3)
    return DIERR_GENERIC;
  caps->flags = 1;   // DIDC_ATTACHED
  caps->devType = type;
  caps->axes = type == DIDEVTYPE_MOUSE ? gDIConfig.mouseAxes : 0;
  caps->buttons = type == DIDEVTYPE_MOUSE ? gDIConfig.mouseButtons : 128;
  caps->povs = 0;
  return DI_OK;
}

int32_t sDIDevice::SetDataFormat(const sDIDataFormat* format)
{
  if (!format || acquired)
    return DIERR_INVALIDPARAM;
  if (failStep == 4)
    return DIERR_GENERIC;
  if ((type == DIDEVTYPE_KEYBOARD) != (format->kind == 1))
    return DIERR_INVALIDPARAM;
  formatSet = true;
  return DI_OK;
}

int32_t sDIDevice::SetProperty(uint32_t property, const sDIPropDword* value)
{
  if (!value || acquired)
    return DIERR_INVALIDPARAM;
  if (failStep == 5)
    return DIERR_GENERIC;
  if (property == DIPROP_BUFFERSIZE) {
    bufferSize = value->data;
    return DI_OK;
  }
  if (property == DIPROP_AXISMODE && type == DIDEVTYPE_MOUSE) {
    absolute = value->data == DIPROPAXISMODE_ABS;
    return DI_OK;
  }
  return DIERR_INVALIDPARAM;
}

int32_t sDIDevice::Acquire()
{
  if (!formatSet)
    return DIERR_INVALIDPARAM;
  if (acquired)
    return 1;   // S_FALSE
  if (!gDI.focus)
    return DIERR_OTHERAPPHASPRIO;
  acquired = true;
  lost = false;
  return DI_OK;
}

int32_t sDIDevice::Unacquire()
{
  if (!acquired)
    return 1;
  acquired = false;
  return DI_OK;
}

int32_t sDIDevice::GetDeviceData(uint32_t objectSize, sDIDeviceObjectData* data, uint32_t* count, uint32_t)
{
  if (type != DIDEVTYPE_KEYBOARD || objectSize != sizeof(sDIDeviceObjectData) || !count)
    return DIERR_INVALIDPARAM;
  if (!acquired) {
    *count = 0;
    return DIERR_INPUTLOST;   // the reader acquires again: a foreground device comes back with the focus
  }
  uint32_t n = *count < gDI.keyCount ? *count : gDI.keyCount;
  uint32_t limit = bufferSize < uint32_t(KEY_BUFFER) ? bufferSize : uint32_t(KEY_BUFFER);
  if (n > limit)
    n = limit;
  if (data)
    std::memcpy(data, gDI.keys, n * sizeof(sDIDeviceObjectData));
  std::memmove(gDI.keys, gDI.keys + n, (gDI.keyCount - n) * sizeof(sDIDeviceObjectData));
  gDI.keyCount -= n;
  *count = n;
  bool overflow = gDI.overflow;
  gDI.overflow = false;
  return overflow ? DI_BUFFEROVERFLOW : DI_OK;
}

int32_t sDIDevice::GetDeviceState(uint32_t size, void* state)
{
  if (type != DIDEVTYPE_MOUSE || size != sizeof(sDIMouseState) || !state)
    return DIERR_INVALIDPARAM;
  if (!acquired)
    return DIERR_INPUTLOST;   // the reader acquires again: a foreground device comes back with the focus
  int32_t v[3];
  for (int i = 0; i < 3; i++) {
    v[i] = absolute ? gDI.axes[i] : gDI.axes[i] - gDI.lastRead[i];
    gDI.lastRead[i] = gDI.axes[i];
  }
  // The state is read once a frame: a button pressed and released between
  // two reads (a quick click, a touchpad tap) is down in this read, up in
  // the next.
  sDIMouseState s = {v[0], v[1], v[2], {0, 0, 0, 0}};
  for (int i = 0; i < 4; i++)
    s.buttons[i] = gDI.buttons[i] | gDI.pressed[i];
  std::memset(gDI.pressed, 0, sizeof gDI.pressed);
  std::memcpy(state, &s, sizeof s);
  return DI_OK;
}

// --- The object -------------------------------------------------------------------------

uint32_t sDirectInput::AddRef()
{
  return ++refCount;
}

uint32_t sDirectInput::Release()
{
  if (--refCount)
    return refCount;
  delete this;
  return 0;
}

int32_t sDirectInput::EnumDevices(uint32_t type, sDIEnumDevicesCallback callback, void* context, uint32_t)
{
  if (!callback)
    return DIERR_INVALIDPARAM;
  const uint32_t types[2] = {DIDEVTYPE_KEYBOARD, DIDEVTYPE_MOUSE};
  for (uint32_t t : types) {
    if (type != DIDEVTYPE_ALL && type != t)
      continue;
    uint32_t count = t == DIDEVTYPE_KEYBOARD ? gDIConfig.keyboards : gDIConfig.mice;
    for (uint32_t i = 0; i < count; i++) {
      sDIDeviceInstance instance = {};
      sGuidOfDevice(t, i, &instance.guidInstance);
      instance.guidProduct = instance.guidInstance;
      instance.devType = t | (t == DIDEVTYPE_KEYBOARD ? 0x400u : 0x100u);   // subtype in the next byte
      std::snprintf(instance.instanceName, sizeof instance.instanceName, "%s %u",
                    t == DIDEVTYPE_KEYBOARD ? "Keyboard" : "Mouse", i + 1);
      std::snprintf(instance.productName, sizeof instance.productName, "%s", instance.instanceName);
      if (callback(&instance, context) == DIENUM_STOP)
        return DI_OK;
    }
  }
  return DI_OK;
}

int32_t sDirectInput::CreateDevice(const sGuid& instance, sDIDevice** out, void*)
{
  if (!out)
    return DIERR_INVALIDPARAM;
  *out = nullptr;
  uint32_t type = instance.data1 & 0xFF;
  uint32_t index = instance.data2;
  uint32_t count = type == DIDEVTYPE_KEYBOARD ? gDIConfig.keyboards : type == DIDEVTYPE_MOUSE ? gDIConfig.mice : 0u;
  if ((instance.data1 & 0xFFFFFF00u) != 0x5D1A0000u || index >= count)
    return DIERR_DEVICENOTREG;
  if (sFails(type, int32_t(index), 1))
    return DIERR_GENERIC;
  sDIDevice* d = new sDIDevice;
  d->type = type;
  d->nextLive = gDI.live;
  gDI.live = d;
  gDI.liveCount++;
  for (int32_t step = 2; step <= 5; step++) {
    if (sFails(type, int32_t(index), step))
      d->failStep = step;
  }
  *out = d;
  return DI_OK;
}

int32_t sDirectInputCreate(void*, uint32_t version, sDirectInput** out, void*)
{
  if (!out)
    return DIERR_INVALIDPARAM;
  *out = nullptr;
  if (gDIConfig.failCreate || version < 0x0500)
    return DIERR_GENERIC;
  *out = new sDirectInput;
  return DI_OK;
}

// --- For tests ------------------------------------------------------------------

sDITestConfig& sDITest()
{
  return gDIConfig;
}

void sDITestReset()
{
  gDIConfig = sDITestConfig{};
  gDI.focus = true;
  gDI.keyCount = 0;
  gDI.overflow = false;
  std::memset(gDI.axes, 0, sizeof gDI.axes);
  std::memset(gDI.lastRead, 0, sizeof gDI.lastRead);
  std::memset(gDI.buttons, 0, sizeof gDI.buttons);
  std::memset(gDI.pressed, 0, sizeof gDI.pressed);
  gDI.scriptRead = false;
  sDIResetMouseScript();
}

int32_t sDITestLiveDevices()
{
  return gDI.liveCount;
}
