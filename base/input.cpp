// Keyboard, mouse and clock.
#include "base/input.h"

#include "base/display.h"
#include "base/math.h"
#include "base/shell.h"
#include "engine/engine.h"
#include "platform/system/clock.h"

namespace {

// One row of the layout: a scan code and its four codes (0 = as normal).
struct sKeyRow {
  u8 scan;
  i32 normal, shift, altGr, altGrShift;
};

// Signed, so that it combines with characters in the i32 tables; KP | '7' is 0x10000037, distinct
// from the digit key's '7'.
const i32 KP = i32(KEY_KEYPAD);

// Characters are Latin-1 codes. A scan code that is in neither these rows nor the letter runs
// keeps code 0, and sQueueEvent ignores it.
constexpr sKeyRow gKeyRows[] = {
  {0x01, 0x1B, 0, 0, 0},
  {0x02, '1', '!', '1', '!'},
  {0x03, '2', '"', 0xB2, 0xB2},
  {0x04, '3', 0xA7, 0xB3, 0xB3},
  {0x05, '4', '$', '4', '$'},
  {0x06, '5', '%', '5', '%'},
  {0x07, '6', '&', '6', '&'},
  {0x08, '7', '/', '{', '/'},
  {0x09, '8', '(', '[', '('},
  {0x0A, '9', ')', ']', ')'},
  {0x0B, '0', '=', '}', '='},
  {0x0C, 0xDF, '?', '\\', '\\'},
  {0x0D, 0xB4, '`', 0xB4, '`'},
  {0x0E, 0x08, 0, 0, 0},
  {0x0F, 0x09, 0, 0, 0},
  {0x10, 'q', 'Q', '@', '@'},
  {0x1A, 0xFC, 0xDC, 0xFC, 0xDC},
  {0x1B, '+', '*', '~', '~'},
  {0x1C, 0x0A, 0, 0, 0},
  {0x1D, i32(KEY_LCTRL), 0, 0, 0},
  {0x27, 0xF6, 0xD6, 0xF6, 0xD6},
  {0x28, 0xE4, 0xC4, 0xE4, 0xC4},
  {0x29, '^', 0xB0, '^', 0xB0},
  {0x2A, i32(KEY_LSHIFT), 0, 0, 0},
  {0x2B, '#', '\'', '#', '\''},
  {0x32, 'm', 'M', 0xB5, 0xB5},
  {0x33, ',', ';', '<', ';'},
  {0x34, '.', ':', '>', ':'},
  {0x35, '-', '_', '-', '_'},
  {0x36, i32(KEY_RSHIFT), 0, 0, 0},
  {0x37, KP | '*', 0, 0, 0},
  {0x38, i32(KEY_LALT), 0, 0, 0},
  {0x39, ' ', 0, 0, 0},
  {0x3A, i32(KEY_CAPSLOCK), 0, 0, 0},
  {0x3B, i32(KEY_F1), 0, 0, 0},
  {0x3C, i32(KEY_F2), 0, 0, 0},
  {0x3D, i32(KEY_F3), 0, 0, 0},
  {0x3E, i32(KEY_F4), 0, 0, 0},
  {0x3F, i32(KEY_F5), 0, 0, 0},
  {0x40, i32(KEY_F6), 0, 0, 0},
  {0x41, i32(KEY_F7), 0, 0, 0},
  {0x42, i32(KEY_F8), 0, 0, 0},
  {0x43, i32(KEY_F9), 0, 0, 0},
  {0x44, i32(KEY_F10), 0, 0, 0},
  {0x47, KP | '7', 0, 0, 0},
  {0x48, KP | '8', 0, 0, 0},
  {0x49, KP | '9', 0, 0, 0},
  {0x4A, KP | '-', 0, 0, 0},
  {0x4B, KP | '4', 0, 0, 0},
  {0x4C, KP | '5', 0, 0, 0},
  {0x4D, KP | '6', 0, 0, 0},
  {0x4E, KP | '+', 0, 0, 0},
  {0x4F, KP | '1', 0, 0, 0},
  {0x50, KP | '2', 0, 0, 0},
  {0x51, KP | '3', 0, 0, 0},
  {0x52, KP | '0', 0, 0, 0},
  {0x53, KP | ',', 0, 0, 0},
  {0x56, '<', '>', '|', '|'},
  {0x57, i32(KEY_F11), 0, 0, 0},
  {0x58, i32(KEY_F12), 0, 0, 0},
};

// The letter keys: lower case without shift, upper case with it, the same
// with AltGr (q and m are in the rows above).
constexpr struct {
  // Scan code of the first letter; the others follow one by one, so 'z', the fifth letter of the
  // run at 0x11, has scan code 0x15.
  u8 first;
  const char* letters;
} gLetterRuns[] = {{0x11, "wertzuiop"}, {0x1E, "asdfghjkl"}, {0x2C, "yxcvbn"}};

struct sTables {
  // First index: 0 normal, 1 shift, 2 AltGr, 3 both, the number sQueueEvent adds up as 1 for shift
  // and 2 for AltGr.
  i32 t[4][128];
};

constexpr sTables sBuildKeyTables()
{
  sTables k = {};
  for (const auto& run : gLetterRuns) {
    for (i32 i = 0; run.letters[i]; i++) {
      i32 lower = run.letters[i], upper = lower - 'a' + 'A';
      k.t[0][run.first + i] = lower;
      k.t[1][run.first + i] = upper;
      k.t[2][run.first + i] = lower;
      k.t[3][run.first + i] = upper;
    }
  }
  for (const sKeyRow& r : gKeyRows) {
    k.t[0][r.scan] = r.normal;
    // The fallback to normal matters for the modifier keys themselves: the release of a shift key
    // is looked up in the shifted table, and a 0 there would drop the event and leave the modifier
    // set.
    k.t[1][r.scan] = r.shift ? r.shift : r.normal;
    k.t[2][r.scan] = r.altGr ? r.altGr : r.normal;
    k.t[3][r.scan] = r.altGrShift ? r.altGrShift : r.normal;
  }
  return k;
}

struct sExtTable {
  i32 t[128];
};

constexpr sExtTable sBuildExtTable()
{
  sExtTable e = {};
  // Indexed by scan code minus 0x80. The keypad's Enter has the main key's 0x0A plus the keypad
  // bit.
  e.t[0x9C - 0x80] = KP | 0x0A;
  e.t[0x9D - 0x80] = i32(KEY_RCTRL);
  e.t[0xB5 - 0x80] = KP | '/';
  e.t[0xB8 - 0x80] = i32(KEY_ALTGR);
  e.t[0xC7 - 0x80] = i32(KEY_HOME);
  e.t[0xC8 - 0x80] = i32(KEY_UP);
  e.t[0xC9 - 0x80] = i32(KEY_PAGEUP);
  e.t[0xCB - 0x80] = i32(KEY_LEFT);
  e.t[0xCD - 0x80] = i32(KEY_RIGHT);
  e.t[0xCF - 0x80] = i32(KEY_END);
  e.t[0xD0 - 0x80] = i32(KEY_DOWN);
  e.t[0xD1 - 0x80] = i32(KEY_PAGEDOWN);
  e.t[0xD2 - 0x80] = i32(KEY_INSERT);
  e.t[0xD3 - 0x80] = i32(KEY_DELETE);
  return e;
}

constexpr sTables gKeyTablesInit = sBuildKeyTables();
constexpr sExtTable gExtKeyTableInit = sBuildExtTable();

sDIDeviceObjectData gKeyEvents[KEY_EVENT_BATCH];
i32 gKeyQueue[KEY_QUEUE_SIZE];
i32 gQueueCount = 0;
u32 gModifiers = 0;
// The last pressed code with its modifier bits, 0 after a release; sGetKey repeats it.
u32 gHeldCode = 0;
u64 gRepeatDeadline = 0;

i32 gCursorX = 0, gCursorY = 0;
i32 gLastMouseX = 0, gLastMouseY = 0;
bool gFirstSample = true;

} // namespace

i32 gKeyTables[4][128] = {};
i32 gExtKeyTable[128] = {};
i32 gWindowMouseX = 0;
i32 gWindowMouseY = 0;

// Fills the public tables during static initialization; until then they are zero and yield no key
// codes.
static bool gTablesCopied = [] {
  for (i32 i = 0; i < 4; i++)
    for (i32 s = 0; s < 128; s++)
      gKeyTables[i][s] = gKeyTablesInit.t[i][s];
  for (i32 s = 0; s < 128; s++)
    gExtKeyTable[s] = gExtKeyTableInit.t[s];
  return true;
}();

// --- Clock ---------------------------------------------------------------------

u32 sGetTime()
{
  i64 counter = sClockCounter();
  i64 frequency = sClockFrequency();
  if (frequency <= 0)
    return sClockMilliseconds();
  // Scaled by 2^32 first, as the counter's two words are read.
  f64 ms = (f64(counter) / 4294967296.0 * 1000.0) / (f64(frequency) / 4294967296.0);
  // Going through u64 makes the clock wrap modulo 2^32, after about 49.7 days; converting a larger
  // f64 straight to u32 would be undefined. A counter of 5,000,000 at 10,000,000 ticks per second
  // gives 500.
  return u32(u64(ms));
}

// --- Keyboard --------------------------------------------------------------------

// One batch of buffered events; false when the keyboard gave nothing.
static bool sReadKeyEvents(u32* count)
{
  *count = KEY_EVENT_BATCH;
  i32 result = gKeyboard->GetDeviceData(sizeof(sDIDeviceObjectData), gKeyEvents, count, 0);
  // The keyboard is lost when the window leaves the foreground; it is acquired again and read once
  // more in the same call.
  if (result == DIERR_INPUTLOST) {
    i32 acquired = gKeyboard->Acquire();
    if (acquired == DI_OK) {
      *count = KEY_EVENT_BATCH;
      result = gKeyboard->GetDeviceData(sizeof(sDIDeviceObjectData), gKeyEvents, count, 0);
    } else if (acquired == 1) {
      result = DI_BUFFEROVERFLOW;
    }
  }
  // An overflow means events were lost, perhaps the release of a modifier, so the modifiers start
  // again from none. The events that did arrive are still used.
  if (result == DI_BUFFEROVERFLOW)
    gModifiers = 0;
  else if (result != DI_OK)
    return false;
  return true;
}

static void sQueueEvent(const sDIDeviceObjectData& e)
{
  // Bit 7 of the data is set on a press and clear on a release.
  bool release = (e.data & 0x80) == 0;
  u32 scan = e.offset;
  if (scan >= 0x100)
    return;   // no such key: only this event is dropped
  // With shift held the 7 key reads table 1 and gives '/', with AltGr table 2 and '{'. Caps lock
  // selects the same table as shift, for digits too.
  u32 table = 0;
  if (gModifiers & (KEYMOD_CAPSLOCK | KEYMOD_LSHIFT | KEYMOD_RSHIFT))
    table += 1;
  if (gModifiers & KEYMOD_ALTGR)
    table += 2;
  u32 code = u32(scan < 0x80 ? gKeyTables[table][scan] : gExtKeyTable[scan - 0x80]);
  if (code == 0)
    return;
  if (code >= KEY_CAPSLOCK && code <= KEY_ALTGR) {
    // KEY_LSHIFT is 0x10012, so its low four bits give 2 and the bit is 0x10000 << 2 = 0x40000,
    // which is KEYMOD_LSHIFT.
    u32 bit = 0x10000u << (code & 15);
    gModifiers = release ? gModifiers & ~bit : gModifiers | bit;
  }
  // Added after the update above, so the press of a modifier carries its own bit and its release
  // does not.
  code |= gModifiers;
  if (release)
    code |= KEY_RELEASE;
  // A full queue drops the code, but the modifier state has been updated by then.
  if (gQueueCount < KEY_QUEUE_SIZE)
    gKeyQueue[gQueueCount++] = i32(code);
}

static void sRefillKeyQueue()
{
  u32 count = 0;
  if (!gKeyboard || !sReadKeyEvents(&count))
    return;
  for (u32 i = 0; i < count && i < KEY_EVENT_BATCH; i++)
    sQueueEvent(gKeyEvents[i]);
}

sKeyCode sGetKey()
{
  // The device is read only when the queue is empty, so a refill of at most 16 events fits the 64
  // places.
  if (gQueueCount == 0) {
    if (!gKeyboard)
      return 0;
    sRefillKeyQueue();
  }
  u64 now = sGetTime();
  if (gQueueCount > 0) {
    u32 code = u32(gKeyQueue[0]);
    for (i32 i = 1; i < gQueueCount; i++)
      gKeyQueue[i - 1] = gKeyQueue[i];
    gQueueCount--;
    // The release of whichever key comes stops the repeat, even if another key is still down.
    if (code & KEY_RELEASE) {
      gHeldCode = 0;
    } else {
      gHeldCode = code;
      gRepeatDeadline = now + KEY_REPEAT_DELAY;
    }
    return code;
  }
  if (gHeldCode && now > gRepeatDeadline) {
    // Counted from the old deadline and not from now, so slow polling does not stretch the rate. A
    // key taken at 1000 first repeats after 1300, then after 1340.
    gRepeatDeadline += KEY_REPEAT_STEP;
    return gHeldCode | KEY_REPEAT;
  }
  return 0;
}

// --- Mouse --------------------------------------------------------------------------

static void sZeroMouse(sMouseState* out)
{
  *out = sMouseState{};
}

void sGetMouse(bool off, sMouseState* out)
{
  if (off || !gMouse) {
    sZeroMouse(out);
    return;
  }
  out->valid = 1;
  out->buttonCount = u8(gMouseButtons);
  out->axisCount = u8(gMouseAxes);
  out->reserved = 0;
  sDIMouseState state;
  if (gMouse->GetDeviceState(sizeof state, &state) != DI_OK) {
    // This call reports zeros with valid 0. The next good read counts as a first sample, so a jump
    // in the axes while the device was lost does not move the cursor.
    gMouse->Acquire();
    gFirstSample = true;
    sZeroMouse(out);
    return;
  }
  out->buttons = 0;
  for (i32 i = 0; i < 4; i++) {
    if (state.buttons[i] & 0x80)
      out->buttons |= 1u << i;
  }
  out->x = state.x;
  out->y = state.y;
  out->z = state.z;
  // In a window the cursor is the pointer's place from the window messages, and the full-screen
  // cursor below stays unchanged.
  if (!gOptions.fullScreen) {
    out->cursorX = gWindowMouseX;
    out->cursorY = gWindowMouseY;
    return;
  }
  // The first sample only sets the reference point. Later ones move the cursor by the difference:
  // x going from 100 to 107 moves it 7 to the right, held within 0 to gRenderWidth - 1.
  if (gFirstSample) {
    gFirstSample = false;
  } else {
    gCursorX = sClamp(gCursorX + state.x - gLastMouseX, gRenderWidth - 1, 0);
    gCursorY = sClamp(gCursorY + state.y - gLastMouseY, gRenderHeight - 1, 0);
  }
  gLastMouseX = state.x;
  gLastMouseY = state.y;
  out->cursorX = gCursorX;
  out->cursorY = gCursorY;
}

void sResetInput()
{
  // The key tables and the devices themselves are left as they are.
  gQueueCount = 0;
  gModifiers = 0;
  gHeldCode = 0;
  gRepeatDeadline = 0;
  gCursorX = gCursorY = 0;
  gLastMouseX = gLastMouseY = 0;
  gFirstSample = true;
  gWindowMouseX = gWindowMouseY = 0;
}
