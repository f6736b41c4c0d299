// base/input.h - keyboard, mouse and clock, polled once per frame.
//
// sGetKey turns the keyboard's buffered events into 32-bit key codes through
// four scan-code tables of a German layout (normal, shift, AltGr, AltGr +
// shift) and a table of the extended keys, keeps the modifier state, queues
// the codes and makes auto-repeats of the held key (first after 300 ms, then
// every 40 ms). sGetMouse reads the mouse's absolute axes and keeps a cursor
// inside the render area (full screen) or reports the pointer's place in the
// window. sGetTime is the program's millisecond clock.
#pragma once

#include "base/types.h"

// sKeyCode bits. Bits 0-15 hold a Latin-1 character or a special key number.
enum : u32 {
  KEY_SPECIAL = 0x10000,
  KEYMOD_CAPSLOCK = 0x20000,
  KEYMOD_LSHIFT = 0x40000,
  KEYMOD_RSHIFT = 0x80000,
  KEYMOD_LCTRL = 0x100000,
  KEYMOD_RCTRL = 0x200000,
  KEYMOD_LALT = 0x400000,
  KEYMOD_ALTGR = 0x800000,
  KEY_KEYPAD = 0x10000000,
  KEY_REPEAT = 0x20000000,
  KEY_RELEASE = 0x80000000,
};

// Special keys.
enum : u32 {
  KEY_F1 = 0x10001, KEY_F2, KEY_F3, KEY_F4, KEY_F5, KEY_F6, KEY_F7, KEY_F8, KEY_F9, KEY_F10, KEY_F11, KEY_F12,
  KEY_CAPSLOCK = 0x10011,       // the modifier bit of a modifier code c is 0x10000 << (c & 15)
  KEY_LSHIFT = 0x10012,
  KEY_RSHIFT = 0x10013,
  KEY_LCTRL = 0x10014,
  KEY_RCTRL = 0x10015,
  KEY_LALT = 0x10016,
  KEY_ALTGR = 0x10017,
  KEY_INSERT = 0x10020,
  KEY_DELETE = 0x10021,
  KEY_HOME = 0x10022,
  KEY_END = 0x10023,
  KEY_PAGEUP = 0x10024,
  KEY_PAGEDOWN = 0x10025,
  KEY_UP = 0x10026,
  KEY_DOWN = 0x10027,
  KEY_LEFT = 0x10028,
  KEY_RIGHT = 0x10029,
};

typedef u32 sKeyCode;

enum { KEY_QUEUE_SIZE = 64, KEY_EVENT_BATCH = 16, KEY_REPEAT_DELAY = 300, KEY_REPEAT_STEP = 40 };

// Key code by scan code 0-127: normal, shift, AltGr, AltGr + shift.
extern i32 gKeyTables[4][128];
// Key code by scan code 128-255 (extended keys), in every modifier state.
extern i32 gExtKeyTable[128];

struct sMouseState {
  u8 valid;           // 1 when filled from the device
  u8 buttonCount;
  u8 axisCount;
  u8 reserved;
  u32 buttons;        // bit i while button i (0-3) is down
  i32 x, y, z;        // the device's absolute axes
  i32 spare;          // not written from the device
  i32 cursorX, cursorY;
};

// The pointer's last place in the window's client area (WM_MOUSEMOVE).
extern i32 gWindowMouseX;
extern i32 gWindowMouseY;

u32 sGetTime();
sKeyCode sGetKey();
void sGetMouse(bool off, sMouseState* out);

// For tests: queue, modifiers, repeat, cursor and window position back to start.
void sResetInput();
