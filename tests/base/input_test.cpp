// Keyboard codes through the German tables, modifiers, the queue, repeat on a
// stepped clock; the mouse in full screen and in a window.
#include "shell_fixture.h"

#include <vector>

namespace {

struct Press {
  u32 scan;
  bool down;
};

// The presses are all fed before the first code is read, so the codes show the order of the queue
// and the modifiers as they stood at each event.
struct KeyCase {
  const char* name;
  std::vector<Press> presses;
  std::vector<u32> codes;
};

const u32 R = KEY_RELEASE;

// A modifier's own press already carries its KEYMOD bit, and its release no longer does: shift
// gives 0x10012 with KEYMOD_LSHIFT, then 0x10012 with R alone. With AltGr and shift both held, q
// still gives 0x40, the AltGr character, but carries both bits. Extended keys have scan codes from
// 0x80 up.
const std::vector<KeyCase> gKeyCases = {
  {"a alone", {{0x1E, true}, {0x1E, false}}, {0x61, 0x61 | R}},
  {"shift a",
   {{0x2A, true}, {0x1E, true}, {0x1E, false}, {0x2A, false}},
   {0x10012 | KEYMOD_LSHIFT, 0x41 | KEYMOD_LSHIFT, 0x41 | KEYMOD_LSHIFT | R, 0x10012 | R}},
  {"altgr q", {{0xB8, true}, {0x10, true}}, {0x10017 | KEYMOD_ALTGR, 0x40 | KEYMOD_ALTGR}},
  {"altgr shift q",
   {{0xB8, true}, {0x36, true}, {0x10, true}},
   {0x10017 | KEYMOD_ALTGR, 0x10013 | KEYMOD_ALTGR | KEYMOD_RSHIFT, 0x40 | KEYMOD_ALTGR | KEYMOD_RSHIFT}},
  {"german letters", {{0x0C, true}, {0x1A, true}, {0x27, true}, {0x28, true}, {0x15, true}, {0x2C, true}},
   {0xDF, 0xFC, 0xF6, 0xE4, 'z', 'y'}},
  {"caps lock is held like shift", {{0x3A, true}, {0x32, true}}, {0x10011 | KEYMOD_CAPSLOCK, 'M' | KEYMOD_CAPSLOCK}},
  {"altgr m and 7", {{0xB8, true}, {0x32, true}, {0x08, true}}, {0x10017 | KEYMOD_ALTGR, 0xB5 | KEYMOD_ALTGR,
                                                                 '{' | KEYMOD_ALTGR}},
  {"keypad and extended", {{0x37, true}, {0x9C, true}, {0xC8, true}, {0xD3, true}},
   {0x1000002A, 0x1000000A, KEY_UP, KEY_DELETE}},
  {"function keys", {{0x3B, true}, {0x44, true}, {0x57, true}, {0x58, true}}, {KEY_F1, KEY_F10, KEY_F11, KEY_F12}},
  {"unmapped keys drop only their own event",
   {{0x45, true}, {0x1E, true}, {0xDB, true}, {0x45, false}, {0x1E, false}},
   {0x61, 0x61 | R}},
};

} // namespace

class Keys : public ShellFixture {
protected:
  void SetUp() override
  {
    ShellFixture::SetUp();
    StartUp("-w");
  }
  // Reads until sGetKey returns 0, its sign for an empty queue, so no real key may have the code
  // 0.
  std::vector<u32> Drain()
  {
    std::vector<u32> codes;
    while (u32 c = sGetKey())
      codes.push_back(c);
    return codes;
  }
};

TEST_F(Keys, TablesModifiersAndUnmappedKeys)
{
  for (const KeyCase& c : gKeyCases) {
    SCOPED_TRACE(c.name);
    // A modifier left down by the case before would change this case's codes. The releases have to
    // be read by Drain to take effect, and the second reset then starts the case from an empty
    // queue.
    sResetInput();
    sDIFeedKey(0x2A, false);   // no modifier held from the case before
    sDIFeedKey(0x36, false);
    sDIFeedKey(0xB8, false);
    sDIFeedKey(0x3A, false);
    Drain();
    sResetInput();
    for (const Press& p : c.presses)
      sDIFeedKey(p.scan, p.down);
    std::vector<u32> codes;
    // One read more than expected: the extra 0 proves that the queue ends there, and a missing
    // code shows up as an early 0.
    for (size_t i = 0; i < c.codes.size() + 1; i++)
      codes.push_back(sGetKey());
    std::vector<u32> expected = c.codes;
    expected.push_back(0);
    EXPECT_EQ(codes, expected);
  }
}

TEST_F(Keys, TableEntriesOfTheLayout)
{
  // Scan 0x03 shows the order of the tables: 0 plain, 1 with shift, 2 with AltGr.
  EXPECT_EQ(gKeyTables[0][0x03], '2');
  EXPECT_EQ(gKeyTables[1][0x03], '"');
  EXPECT_EQ(gKeyTables[2][0x03], 0xB2);
  EXPECT_EQ(gKeyTables[1][0x04], 0xA7);
  EXPECT_EQ(gKeyTables[3][0x0B], '=');
  EXPECT_EQ(gKeyTables[2][0x1B], '~');
  EXPECT_EQ(gKeyTables[3][0x56], '|');
  EXPECT_EQ(gKeyTables[1][0x29], 0xB0);
  EXPECT_EQ(gKeyTables[3][0x1E], 'A');
  for (u32 scan : {0x00u, 0x45u, 0x46u, 0x54u, 0x55u, 0x59u, 0x7Fu})
    for (int t = 0; t < 4; t++)
      EXPECT_EQ(gKeyTables[t][scan], 0) << scan;
  // The extended table starts at scan 0x80, so 0xB5 is entry 0x35. An entry of 0 marks a key
  // without a code.
  EXPECT_EQ(gExtKeyTable[0xB5 - 0x80], i32(KEY_KEYPAD | '/'));
  EXPECT_EQ(gExtKeyTable[0xDB - 0x80], 0);
}

// The press at 1000 sets the deadline 1300, which must be passed and not just reached. Each repeat
// moves the deadline on by 40 from the old deadline, not from the time of the call: at 1400 those
// of 1340 and 1380 are due, one per call, and 1420 is not.
TEST_F(Keys, RepeatAfter300ThenEvery40UntilRelease)
{
  sClockSetTime(1000);
  sDIFeedKey(0x1E, true);
  EXPECT_EQ(sGetKey(), 0x61u);
  sClockSetTime(1300);
  EXPECT_EQ(sGetKey(), 0u) << "not before the deadline has passed";
  sClockSetTime(1301);
  EXPECT_EQ(sGetKey(), 0x61u | KEY_REPEAT);
  EXPECT_EQ(sGetKey(), 0u);
  sClockSetTime(1400);   // late: the missed repeats one per call
  EXPECT_EQ(sGetKey(), 0x61u | KEY_REPEAT);
  EXPECT_EQ(sGetKey(), 0x61u | KEY_REPEAT);
  EXPECT_EQ(sGetKey(), 0u);
  sDIFeedKey(0x1E, false);
  EXPECT_EQ(sGetKey(), 0x61u | KEY_RELEASE);
  sClockSetTime(5000);
  EXPECT_EQ(sGetKey(), 0u);
}

TEST_F(Keys, ARepeatCarriesThePressModifiers)
{
  sDIFeedKey(0x2A, true);
  sDIFeedKey(0x1E, true);
  EXPECT_EQ(Drain().size(), 2u);
  // Just past the first delay of 300 ms. The repeat belongs to the last key pressed, the a, and
  // not to the shift that is still held.
  sClockSetTime(301);
  EXPECT_EQ(sGetKey(), 0x41u | KEYMOD_LSHIFT | KEY_REPEAT);
}

TEST_F(Keys, OverflowKeeps16AndClearsTheModifiers)
{
  sDIFeedKey(0x2A, true);
  EXPECT_EQ(sGetKey(), 0x10012u | KEYMOD_LSHIFT);
  // Twenty events for a queue of 16. The first 16 survive, eight pairs of press and release, so
  // the last code kept is a release.
  for (int i = 0; i < 10; i++) {
    sDIFeedKey(0x1E, true);
    sDIFeedKey(0x1E, false);
  }
  std::vector<u32> codes = Drain();
  ASSERT_EQ(codes.size(), 16u);
  EXPECT_EQ(codes[0], 0x61u) << "shift forgotten";
  EXPECT_EQ(codes[15], 0x61u | KEY_RELEASE);
}

// A key pressed while the keyboard is lost is gone for good. The first read after the focus
// returns only acquires the device again and gives 0, and keys fed after that arrive as usual.
TEST_F(Keys, LostKeyboardIsAcquiredAgain)
{
  sDIFeedFocus(false);
  sDIFeedKey(0x1E, true);
  EXPECT_EQ(sGetKey(), 0u);
  sDIFeedFocus(true);
  EXPECT_EQ(sGetKey(), 0u);
  sDIFeedKey(0x1E, true);
  EXPECT_EQ(sGetKey(), 0x61u);
}

TEST_F(ShellFixture, NoKeyboardNoKeys)
{
  EXPECT_EQ(sGetKey(), 0u);
}

// The cursor follows the difference between two samples, so the first one at 50 moves nothing and
// the next motion by 30 gives 30. Buttons are bits: 0 and 2 held give 1 + 4 = 5. The position is
// clamped to 0..639 and 0..479.
TEST_F(ShellFixture, MouseFullScreenCursorMovesAndStopsAtTheEdges)
{
  StartUp("");
  sMouseState m;
  sDIFeedMouseMotion(50, 50, 0);
  sGetMouse(false, &m);
  EXPECT_EQ(m.valid, 1);
  EXPECT_EQ(m.buttonCount, 3);
  EXPECT_EQ(m.axisCount, 3);
  EXPECT_EQ(m.x, 50);
  EXPECT_EQ(m.cursorX, 0) << "the first sample only sets the reference";
  sDIFeedMouseMotion(30, 20, 120);
  sDIFeedMouseButton(0, true);
  sDIFeedMouseButton(2, true);
  sGetMouse(false, &m);
  EXPECT_EQ(m.cursorX, 30);
  EXPECT_EQ(m.cursorY, 20);
  EXPECT_EQ(m.z, 120);
  EXPECT_EQ(m.buttons, 5u);
  sDIFeedMouseMotion(-1000, 5000, 0);
  sGetMouse(false, &m);
  EXPECT_EQ(m.cursorX, 0);
  EXPECT_EQ(m.cursorY, 479);
  sDIFeedMouseMotion(9000, 0, 0);
  sGetMouse(false, &m);
  EXPECT_EQ(m.cursorX, 639);
  // Lost: a zero record, then the next good read does not move the cursor.
  sDIFeedFocus(false);
  sGetMouse(false, &m);
  EXPECT_EQ(m.valid, 0);
  sDIFeedFocus(true);
  sGetMouse(false, &m);   // acquires again
  // This motion only becomes part of the new reference after the loss, so the cursor keeps its
  // place instead of jumping.
  sDIFeedMouseMotion(-100, -100, 0);
  sGetMouse(false, &m);
  EXPECT_EQ(m.valid, 1);
  EXPECT_EQ(m.cursorX, 639);
  EXPECT_EQ(m.cursorY, 479);
  // Passing true resets: the record is zero and the cursor goes back to 0.
  sGetMouse(true, &m);
  EXPECT_EQ(m.valid, 0);
  EXPECT_EQ(m.cursorX, 0);
}

// The limits come from the mode that was set, not from a fixed 640 x 480.
TEST_F(ShellFixture, MouseFullScreenCursorStopsAtTheRenderSizeOfTheMode)
{
  StartUp("-f 800 600 16");
  sMouseState m;
  sDIFeedMouseMotion(0, 0, 0);
  sGetMouse(false, &m);
  sDIFeedMouseMotion(5000, 5000, 0);
  sGetMouse(false, &m);
  EXPECT_EQ(m.cursorX, 799);
  EXPECT_EQ(m.cursorY, 599);
}

// In a window the position comes from the mouse-move message, once sLoopTurn has dispatched it. It
// is not clamped: 700 lies beyond the 640-wide area, and -3 has to keep its sign through the
// message parameter.
TEST_F(ShellFixture, MouseWindowedReportsThePointerInTheClientArea)
{
  StartUp("-w");
  sWinPostMessage(gMainWindow, WIN_WM_MOUSEMOVE, 0, sWinMakeLParam(700, -3));
  sLoopTurn();
  sMouseState m;
  sGetMouse(false, &m);
  EXPECT_EQ(m.cursorX, 700);
  EXPECT_EQ(m.cursorY, -3);
}

TEST_F(ShellFixture, NoMouseGivesAZeroRecord)
{
  sMouseState m;
  // A value that must be overwritten, so the check proves that the record is written even without
  // a mouse.
  m.valid = 7;
  sGetMouse(false, &m);
  EXPECT_EQ(m.valid, 0);
}

TEST_F(ShellFixture, TimeFollowsTheClock)
{
  sClockSetTime(123456);
  EXPECT_EQ(sGetTime(), 123456u);
}
