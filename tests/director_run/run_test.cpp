// director_run with the real music library on a test timeline and the
// tests' song: the WAV written follows the frames run, and the director's
// time at the last frame is the frames since Play times the clock's step;
// the frames, the WAV's notes and the timeline's events keep together.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <tuple>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/math.h"
#include "images/bitmap.h"
#include "scene/scene.h"
#include "tests/framerun.h"
#include "tests/scene/scene_helpers.h"
#include "tools/fontwrite.h"
#include "tools/imagewrite.h"
#include "tools/xmwrite.h"

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, const std::vector<u8>& bytes)
{
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<u8> Font()
{
  sFontSheet sheet;
  sheet.Resize(32, 7);
  for (u32 x = 0; x < 5; x++)
    sheet.SetPixel(x, 3);
  sheet.glyphs.assign(256 - 32, sFontFileGlyph{0, 0, 5, 6});
  return sWriteFont(sheet);
}

// The tool's pointer (magenta is transparent) and logo.
void WritePictures(const fs::path& dir)
{
  for (auto [name, w, h] : {std::tuple{"mouseptr.bmp", 8, 12}, std::tuple{"varnolog.bmp", 160, 40}}) {
    std::unique_ptr<sBitmap> b(sNewBitmap(RGB888, w, h));
    for (i32 y = 0; y < h; y++)
      for (i32 x = 0; x < w; x++) {
        u8* p = b->data + y * b->pitch + 3 * x;
        bool ink = w == 8 ? x <= y / 2 : (x / 8 + y / 8) % 2 == 0;
        p[0] = ink ? 0xFF : (w == 8 ? 0xFF : 0x60);
        p[1] = ink ? 0xFF : (w == 8 ? 0x00 : 0x40);
        p[2] = ink ? 0xFF : (w == 8 ? 0xFF : 0x20);
      }
    Write(dir / name, sWriteBMP(*b));
  }
}

// A camera path over 2 s, a fade and a shake.
void WriteScene(const fs::path& dir)
{
  sInitMath();
  sScene scene;
  for (i32 k = 0; k < 3; k++) {
    sMarker* m = NewMarker(1, k * 1000, k * 0x100000, k * 0x2000);
    m->visibility = 0xFFFF;
    scene.AddMarker(m);
  }
  auto event = [&](i32 kind, i32 track, i32 nr, i32 time, i32 duration, u32 colour) {
    sEvent* e = NewEvent(kind, track, nr, time, duration, FUNC_TRIANGLE);
    e->color = colour;
    scene.AddEvent(e);
  };
  event(EVENT_START_SPLINE, 0, 1, 0, 2000, 0);
  event(EVENT_SPECIAL_FX, 1, FX_FADE, 200, 400, 0xFF000000);
  event(EVENT_SPECIAL_FX, 2, FX_SHAKE, 500, 300, 0x20102030);
  fs::create_directories(dir / "softexp");
  ASSERT_TRUE(scene.Save((dir / "softexp/tulbrine.3d").c_str()));
}

std::string Slurp(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A data folder of its own: the test timeline, the font, the tool's
// pictures, the tests' song and a visibility stream of one record.
fs::path MakeDataFolder(const std::string& name)
{
  fs::path dir = fs::temp_directory_path() / (name + "-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  WriteScene(dir);
  Write(dir / "fonts/quz_08.scl", Font());
  WritePictures(dir);
  sXmWriteFile((dir / "tulbrine.xm").c_str(), sXmTestModule());
  Write(dir / "tulbrine.vis", {0x00, 0x10, 0x00, 0x20, 0x00, 0x30});
  return dir;
}

// director_run in dir with the platform settings given; its exit code.
int RunProgram(const fs::path& dir, const std::string& settings, const std::string& arguments)
{
  std::string command = "cd " + ShellWord(dir.string()) + " && PLATFORM_DISPLAY=headless " + settings + " " +
                        ShellWord(DIRECTOR_RUN) + " " + arguments + " > run.log 2>&1";
  return std::system(command.c_str());
}

TEST(DirectorRun, SongAndDirectorFollowTheSteppedClock)
{
  fs::path dir = MakeDataFolder("director-run");
  const int frames = 60, step = 20;
  ASSERT_EQ(RunProgram(dir, "PLATFORM_STEP_MS=" + std::to_string(step) + " PLATFORM_FRAMES=" + std::to_string(frames) +
                         " PLATFORM_AUDIO=wav:song.wav",
                "-w"),
            0)
      << Slurp(dir / "run.log");

  int ran = -1, time = -1, mode = -1;
  std::istringstream result(Slurp(dir / "director_run.txt"));
  std::string word;
  result >> word >> ran >> word >> time >> word >> mode;
  EXPECT_EQ(ran, frames - 1);
  EXPECT_NEAR(time, ran * step, 1);
  EXPECT_EQ(mode, 6);   // playing the visibility stream
  std::string log = Slurp(dir / "run.log");
  for (const char* line : {"vok load (window", "vok Play\n", "finding patterns...ok\n", "vok cleanup\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;

  // 44.1 kHz stereo 16-bit after a 44-byte header: one frame per step of audio.
  std::string wav = Slurp(dir / "song.wav");
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  size_t audioFrames = (wav.size() - 44) / 4;
  EXPECT_EQ(audioFrames, size_t(frames * step * 44100 / 1000));
  fs::remove_all(dir);
}

} // namespace

namespace {

// The script: open "Spline Editor" in the menu, select key 1 in the list,
// drag its mark on the timeline 10 counts to the right (160 ms), open
// "System" and press "Save" (softexp/splines.3d). Rows are 10 pixels high;
// the menu's rows start below the 40-line logo.
const char* const kToolScript =
    "3:540:68:0,4:540:68:1,5:540:68:0,"       // Spline Editor
    "7:100:343:0,8:100:343:1,9:100:343:0,"    // list row 1
    "11:117:460:0,12:117:460:1,13:127:460:1,14:127:460:0,"   // key 1 on the timeline
    "16:540:48:0,17:540:48:1,18:540:48:0,"    // System
    "20:540:143:0,21:540:143:1,22:540:143:0"; // Save

TEST(DirectorRun, ToolMovesAKeyAndSavesTheScene)
{
  fs::path dir = MakeDataFolder("director-tool");
  ASSERT_EQ(RunProgram(dir,
                "PLATFORM_STEP_MS=20 PLATFORM_FRAMES=26 PLATFORM_AUDIO=none PLATFORM_DUMP=out PLATFORM_MOUSE=" +
                    std::string(kToolScript),
                "-w -e"),
            0)
      << Slurp(dir / "run.log");
  ASSERT_TRUE(fs::exists(dir / "softexp/splines.3d")) << Slurp(dir / "run.log");
  sScene saved;
  saved.Load((dir / "softexp/splines.3d").c_str());
  sMarker* keys[SPLINE_MAX_KEYS];
  ASSERT_EQ(saved.GetMarkers(1, SPLINE_MAX_KEYS, keys), 3);
  EXPECT_EQ(keys[0]->time, 0);
  EXPECT_EQ(keys[1]->time, 1160);
  EXPECT_EQ(keys[2]->time, 2000);
  EXPECT_EQ(keys[1]->x, 0x100000);

  sPicture frame = ReadPng(dir / "out/frame-000013.png");
  ASSERT_EQ(frame.width, 640);
  ASSERT_EQ(frame.height, 480);
  // Frame 13 (the key's drag): the menu pane's background at its middle, the title pane's frame.
  EXPECT_EQ(frame.At(600, 200) & 0xFFFFFF, 0x204060u);
  EXPECT_EQ(frame.At(100, 0) & 0xFFFFFF, 0x406080u);
  // The whole frame (inputs fully fixed: stepped clock, scripted pointer, test data).
  EXPECT_EQ(sPictureHash(frame), "a558c5232d3abd78");
  fs::remove_all(dir);
}

// Escape alone ends the run: Escape with Shift held and its releases do not.
TEST(DirectorRun, EscapeAloneEndsTheRun)
{
  fs::path dir = MakeDataFolder("director-escape");
  ASSERT_EQ(RunProgram(dir, "PLATFORM_STEP_MS=20 PLATFORM_FRAMES=100 PLATFORM_AUDIO=none "
                            "PLATFORM_KEYS='3:Left Shift,3:Escape,8:Escape'",
                       "-w"),
            0)
      << Slurp(dir / "run.log");
  int ran = -1;
  std::string word;
  std::istringstream(Slurp(dir / "director_run.txt")) >> word >> ran;
  EXPECT_EQ(ran, 8);   // the frame after the eighth present takes the plain Escape
  fs::remove_all(dir);
}

// The real window under an X server of its own shows the tool's panes: the
// menu pane's background where the menu lies below its rows. The steps wait
// for the panes' colours, shoot and close the window, which ends the run.
TEST(DirectorRun, RealWindowShowsThePanes)
{
#ifndef WINDOW_SHOT
  GTEST_SKIP() << "no X11 development files: window_shot was not built";
#else
  if (std::system("command -v Xvfb > /dev/null") != 0)
    GTEST_SKIP() << "Xvfb is not installed";
  fs::path dir = MakeDataFolder("director-window");
  std::string command = "cd " + ShellWord(dir.string()) + " && bash " + ShellWord(WINDOW_RUN) + " " +
                        ShellWord(DIRECTOR_RUN) + " -w -e -- " + ShellWord(WINDOW_SHOT) +
                        " Loader 120 shown pixel=100,0:406080 pixel=300,470:204060 shot=shot.png close > run.log 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << Slurp(dir / "run.log");
  sPicture shot = ReadPng(dir / "shot.png");
  ASSERT_EQ(shot.width, 640);
  EXPECT_EQ(shot.At(100, 0) & 0xFFFFFF, 0x406080u);   // the title pane's frame
  EXPECT_EQ(shot.At(300, 470) & 0xFFFFFF, 0x204060u);
  fs::remove_all(dir);
#endif
}

} // namespace

namespace {

// Frames, sound and events on the stepped clock. The song is silent but for
// two notes, at rows 16 (480 ms, released at 600 ms) and 40 (1,200 ms)
// (rows of 30 ms); the
// timeline has, on those beats, a red fade pulse of 140 ms (the shape of the
// show's zoom pulses) and a blue fade that starts in full and ramps down
// over a second (a hard change at its start, like a cut). At 40 ms a step,
// frame N is drawn for song time N x 40 and the sound of that time starts
// at the WAV's sample N x 40 x 44.1. An event fires in the first frame
// whose time is past the event's own: the frame drawn at a beat's time is
// the last without it, and a ramp is on time (computed from its start).
constexpr int kBeatStep = 40;
constexpr int kPulseAt = 480, kPulseRelease = 600, kCutAt = 1200;

sXmModule BeatSong()
{
  sXmModule m = sXmTestModule();
  m.orders = {0};
  m.patterns.assign(1, sXmPattern());
  for (int row : {kPulseAt / 30, kCutAt / 30}) {
    sXmCell& c = m.patterns[0].At(row, 0, m.channels);
    c.note = XM_NOTE_C4;
    c.instrument = 1;
  }
  m.patterns[0].At(kPulseRelease / 30, 0, m.channels).note = XM_NOTE_OFF;
  return m;
}

void WriteBeatScene(const fs::path& dir)
{
  sScene scene;
  sEvent* pulse = NewEvent(EVENT_SPECIAL_FX, 1, FX_FADE, kPulseAt, 140, FUNC_PULSE);
  pulse->color = 0xFFFF0000;
  scene.AddEvent(pulse);
  sEvent* cut = NewEvent(EVENT_SPECIAL_FX, 2, FX_FADE, kCutAt, 1000, FUNC_RAMPDOWN);
  cut->color = 0xFF0000FF;
  scene.AddEvent(cut);
  ASSERT_TRUE(scene.Save((dir / "softexp/tulbrine.3d").c_str()));
}

// The first sample of the WAV's data (a 44-byte header, stereo 16-bit) that
// is not silent; -1 when all of it is.
long FirstSound(const std::string& wav, long from)
{
  for (size_t i = 44 + size_t(from) * 4; i + 4 <= wav.size(); i += 4) {
    int16_t l, r;
    std::memcpy(&l, &wav[i], 2);
    std::memcpy(&r, &wav[i + 2], 2);
    if (l || r)
      return long(i - 44) / 4;
  }
  return -1;
}

// The colour in the middle of frame n of the dump.
u32 Middle(const fs::path& dir, int n)
{
  char name[40];
  std::snprintf(name, sizeof name, "out/frame-%06d.png", n);
  sPicture p = ReadPng(dir / name);
  return p.width ? p.At(p.width / 2, p.height / 2) & 0xFFFFFF : 0xFFFFFFFFu;
}

u32 Red(u32 c) { return c >> 16 & 255; }
u32 Blue(u32 c) { return c & 255; }

TEST(DirectorRun, SteppedFramesMeetTheSoundAndEventsFireOncePassed)
{
  fs::path dir = MakeDataFolder("director-beats");
  WriteBeatScene(dir);
  ASSERT_TRUE(sXmWriteFile((dir / "tulbrine.xm").c_str(), BeatSong()));
  const int frames = 40;
  ASSERT_EQ(RunProgram(dir, "PLATFORM_STEP_MS=" + std::to_string(kBeatStep) + " PLATFORM_FRAMES=" +
                                std::to_string(frames) + " PLATFORM_AUDIO=wav:song.wav PLATFORM_DUMP=out",
                       "-w"),
            0)
      << Slurp(dir / "run.log");

  // The sound: silent until the first note, each note where its beat's frame is.
  std::string wav = Slurp(dir / "song.wav");
  ASSERT_EQ((wav.size() - 44) / 4, size_t(frames * kBeatStep * 44100 / 1000));
  const long pulseSample = kPulseAt * 441 / 10, cutSample = kCutAt * 441 / 10;
  long first = FirstSound(wav, 0);
  EXPECT_GE(first, pulseSample);
  EXPECT_LT(first, pulseSample + 44) << "the first note is not at " << kPulseAt << " ms";
  // After the release (and what the player's ramp leaves of it) silence again.
  long second = FirstSound(wav, (kPulseRelease + 100) * 441 / 10);
  EXPECT_GE(second, cutSample);
  EXPECT_LT(second, cutSample + 44) << "the second note is not at " << kCutAt << " ms";

  const int pulseFrame = kPulseAt / kBeatStep, cutFrame = kCutAt / kBeatStep;
  const u32 clear = Middle(dir, 0);
  EXPECT_EQ(clear, 0x102030u);
  // The pulse: the frame at its time is the last without it (at f = 0 the
  // pulse is 0, and the event fires once its time is passed); then full
  // red strictly inside its 140 ms, that is at 520, 560 and 600 ms.
  for (int n = pulseFrame - 1; n <= pulseFrame + 5; n++) {
    bool inside = n > pulseFrame && (n - pulseFrame) * kBeatStep < 140;
    u32 c = Middle(dir, n);
    if (inside)
      EXPECT_EQ(Red(c), 255u) << "frame " << n << " (" << n * kBeatStep << " ms): " << std::hex << c;
    else
      EXPECT_EQ(c, clear) << "frame " << n << " (" << n * kBeatStep << " ms): " << std::hex << c;
  }
  // The cut: the frame at its time still shows the clear colour, the next
  // one the blue fade already 40 ms down its ramp, and lower every frame.
  EXPECT_EQ(Middle(dir, cutFrame - 1), clear);
  EXPECT_EQ(Middle(dir, cutFrame), clear) << "an event fires only once its time is passed";
  u32 last = 256;
  for (int n = cutFrame + 1; n < cutFrame + 5; n++) {
    u32 blue = Blue(Middle(dir, n));
    EXPECT_GT(blue, Blue(clear)) << "frame " << n;
    EXPECT_LT(blue, last) << "frame " << n;
    last = blue;
  }
  EXPECT_LT(Blue(Middle(dir, cutFrame + 1)), 255u) << "the ramp starts at the event's time, not the frame's";
  fs::remove_all(dir);
}

} // namespace
