// The music library: binding by ordinal, its clock on the stepped, real and
// device clocks, seeking by order and row, the WAV output and volume, the
// song's end and a missing song.
#include "platform/music/vok.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/system/clock.h"
#include "platform/system/shell.h"
#include "tests/platform/filelimit.h"
#include "tools/xmwrite.h"

namespace {

using testing::HasSubstr;

// Resolves the link /proc/self/exe to the running test program, so the result does not depend on
// the current folder. canonical() throws if the link cannot be resolved.
std::string ProgramFolder()
{
  return std::filesystem::canonical("/proc/self/exe").parent_path().string();
}

// The library the build puts beside the programs, one folder up from the tests.
std::string LibraryPath()
{
  // The folder and the file name join as adjacent string literals, so VOK_LIBRARY_FILE has to
  // expand to a literal.
  return std::filesystem::path(ProgramFolder()).parent_path().string() + "/bin/" VOK_LIBRARY_FILE;
}

// The song time in whole milliseconds, as the show reads it.
int32_t Ms(int32_t ticks)
{
  // A tick is 1/65536 s and the factor is exactly 1000/65536. The fraction is cut off, so 125830
  // ticks (1920.01 ms) give 1920, while one tick less would give 1919.
  return int32_t(std::trunc(double(ticks) * 0.0152587890625));
}

// The clock value of a time in seconds (rounded up to the next tick).
int32_t Ticks(double seconds)
{
  // Taking off 1e-6 first keeps a rounding error just above a whole tick from adding one more.
  // 1.92 s is 125829.12 ticks and gives 125830, which Ms() turns back into 1920.
  return int32_t(std::ceil(seconds * 65536 - 1e-6));
}

int32_t Packed(int order, int row)
{
  // The order sits above bit 16 and the row in bits 8 to 15, with the low byte zero: order 1, row
  // 16 is 0x11000.
  return order << 16 | row << 8;
}

// What ReadWav() found in a file. The header's sizes and the samples are kept apart, so that a
// test can hold one against the other.
struct sWavFile {
  bool valid = false;
  uint16_t format = 0, channels = 0, bits = 0;
  uint32_t rate = 0, riffSize = 0, dataSize = 0;
  std::vector<int16_t> samples;       // interleaved left, right

  // The loudest sample of either channel in the frames from firstFrame up to, but not including,
  // endFrame.
  int Peak(size_t firstFrame, size_t endFrame) const
  {
    int peak = 0;
    // A frame is two samples, hence the doubling. A range beyond the sound is cut short and may
    // give 0, so a test for silence needs a check of the sample count as well.
    for (size_t i = firstFrame * 2; i < endFrame * 2 && i < samples.size(); i++)
      peak = std::max(peak, std::abs(int(samples[i])));
    // The peak is an int because the magnitude of -32768 does not fit in 16 bits.
    return peak;
  }
};

// Reads a little-endian number. The caller makes sure that four bytes exist at the offset;
// ReadWav() does so with its 44-byte check.
uint32_t Get32(const std::vector<uint8_t>& b, size_t at)
{
  // The top byte is widened to unsigned before the shift, since a byte of 128 or more shifted by
  // 24 would not fit in an int.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

// Takes only the plain layout: a 44-byte header with the format block first and "data" at byte 36.
// Anything else comes back with valid still false and no samples.
sWavFile ReadWav(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  sWavFile w;
  // The length is tested first, so the comparisons after it cannot read beyond a short file.
  if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVEfmt ", 8) ||
      std::memcmp(b.data() + 36, "data", 4))
    return w;
  w.riffSize = Get32(b, 4);
  w.format = uint16_t(b[20] | b[21] << 8);
  w.channels = uint16_t(b[22] | b[23] << 8);
  w.rate = Get32(b, 24);
  w.bits = uint16_t(b[34] | b[35] << 8);
  w.dataSize = Get32(b, 40);
  // Samples come from the bytes really present after the header, not from the size it claims, so a
  // false header shows up as a mismatch in the tests.
  for (size_t i = 44; i + 1 < b.size(); i += 2)
    w.samples.push_back(int16_t(b[i] | b[i + 1] << 8));
  // An odd byte at the end makes the file invalid. Whether dataSize agrees is left to each test.
  w.valid = w.samples.size() * 2 == b.size() - 44;
  return w;
}

// The real library, bound afresh for every test, playing the test song in a
// folder of its own, on a stepped clock of 10 ms unless a test says otherwise.
class MusicTest : public testing::Test {
protected:
  // The song must be written and the library bound before a test body runs; a failed ASSERT here
  // makes gtest skip the body.
  void SetUp() override
  {
    char folder[] = "/tmp/music_test_XXXXXX";
    // mkdtemp() replaces the X's in place, so the pattern has to be a writable array.
    ASSERT_NE(mkdtemp(folder), nullptr);
    dir = folder;
    song = dir + "/song.xm";
    wav = dir + "/out.wav";
    ASSERT_TRUE(sXmWriteFile(song.c_str(), sXmTestModule()));
    ASSERT_EQ(sVokBindFile(LibraryPath().c_str()), 0) << sVokBindError();
    sWinTestReset();   // no sound lost yet
    setenv("PLATFORM_AUDIO", "none", 1);
    sClockSetStepped(10);
    sClockSetTime(0);
  }

  // Puts back the process-wide settings that a test may have changed, since the environment and
  // the clock outlive the fixture.
  void TearDown() override
  {
    // Comes before the folder is removed, so that a sound file still being written is finished
    // first. Many tests have already called vokExit by then, so a second call has to be harmless.
    gVok.vokExit();
    setenv("PLATFORM_AUDIO", "none", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    sClockSetStepped(0);
    std::filesystem::remove_all(dir);
  }

  // vokInit with PLATFORM_AUDIO = audio, the song loaded and playing.
  void Start(const char* audio)
  {
    // The variable must be set before vokInit, which picks the output by it. The ASSERT below
    // leaves only this helper on failure, not the test that called it.
    setenv("PLATFORM_AUDIO", audio, 1);
    gVok.vokSetClient(this);
    ASSERT_EQ(gVok.vokInit(nullptr, this), 0);
    gVok.vokLoadSong(song.c_str(), 2);
    gVok.vokPlay();
  }

  // The sound goes to out.wav in the test's own folder; starting again in the same test writes the
  // same path anew.
  void StartWav()
  {
    Start(("wav:" + wav).c_str());
  }

  // Presents frames: the stepped clock moves on and the show polls the time.
  void Step(int frames)
  {
    // The time is polled once for each step, as a show would do for each frame. With the fixture's
    // 10 ms clock, Step(50) is half a second.
    for (int i = 0; i < frames; i++) {
      sClockStep();
      gVok.vokGetTime();
    }
  }

  std::string dir, song, wav;
};

// --- Binding -----------------------------------------------------------------

int32_t gFakeTime;
// Set by FakeAttach() during binding; it is how a test gets at the services the program lends to a
// library.
const sVokHost* gFakeHost;

// Fills the slots that no test calls; the binding test only compares its address.
void FakeVoid() {}
// The one fake operation that is really called, so its signature matches that of vokGetTime.
int32_t FakeGetTime() { return gFakeTime; }
void FakeAttach(const sVokHost* host) { gFakeHost = host; }

// A complete table that binds, for a test to break in one place. The library member points into
// this object's own entries, so a copy would still refer to the entries of the original.
struct sFakeLibrary {
  sVokEntry entries[VOK_ORD_COUNT] = {};
  sVokLibrary library = {VOK_ORD_COUNT, entries, FakeAttach};

  sFakeLibrary()
  {
    // The position in this list is the ordinal. The null names at 0, 4, 6, 10, 11, 14 and 17 are
    // gaps, which also get no procedure, and binding has to accept them.
    const char* names[VOK_ORD_COUNT] = {nullptr, "vokSetClient", "vokExit", "vokInit", nullptr, "vokLoadSong",
                                        nullptr, "vokStop", "vokPlay", "vokFreeSong", nullptr, nullptr,
                                        "vokGetTime", "vokSetPosition", nullptr, "vokPositionToTime",
                                        "vokTimeToPosition", nullptr, "vokSetVar"};
    for (uint32_t i = 0; i < VOK_ORD_COUNT; i++)
      entries[i] = {i, names[i], names[i] ? FakeVoid : nullptr};
    // Replaces the placeholder, because calling FakeVoid through a pointer that returns a value
    // would be undefined.
    entries[VOK_ORD_GET_TIME].proc = reinterpret_cast<sVokProc>(FakeGetTime);
  }
};

// Covers both directions of a binding: the program calls into the library through gVok, and the
// library reaches the program through the host it was given.
TEST(MusicBind, FakeTableIsBoundByOrdinalAndLentTheProgramsClock)
{
  sFakeLibrary fake;
  ASSERT_EQ(sVokBindTable(&fake.library), 0) << sVokBindError();
  EXPECT_STREQ(sVokBindError(), "");
  gFakeTime = 0x12345;
  EXPECT_EQ(gVok.vokGetTime(), 0x12345);
  EXPECT_EQ(reinterpret_cast<void*>(gVok.vokPlay), reinterpret_cast<void*>(FakeVoid));
  ASSERT_NE(gFakeHost, nullptr);
  sClockSetStepped(10);
  sClockSetTime(4321);
  EXPECT_EQ(gFakeHost->milliseconds(), 4321u);
  EXPECT_TRUE(gFakeHost->isStepped());
  sClockSetStepped(0);
  // Lost sound is the program's to know: it says why, at once and in its
  // exit report, and ends with another exit code.
  sWinTestReset();
  // The capture shows that the message is printed at once; the report checked further down repeats
  // it and adds the exit code.
  testing::internal::CaptureStderr();
  gFakeHost->soundLost("music: could not write \"a.wav\": No space left on device\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "music: could not write \"a.wav\": No space left on device\n");
  EXPECT_TRUE(sWinLostSound());
  EXPECT_EQ(sWinLostFrames(), 0u);
  EXPECT_EQ(sWinCaptureLossReport(), "music: could not write \"a.wav\": No space left on device\n"
                                     "platform: sound was lost from the sound file; exit code 3\n");
  // The lost sound is state of the whole process and would otherwise carry over to later tests.
  sWinTestReset();
}

// Each case spoils one thing in a fresh fake, so the message can be tied to that change.
TEST(MusicBind, BrokenTablesAreRefusedAndLeaveTheBindingAsItWas)
{
  struct Case {
    const char* what;
    void (*breakIt)(sFakeLibrary&);
    const char* error;
  };
  // A null procedure and a table of 12 entries, which ends at ordinal 11, give the same message.
  // The swapped and renumbered cases show that an entry's own ordinal is checked, even when its
  // name is right.
  const Case cases[] = {
    {"missing entry", [](sFakeLibrary& f) { f.entries[VOK_ORD_GET_TIME].proc = nullptr; },
     "music library: ordinal 12 (vokGetTime) is missing"},
    {"short table", [](sFakeLibrary& f) { f.library.count = 12; },
     "music library: ordinal 12 (vokGetTime) is missing"},
    {"operations swapped", [](sFakeLibrary& f) { std::swap(f.entries[12], f.entries[13]); },
     "music library: ordinal 12 holds vokSetPosition (ordinal 13), not vokGetTime"},
    {"entry names another ordinal", [](sFakeLibrary& f) { f.entries[VOK_ORD_SET_VAR].ordinal = 17; },
     "music library: ordinal 18 holds vokSetVar (ordinal 17), not vokSetVar"},
    {"unnamed entry", [](sFakeLibrary& f) { f.entries[VOK_ORD_INIT].name = nullptr; },
     "music library: ordinal 3 holds an unnamed entry (ordinal 3), not vokInit"},
    {"no host services", [](sFakeLibrary& f) { f.library.attach = nullptr; },
     "music library: the ordinal table takes no host services"},
  };
  sFakeLibrary good;
  ASSERT_EQ(sVokBindTable(&good.library), 0);
  // A copy of a working binding. Comparing against it after each refusal shows that no slot was
  // changed before the error was found.
  const sVokFunctions before = gVok;
  for (const Case& c : cases) {
    sFakeLibrary fake;
    c.breakIt(fake);
    EXPECT_EQ(sVokBindTable(&fake.library), -1) << c.what;
    EXPECT_STREQ(sVokBindError(), c.error) << c.what;
    EXPECT_EQ(std::memcmp(&gVok, &before, sizeof gVok), 0) << c.what;
  }
  EXPECT_EQ(sVokBindTable(nullptr), -1);
  EXPECT_STREQ(sVokBindError(), "music library: no ordinal table");
}

// Separates a file that does not load from one that loads but has no table: libm is a real library
// without vokOrdinalTable.
TEST(MusicBind, LibraryFilesThatCannotBeBoundAreRefused)
{
  EXPECT_EQ(sVokBindFile("/nonexistent/tulbrine.so"), -1);
  // Only the beginning is compared, because the loader's own reason follows and differs between
  // systems.
  EXPECT_THAT(sVokBindError(), HasSubstr("music library \"/nonexistent/tulbrine.so\" could not be loaded: "));
  EXPECT_EQ(sVokBindFile("libm.so.6"), -1);
  EXPECT_STREQ(sVokBindError(), "music library \"libm.so.6\" has no vokOrdinalTable");
  // The tests' own folder holds no library: the program looks only beside itself.
  EXPECT_EQ(sVokBind(), -1);
  EXPECT_THAT(sVokBindError(), HasSubstr("\"" + ProgramFolder() + "/tulbrine.so\" could not be loaded"));
}

TEST(MusicBind, TheLibraryExportsEveryOperation)
{
  ASSERT_EQ(sVokBindFile(LibraryPath().c_str()), 0) << sVokBindError();
  // Treats gVok as an array of pointers, which holds only while the struct has nothing but
  // function pointers in it. The index in a failure message is the place in the struct, not the
  // ordinal.
  void* const* slots = reinterpret_cast<void* const*>(&gVok);
  for (size_t i = 0; i < sizeof gVok / sizeof(void*); i++)
    EXPECT_NE(slots[i], nullptr) << "operation " << i;
}

// --- The clock -----------------------------------------------------------------

TEST_F(MusicTest, SteppedClockIsFollowedExactly)
{
  // The steps include ones that are not a whole number of ticks, and two cases start the program's
  // clock above 0, to show that song time counts from vokPlay.
  struct Case {
    uint32_t step;
    int frames;
    uint32_t startMs;                 // the program's clock when the song starts
  };
  const Case cases[] = {{1, 1000, 0}, {10, 345, 0}, {16, 100, 0}, {33, 77, 5000}, {17, 59, 123}};
  for (const Case& c : cases) {
    sClockSetStepped(c.step);
    sClockSetTime(c.startMs);
    Start("none");
    EXPECT_EQ(gVok.vokGetTime(), 0);
    for (int i = 1; i <= c.frames; i++) {
      sClockStep();
      // Checked on each frame, so that a rounding error cannot build up unseen: 77 steps of 33 ms
      // must end on exactly 2541. One millisecond is 65.536 ticks, so a time rounded down to 65
      // would read as 0.
      ASSERT_EQ(Ms(gVok.vokGetTime()), int32_t(c.step) * i) << "step " << c.step << ", frame " << i;
    }
    // The next case starts the library again, so this one has to end it.
    gVok.vokExit();
  }
}

// Starts by hand, because Start() would play at once and leave no time before vokPlay to look at.
TEST_F(MusicTest, ClockStandsStillBeforePlayAndWhileStopped)
{
  setenv("PLATFORM_AUDIO", "none", 1);
  ASSERT_EQ(gVok.vokInit(nullptr, this), 0);
  gVok.vokLoadSong(song.c_str(), 2);
  Step(10);
  EXPECT_EQ(gVok.vokGetTime(), 0);
  gVok.vokPlay();
  Step(30);
  gVok.vokStop();
  Step(50);
  // 30 frames played make 300 ms; the 50 stopped frames add nothing, and playing again resumes
  // from there instead of catching up.
  EXPECT_EQ(Ms(gVok.vokGetTime()), 300);
  gVok.vokPlay();
  Step(20);
  EXPECT_EQ(Ms(gVok.vokGetTime()), 500);
}

TEST_F(MusicTest, RealClockIsFollowedWithoutADevice)
{
  sClockSetStepped(0);
  // This reading and the one after Start() enclose the unknown moment at which the song began. The
  // later one gives the least time that can have passed, the earlier one the most.
  uint32_t starting = sClockMilliseconds();
  Start("none");
  uint32_t played = sClockMilliseconds();
  int32_t last = 0;
  for (int i = 0; i < 5; i++) {
    usleep(3000);
    uint32_t before = sClockMilliseconds();
    int32_t t = gVok.vokGetTime();
    uint32_t after = sClockMilliseconds();
    EXPECT_GE(t, last);
    // The extra millisecond here and below allows for readings cut to whole milliseconds.
    EXPECT_GE(Ms(t) + 1, int32_t(before - played)) << i;
    EXPECT_LE(Ms(t), int32_t(after - starting) + 1) << i;
    last = t;
  }
}

TEST_F(MusicTest, InitSucceedsWithoutAnAudioDeviceAndSaysWhy)
{
  // A row is one audio setting with the message and the loss it must lead to. In each of them
  // vokInit still succeeds and the clock runs.
  struct Case {
    std::string audio;
    const char* driver;
    bool stepped;
    std::string log;
    bool lost;          // a sound file was asked for and none is written
  };
  const std::string tooLong = "wav:" + std::string(5000, 'n');
  // A path below the song, which is a regular file, so that opening it fails with "Not a
  // directory".
  const std::string inFile = song + "/out.wav";
  const Case cases[] = {
    {"none", "dummy", true, "music: PLATFORM_AUDIO=none, playing in silence\n", false},
    {"sdl", "dummy", true, "music: the clock is stepped, so no audio device", false},
    {"sdl", "no-such-driver", false, "music: no audio device (", false},
    {"loud", "dummy", true, "music: PLATFORM_AUDIO=loud is not sdl, none or wav:PATH; playing in silence\n", false},
    {"wav:/nonexistent/out.wav", "dummy", true,
     "music: could not write \"/nonexistent/out.wav\": No such file or directory; playing in silence\n", true},
    {"wav:" + inFile, "dummy", true, "music: could not write \"" + inFile + "\": Not a directory; playing in silence\n",
     true},
    {"wav:/dev/full", "dummy", true,
     "music: could not write \"/dev/full\": No space left on device; playing in silence\n", true},
    {tooLong, "dummy", true, "music: the WAV path is too long (5000 characters); playing in silence\n", true},
  };
  for (const Case& c : cases) {
    setenv("SDL_AUDIODRIVER", c.driver, 1);
    sClockSetStepped(c.stepped ? 10 : 0);
    // Clears the loss left by the case before, so that lost is judged for this case alone.
    sWinTestReset();
    testing::internal::CaptureStderr();
    Start(c.audio.c_str());
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_THAT(log, HasSubstr(c.log)) << c.audio;
    EXPECT_EQ(sWinLostSound(), c.lost) << c.audio;
    uint32_t played = sClockMilliseconds();
    if (c.stepped)
      Step(25);
    else
      usleep(20000);
    // Measured from after the start and before the song time is read, so the song can only be
    // ahead of it, apart from the millisecond lost to rounding.
    uint32_t elapsed = sClockMilliseconds() - played;
    EXPECT_GE(Ms(gVok.vokGetTime()) + 1, int32_t(elapsed)) << c.audio;
    gVok.vokExit();
  }
  EXPECT_TRUE(std::filesystem::exists("/dev/full")) << "a device is not removed";
  // The song served as a folder in one of the paths; the failed attempt must leave it in place
  // too.
  EXPECT_TRUE(std::filesystem::is_regular_file(song));
}

TEST_F(MusicTest, DeviceClockNeverRunsBackward)
{
  sClockSetStepped(0);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  testing::internal::CaptureStderr();
  Start("sdl");
  std::string log = testing::internal::GetCapturedStderr();
  // Makes sure that a device was really opened. Without this the silent clock could pass the rest
  // of the test.
  ASSERT_THAT(log, HasSubstr("music: playing through the dummy audio driver"));
  int32_t last = gVok.vokGetTime();
  // 6554 ticks are 100 ms rounded up. The count of tries ends the loop if the device clock stands
  // still, and the check after it then fails.
  for (int i = 0; i < 1000 && last < 6554; i++) {
    usleep(1000);
    int32_t t = gVok.vokGetTime();
    ASSERT_GE(t, last) << i;
    last = t;
  }
  EXPECT_GE(last, 6554) << "the device clock should pass 100 ms";
  gVok.vokSetPosition(1, 0);
  // At least, not equal, because the device clock may have moved on between the seek and this
  // reading.
  EXPECT_GE(gVok.vokGetTime(), gVok.vokPositionToTime(1, 0, 0));
  gVok.vokStop();
  int32_t held = gVok.vokGetTime();
  usleep(5000);
  EXPECT_EQ(gVok.vokGetTime(), held);
}

// --- Positions -----------------------------------------------------------------

TEST_F(MusicTest, PatternLengthIsTheTimeOfOrderOne)
{
  Start("none");
  sXmModule m = sXmTestModule();
  EXPECT_EQ(gVok.vokPositionToTime(1, 0, 0), Ticks(m.patterns[0].rows * sXmRowSeconds(m)));
  // The fixed value guards against an error shared by the song writer and the library: 64 rows of
  // 30 ms are 1.92 s, or 125829.12 ticks, rounded up.
  EXPECT_EQ(gVok.vokPositionToTime(1, 0, 0), 125830);
}

TEST_F(MusicTest, PositionsOutsideTheSongAreClamped)
{
  Start("none");
  struct Case {
    int order, row;
    double seconds;
  };
  // Order 0 has 64 rows and order 1 has 32. A row past the end of its pattern counts as the end,
  // so (0, 100) is 1.92 s; orders past the song give its end, 2.88 s. A negative order or row
  // gives 0, even for (1, -3), not the start of that order.
  const Case cases[] = {
    {0, 0, 0}, {0, 63, 1.89}, {0, 64, 1.92}, {0, 100, 1.92}, {1, 31, 2.85},
    {1, 32, 2.88}, {2, 0, 2.88}, {200, 5, 2.88}, {-1, 10, 0}, {1, -3, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(gVok.vokPositionToTime(c.order, c.row, 0), Ticks(c.seconds)) << c.order << ", " << c.row;
}

TEST_F(MusicTest, SeekReportsThatPositionsTime)
{
  struct Case {
    int order, row;
    int32_t ms;
  };
  const Case cases[] = {{0, 0, 0}, {0, 10, 300}, {1, 0, 1920}, {1, 16, 2400}, {0, 63, 1890}};
  Start("none");
  // Puts the song at 700 ms first, so that the seeks go backward as well as forward.
  Step(70);
  for (const Case& c : cases) {
    gVok.vokSetPosition(c.order, c.row);
    int32_t t = gVok.vokGetTime();
    EXPECT_EQ(t, gVok.vokPositionToTime(c.order, c.row, 0)) << c.order << ", " << c.row;
    EXPECT_EQ(Ms(t), c.ms);
    // The reported time must lead back to the very row sought; a time rounded down would fall into
    // the row before.
    EXPECT_EQ(gVok.vokTimeToPosition(t), Packed(c.order, c.row));
    Step(10);
    EXPECT_EQ(Ms(gVok.vokGetTime()), c.ms + 100);
  }
  gVok.vokStop();
  gVok.vokSetPosition(1, 4);
  Step(10);
  // Seeking while stopped moves the time but does not start it: row 4 of order 1 is row 68 of the
  // song, at 2040 ms, and the ten frames add nothing.
  EXPECT_EQ(Ms(gVok.vokGetTime()), 2040);
}

TEST_F(MusicTest, TimeToPositionFindsTheRowPlayingThen)
{
  Start("none");
  sXmModule m = sXmTestModule();
  for (int order = 0; order < 2; order++) {
    int rows = m.patterns[m.orders[order]].rows;
    for (int row = 0; row < rows; row++) {
      int32_t start = gVok.vokPositionToTime(order, row, 0);
      // The last row of an order ends where the next order begins; for order 1 that is the end of
      // the song.
      int32_t next = row + 1 < rows ? gVok.vokPositionToTime(order, row + 1, 0) : gVok.vokPositionToTime(order + 1, 0, 0);
      ASSERT_EQ(gVok.vokTimeToPosition(start), Packed(order, row)) << order << ", " << row;
      ASSERT_EQ(gVok.vokTimeToPosition((start + next) / 2), Packed(order, row)) << order << ", " << row;
      // Together with the start and the middle this pins a row as beginning on its first tick and
      // ending just before the next row's.
      ASSERT_EQ(gVok.vokTimeToPosition(next - 1), Packed(order, row)) << order << ", " << row;
    }
  }
  // The show's seek in whole milliseconds lands in the row that holds them.
  for (int32_t ms = 15; ms < 2880; ms += 30) {
    // The times lie in the middle of the 30 ms rows, so the small excess in the factor and the cut
    // to whole ticks cannot reach a neighbour. 1935 ms is row 64, which is row 0 of order 1.
    int32_t p = gVok.vokTimeToPosition(int32_t(ms * 65.53600311279297));
    int row = ms / 30;
    ASSERT_EQ(p, row < 64 ? Packed(0, row) : Packed(1, row - 64)) << ms;
  }
  EXPECT_EQ(gVok.vokTimeToPosition(0), 0);
  EXPECT_EQ(gVok.vokTimeToPosition(-5000), 0);
  // The end and anything later give order 2, row 0, one past the last order, and a negative time
  // gives the beginning.
  EXPECT_EQ(gVok.vokTimeToPosition(Ticks(2.88)), Packed(2, 0));
  EXPECT_EQ(gVok.vokTimeToPosition(Ticks(100)), Packed(2, 0));
}

// --- Sound ------------------------------------------------------------------

TEST_F(MusicTest, VolumeZeroIsSilentAndHundredAudible)
{
  StartWav();
  gVok.vokSetVar("__vokcvol", 0);
  Step(50);
  gVok.vokSetVar("__vokcvol", 100);
  // An unknown variable set to 0 must not touch the volume, or the second half would be silent.
  gVok.vokSetVar("__other", 0);
  Step(50);
  gVok.vokExit();
  sWavFile w = ReadWav(wav);
  ASSERT_TRUE(w.valid);
  EXPECT_EQ(w.format, 1);
  EXPECT_EQ(w.channels, 2);
  EXPECT_EQ(w.rate, 44100u);
  EXPECT_EQ(w.bits, 16);
  ASSERT_EQ(w.samples.size(), 44100u * 2);
  EXPECT_EQ(w.dataSize, 44100u * 4);
  // The RIFF size leaves out the first 8 bytes of the file: 36 more header bytes, then the sound
  // at 4 bytes a frame.
  EXPECT_EQ(w.riffSize, 36 + 44100u * 4);
  // 50 steps of 10 ms are 22050 frames. The change of volume has to take effect at exactly that
  // frame.
  EXPECT_EQ(w.Peak(0, 22050), 0);
  EXPECT_GT(w.Peak(22050, 44100), 1000);
}

TEST_F(MusicTest, SteppedRunsWriteTheSameSoundEveryTime)
{
  std::vector<int16_t> first;
  for (int run = 0; run < 2; run++) {
    // The second run has to begin at the same clock time as the first.
    sClockSetTime(0);
    StartWav();
    Step(40);
    gVok.vokSetPosition(1, 8);
    Step(40);
    gVok.vokExit();
    sWavFile w = ReadWav(wav);
    ASSERT_TRUE(w.valid);
    // 800 ms at 44.1 frames each, times two channels. The seek does not alter the length, as the
    // file follows the time played and not the song's position.
    ASSERT_EQ(w.samples.size(), 800u * 441 / 10 * 2);
    if (run == 0)
      first = w.samples;
    else
      EXPECT_TRUE(w.samples == first);
  }
  // Two silent runs would also be equal, so the sound has to be audible.
  EXPECT_GT(*std::max_element(first.begin(), first.end()), 1000);
}

TEST_F(MusicTest, AfterTheEndSilenceAndTheClockCountsOn)
{
  StartWav();
  for (int i = 1; i <= 400; i++) {
    sClockStep();
    ASSERT_EQ(Ms(gVok.vokGetTime()), 10 * i);
  }
  EXPECT_EQ(gVok.vokTimeToPosition(gVok.vokGetTime()), Packed(2, 0));
  // Back into the song, it plays again.
  gVok.vokSetPosition(1, 0);
  Step(20);
  EXPECT_EQ(Ms(gVok.vokGetTime()), 1920 + 200);
  gVok.vokExit();
  sWavFile w = ReadWav(wav);
  ASSERT_TRUE(w.valid);
  // 2.88 s at 44100 frames a second. The 400 steps reach frame 176400, so the silence between the
  // two is the time after the song's end.
  const size_t end = 127008;          // 2.88 s
  ASSERT_EQ(w.samples.size(), (176400u + 8820) * 2);
  EXPECT_GT(w.Peak(end - 44100, end), 1000);
  EXPECT_EQ(w.Peak(end, 176400), 0);
  EXPECT_GT(w.Peak(176400, 176400 + 8820), 1000);
}

TEST_F(MusicTest, WavIsCompletedWhenTheProgramEndsWithoutExit)
{
  // The block runs in a child process that leaves through std::exit without TearDown(), so the
  // file must be completed by what runs at a normal exit. The parent then reads it in the shared
  // folder.
  EXPECT_EXIT(
      {
        StartWav();
        Step(10);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  sWavFile w = ReadWav(wav);
  ASSERT_TRUE(w.valid);
  EXPECT_EQ(w.samples.size(), 4410u * 2);
  EXPECT_EQ(w.dataSize, 4410u * 4);
}

// While it is written, the header always says what the file holds: a
// program killed before it closed the file leaves one that plays whole.
TEST_F(MusicTest, TheHeaderIsTrueWhileTheFileIsWritten)
{
  StartWav();
  Step(100);
  sWavFile open = ReadWav(wav);
  ASSERT_TRUE(open.valid);
  // One second is 176400 bytes: two buffers of 65536, and 45328 bytes that reach the file only at
  // vokExit.
  EXPECT_EQ(open.dataSize, 2u * 65536) << "the sound of 1 s in two buffers, the rest still buffered";
  EXPECT_EQ(open.samples.size() * 2, size_t(open.dataSize));
  EXPECT_EQ(open.riffSize, 36 + open.dataSize);
  gVok.vokExit();
  sWavFile closed = ReadWav(wav);
  EXPECT_EQ(closed.dataSize, 44100u * 4);
  // Closing may only add to the sound; what was already written stays as it was.
  EXPECT_TRUE(std::equal(open.samples.begin(), open.samples.end(), closed.samples.begin()));
  EXPECT_FALSE(sWinLostSound());
}

// A full disk part-way: the file keeps the whole frames that reached it and
// its header says so, so a player plays what it holds; the reason is said
// once, and the sound counts as lost.
TEST_F(MusicTest, ACutSoundFileKeepsItsWholeFramesAndATrueHeader)
{
  StartWav();
  Step(100);
  gVok.vokExit();
  // An uncut run of the same steps, made before the limit is set, to compare the cut one with.
  const sWavFile whole = ReadWav(wav);
  ASSERT_EQ(whole.samples.size(), 44100u * 2);
  sWinTestReset();
  sClockSetTime(0);
  // Room for the header and 100,002 bytes of sound: the second buffer is cut
  // inside a frame.
  sFileSizeLimit limit(44 + 100002);
  StartWav();
  Step(100);
  gVok.vokExit();
  // Called before the file is read and the checks are made, so that failures print to the real
  // stderr and no longer into the pipe.
  std::string said = limit.End();
  EXPECT_EQ(said, "music: writing the sound to \"" + wav + "\"\nmusic: could not write \"" + wav +
                      "\": File too large; it holds the first 0.57 s of the sound\n");
  EXPECT_TRUE(sWinLostSound());
  sWavFile cut = ReadWav(wav);
  ASSERT_TRUE(cut.valid);
  // 100002 bytes are 25000 frames and half of another. The half frame is taken off again, which
  // leaves 100000 bytes, or 0.57 s.
  EXPECT_EQ(std::filesystem::file_size(wav), 44u + 100000);
  EXPECT_EQ(cut.dataSize, 100000u);
  EXPECT_EQ(cut.riffSize, 36 + 100000u);
  ASSERT_EQ(cut.samples.size(), 50000u);
  EXPECT_TRUE(std::equal(cut.samples.begin(), cut.samples.end(), whole.samples.begin()));
}

TEST(MusicSongWriter, ModulesThatCannotBeEncodedGiveNoBytes)
{
  struct Case {
    const char* what;
    void (*breakIt)(sXmModule&);
  };
  const Case cases[] = {
    {"order names a missing pattern", [](sXmModule& m) { m.orders.push_back(2); }},
    {"no orders", [](sXmModule& m) { m.orders.clear(); }},
    {"odd channel count", [](sXmModule& m) { m.channels = 3; }},
    {"more cells than the pattern holds", [](sXmModule& m) { m.patterns[1].At(32, 0, m.channels); }},
    {"loop past the sample's end", [](sXmModule& m) { m.instruments[0].samples[0].loopLength = 65; }},
    {"speed 0", [](sXmModule& m) { m.speed = 0; }},
  };
  // The untouched module can be encoded, so each refusal below comes from the one change its case
  // makes.
  EXPECT_FALSE(sXmWrite(sXmTestModule()).empty());
  for (const Case& c : cases) {
    sXmModule m = sXmTestModule();
    c.breakIt(m);
    EXPECT_TRUE(sXmWrite(m).empty()) << c.what;
    EXPECT_FALSE(sXmWriteFile("/tmp/never-written.xm", m)) << c.what;
  }
}

// --- A song that is not there ----------------------------------------------------

TEST_F(MusicTest, UnplayableSongIsLoggedAndTheClockStillRuns)
{
  // Three kinds of failure: this file has content that is no song, the next is created with no
  // bytes, and the missing one is never made.
  std::ofstream(dir + "/junk.xm") << "this is not a tracker module";
  std::ofstream(dir + "/empty.xm");
  struct Case {
    std::string file;
    std::string log;
  };
  const Case cases[] = {
    {dir + "/missing.xm", "music: could not open song \"" + dir + "/missing.xm\"\n"},
    {dir + "/junk.xm", "music: \"" + dir + "/junk.xm\" is not a song that can be played ("},
    {dir + "/empty.xm", "music: could not read song \"" + dir + "/empty.xm\" (empty, unreadable or over 64 MB)\n"},
  };
  for (const Case& c : cases) {
    setenv("PLATFORM_AUDIO", ("wav:" + wav).c_str(), 1);
    ASSERT_EQ(gVok.vokInit(nullptr, this), 0);
    testing::internal::CaptureStderr();
    gVok.vokLoadSong(c.file.c_str(), 2);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr(c.log));
    gVok.vokPlay();
    gVok.vokSetVar("__vokcvol", 100);
    // The clock counts 500 ms with no song loaded, while positions, which need a song, come out as
    // 0 both ways.
    Step(50);
    EXPECT_EQ(Ms(gVok.vokGetTime()), 500) << c.file;
    EXPECT_EQ(gVok.vokPositionToTime(1, 0, 0), 0);
    EXPECT_EQ(gVok.vokTimeToPosition(1000), 0);
    gVok.vokSetPosition(0, 0);
    // The seek sets the time back to 0 even without a song.
    EXPECT_EQ(gVok.vokGetTime(), 0);
    Step(10);
    gVok.vokExit();
    sWavFile w = ReadWav(wav);
    ASSERT_TRUE(w.valid);
    // 50 and 10 steps make 600 ms in the file, although the seek between them reset the time. The
    // sound is silent in spite of full volume.
    EXPECT_EQ(w.samples.size(), 600u * 441 / 10 * 2);
    EXPECT_EQ(w.Peak(0, 26460), 0);
  }
}

// A song that opens but is damaged is named on stderr; the clock runs on.
TEST_F(MusicTest, DamagedSongIsReportedAndTheClockStillRuns)
{
  std::ifstream in(song, std::ios::binary);
  const std::vector<char> good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The cuts below count on at least this many bytes.
  ASSERT_GT(good.size(), 600u);
  std::vector<char> cut(good.begin(), good.begin() + 600);   // inside the patterns
  std::vector<char> cutSample(good.begin(), good.end() - 100);
  std::vector<char> nowhere = good;   // every order names a pattern the song does not have
  // An XM file keeps its table of 256 orders from byte 80 on; filling all of it with 200 leaves no
  // order that names a pattern in the song.
  std::fill(nowhere.begin() + 80, nowhere.begin() + 80 + 256, char(200));
  struct Case {
    const char* name;
    const std::vector<char>& bytes;
    std::string log;   // empty: nothing to report
  };
  const Case cases[] = {
    {"cut.xm", cut, "\" is cut short: it ends after 600 bytes, inside its patterns and samples\n"},
    {"cutsample.xm", cutSample, "\" is cut short: it ends after " + std::to_string(good.size() - 100) +
                                    " bytes, inside its patterns and samples\n"},
    {"nowhere.xm", nowhere, "\" has no playable length\n"},
    {"good.xm", good, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = dir + "/" + c.name;
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before it is loaded.
    std::ofstream(file, std::ios::binary).write(c.bytes.data(), std::streamsize(c.bytes.size()));
    ASSERT_EQ(gVok.vokInit(nullptr, this), 0);
    testing::internal::CaptureStderr();
    gVok.vokLoadSong(file.c_str(), 2);
    std::string log = testing::internal::GetCapturedStderr();
    // For the good song only a message naming this file counts as a fault; other lines on stderr
    // are allowed.
    if (c.log.empty())
      EXPECT_EQ(log.find("music: \"" + file), std::string::npos) << log;
    else
      EXPECT_THAT(log, HasSubstr("music: \"" + file + c.log));
    gVok.vokPlay();
    Step(50);
    EXPECT_EQ(Ms(gVok.vokGetTime()), 500);
    gVok.vokExit();
  }
}

TEST_F(MusicTest, FreedSongPlaysOnInSilence)
{
  StartWav();
  Step(20);
  gVok.vokFreeSong();
  Step(20);
  EXPECT_EQ(Ms(gVok.vokGetTime()), 400);
  gVok.vokExit();
  sWavFile w = ReadWav(wav);
  ASSERT_TRUE(w.valid);
  EXPECT_GT(w.Peak(0, 8820), 1000);
  // 20 steps are 8820 frames. Freeing the song silences the sound from exactly there, while the
  // clock and the file go on to 400 ms.
  EXPECT_EQ(w.Peak(8820, 17640), 0);
}

} // namespace
