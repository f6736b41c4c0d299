// platform/input/dinput.h - DirectInput 7: one keyboard and one mouse.
//
// Stands in for IDirectInputA and IDirectInputDeviceA. The keyboard is
// buffered: each key change is one event (offset = the set-1 scan code,
// extended keys 0x80-0xFF, data bit 7 = down) in a 16-event buffer; when more
// arrive before a read, the first 16 stay and the read reports an overflow.
// The mouse reports the standard 16-byte state: three axes and four button
// bytes; in absolute axis mode the axes accumulate the relative motion.
//
// The events come from the shell's SDL event pump (SDL scancodes mapped to
// set-1 codes by their physical position, so the German-layout tables of the
// system read the keys where a German keyboard has them), from the scripted
// input of PLATFORM_KEYS ("FRAME:KEY" pairs, see sDIScriptFrame) or from
// tests. Devices are foreground devices: losing the focus unacquires them;
// reads then report DIERR_INPUTLOST / DIERR_NOTACQUIRED until Acquire succeeds
// again, which it does only while the window has the focus.
#pragma once

#include <cstdint>

#include "platform/display/ddsurface.h"

enum : int32_t {
  DI_OK = 0,
  DI_BUFFEROVERFLOW = 1,        // also S_FALSE
  DIERR_GENERIC = int32_t(0x80004005),
  DIERR_INVALIDPARAM = int32_t(0x80070057),
  DIERR_NOTACQUIRED = int32_t(0x8007000C),
  DIERR_INPUTLOST = int32_t(0x8007001E),
  DIERR_OTHERAPPHASPRIO = int32_t(0x80070005),
  DIERR_DEVICENOTREG = int32_t(0x80040154),
};

enum : uint32_t {
  DIDEVTYPE_DEVICE = 1,
  DIDEVTYPE_MOUSE = 2,
  DIDEVTYPE_KEYBOARD = 3,
  DIDEVTYPE_JOYSTICK = 4,
  DIDEVTYPE_ALL = 0,
  DIEDFL_ATTACHEDONLY = 0x1,
  DIENUM_STOP = 0,
  DIENUM_CONTINUE = 1,
  DISCL_EXCLUSIVE = 0x1,
  DISCL_NONEXCLUSIVE = 0x2,
  DISCL_FOREGROUND = 0x4,
  DISCL_BACKGROUND = 0x8,
  DIPH_DEVICE = 0,
  DIPROPAXISMODE_ABS = 0,
  DIPROPAXISMODE_REL = 1,
  DIRECTINPUT_VERSION_7 = 0x0700,
};

// SetProperty's property ids.
enum : uint32_t {
  DIPROP_BUFFERSIZE = 1,
  DIPROP_AXISMODE = 2,
};

struct sDIDeviceInstance {      // DIDEVICEINSTANCEA (the fields read here)
  sGuid guidInstance;
  sGuid guidProduct;
  uint32_t devType;             // type in the low byte
  char instanceName[260];
  char productName[260];
};

struct sDIDevCaps {             // DIDEVCAPS
  uint32_t size;
  uint32_t flags;
  uint32_t devType;
  uint32_t axes;
  uint32_t buttons;
  uint32_t povs;
};

struct sDIPropDword {           // DIPROPDWORD with its header
  uint32_t size, headerSize, object, how;
  uint32_t data;
};

struct sDIDeviceObjectData {    // DIDEVICEOBJECTDATA
  uint32_t offset;              // the scan code
  uint32_t data;                // bit 7 set: pressed
  uint32_t timeStamp;
  uint32_t sequence;
};

struct sDIMouseState {          // DIMOUSESTATE, 16 bytes
  int32_t x, y, z;
  uint8_t buttons[4];
};

// The standard data formats (c_dfDIKeyboard, c_dfDIMouse).
struct sDIDataFormat {
  uint32_t kind;                // 1 keyboard, 2 mouse
  uint32_t dataSize;
};
extern const sDIDataFormat gDIDataFormatKeyboard;
extern const sDIDataFormat gDIDataFormatMouse;

class sDIDevice {
public:
  uint32_t AddRef();
  uint32_t Release();
  int32_t SetCooperativeLevel(void* window, uint32_t flags);
  int32_t GetCapabilities(sDIDevCaps* caps);
  int32_t SetDataFormat(const sDIDataFormat* format);
  int32_t SetProperty(uint32_t property, const sDIPropDword* value);
  int32_t Acquire();            // DI_OK, S_FALSE (1) when already acquired, or an error
  int32_t Unacquire();
  // Keyboard: up to *count events, oldest first; *count gets the number read.
  int32_t GetDeviceData(uint32_t objectSize, sDIDeviceObjectData* data, uint32_t* count, uint32_t flags);
  // Mouse: the state (size 16).
  int32_t GetDeviceState(uint32_t size, void* state);

private:
  friend class sDirectInput;
  friend struct sDIState;
  sDIDevice() = default;
  uint32_t type = 0;            // DIDEVTYPE_MOUSE or DIDEVTYPE_KEYBOARD
  uint32_t refCount = 1;
  bool acquired = false;
  bool lost = false;            // lost since the last acquire (focus went)
  bool formatSet = false;
  bool absolute = false;
  uint32_t bufferSize = 0;
  int32_t failStep = 0;         // a test's failing set-up step
  sDIDevice* nextLive = nullptr;
};

typedef int32_t (*sDIEnumDevicesCallback)(const sDIDeviceInstance* instance, void* context);

class sDirectInput {
public:
  uint32_t AddRef();
  uint32_t Release();
  // Devices of a type (DIDEVTYPE_ALL = every one), in order: the keyboards
  // and the mice the platform offers (one of each by default).
  int32_t EnumDevices(uint32_t type, sDIEnumDevicesCallback callback, void* context, uint32_t flags);
  int32_t CreateDevice(const sGuid& instance, sDIDevice** out, void* outer);

private:
  friend int32_t sDirectInputCreate(void*, uint32_t, sDirectInput**, void*);
  sDirectInput() = default;
  uint32_t refCount = 1;
};

int32_t sDirectInputCreate(void* instance, uint32_t version, sDirectInput** out, void* outer);

// --- Fed by the shell's event pump, the present and tests --------------------

// SDL scancode -> set-1 scan code (extended keys 0x80-0xFF); 0 when the key
// has no set-1 code.
uint32_t sDIScanCodeOfSdl(int sdlScancode);
void sDIFeedScancode(int sdlScancode, bool down);
void sDIFeedKey(uint32_t scan, bool down);   // a set-1 code
void sDIFeedMouseMotion(int32_t dx, int32_t dy, int32_t dz);
void sDIFeedMouseButton(int32_t button, bool down);   // 0-3
void sDIFeedFocus(bool focused);
// Scripted keys (PLATFORM_KEYS "FRAME:KEY,FRAME:KEY"): called by the present
// after present number `frame` (1 = the first). A KEY goes down after its
// frame and up after the next; it is an SDL key name ("Escape", "A",
// "Left Shift", "F1") or a scan code in hex ("0x01").
void sDIScriptFrame(uint32_t frame);
// Scripted pointer (PLATFORM_MOUSE "FRAME:X:Y:BUTTONS,..."): after present
// number `frame` the pointer stands at (X, Y) in the client area with the
// button bits BUTTONS (bit 0 the left, bit 1 the right button) held; the
// device's axes move by the same distance. A step that moves the pointer
// and changes its buttons places it after its frame and changes the
// buttons after the next present; each change takes a present of its own,
// so a later change waits for the next free one. Any number of steps.
// True when a change was made after this present; (x, y) is then where
// the present posts WM_MOUSEMOVE.
bool sDIScriptMouse(uint32_t frame, int32_t* x, int32_t* y);
// The script is read again at the next sDIScriptMouse (by sDITestReset).
void sDIResetMouseScript();

// --- For tests ------------------------------------------------------------------

struct sDITestConfig {
  uint32_t keyboards = 1;       // devices offered of each type
  uint32_t mice = 1;
  uint32_t mouseButtons = 3;
  uint32_t mouseAxes = 3;
  // Steps that fail for the device with this enumeration index (0 = the
  // first keyboard or mouse offered, in order keyboards then mice; -1 none):
  // 1 CreateDevice, 2 SetCooperativeLevel, 3 GetCapabilities, 4 SetDataFormat,
  // 5 SetProperty.
  int32_t failDevice = -1;
  int32_t failStep = 0;
  bool failCreate = false;      // DirectInputCreate fails
};
sDITestConfig& sDITest();
// Back to the defaults: focus on, buffers empty, the script re-read.
void sDITestReset();
// Devices made and not yet released.
int32_t sDITestLiveDevices();
