// show and show_post played whole, headless, on a small data set of their
// own: a timeline of five one-second segments, each switching other effects
// on (torus, terrain with swarm and walkers; the water; the fountains and
// the floor walkers; the arm rig; the torus and the clouds under a post
// effect), two model files (a cube in the torus, cubes on the rig's records), the data set's song and a visibility stream that
// shows every model from the start. Frames are dumped in the middle of each
// segment, and full screen at 1920 x 1080 is compared with 640 x 480. The
// editing tool is driven by a scripted pointer in the real program, outputs
// given with relative paths land in the folder the program was started in,
// and a missing data set is refused with one clear message.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "base/log.h"
#include "base/math.h"
#include "scene/scene.h"
#include "tests/pngread.h"
#include "tests/shellword.h"
#include "tests/showdata.h"
#include "tools/dataset/dataset.h"
#include "tools/dataset/places.h"
#include "tools/dataset/timeline.h"
#include "tools/sc3dwrite.h"

namespace {

namespace fs = std::filesystem;

enum {
  SEGMENT_MS = 1000,
  SEGMENTS = 5,
  STEP_MS = 20,
  SEGMENT_FRAMES = SEGMENT_MS / STEP_MS,
  DUMP_EVERY = SEGMENT_FRAMES / 2,                  // the middle of each segment among them
  FIRST_DUMP = DUMP_EVERY,
  FRAMES = SEGMENTS * SEGMENT_MS / STEP_MS + FIRST_DUMP,
  MODELS = 35 + 8,   // the model files' places (stand-ins for the missing ones) and the procedural scene
  POST_KIND = 2,
};

sKey Camera(i32 time, sPlace eye, sPlace look)
{
  sKey k;
  k.time = time;
  k.position = eye;
  k.look = look;
  return k;
}

// Segment n (0-4): a still camera from eye onto look, with these records on.
void Segment(sTimelineWriter& w, i32 n, std::initializer_list<i32> records, sPlace eye, sPlace look)
{
  u32 visibility = sBits(records) | sBits({REC_WALKER_FRAME});
  i32 spline = w.CameraSpline(visibility, {Camera(0, eye, look), Camera(SEGMENT_MS, eye, look)});
  w.StartSpline(0, spline, 0, n * SEGMENT_MS, SEGMENT_MS);
}

// skipped: animation events of parameters the show does not have (16 on),
// one every 20 ms (a frame of the runs) from 200 ms on track 15, each
// logging a line when it fires.
std::vector<u8> Timeline(i32 skipped = 0)
{
  sInitMath();
  sScene scene;
  sTimelineWriter w(scene);
  Segment(w, 0, {REC_TORUS, REC_TERRAIN}, {0, 2600, -5200}, {0, 0, 0});
  const sPlace& water = kWaterCentre;
  Segment(w, 1, {REC_WATER}, {water.x, water.y + 900, water.z - 1600}, water);
  Segment(w, 2, {REC_FOUNTAINS, REC_FLOOR}, {-2800, -3000, -6000}, kFountainCentre);
  const sPlace& rig = kRigBase;
  Segment(w, 3, {REC_RIG}, {rig.x - 1000, rig.y + 1200, rig.z - 1800}, {rig.x, rig.y + 300, rig.z});
  Segment(w, 4, {REC_TORUS, REC_CLOUDS_A, REC_CLOUDS_B}, {0, 1500, -3600}, {0, 0, 0});
  w.Fx(1, POST_KIND, 0, 4 * SEGMENT_MS, 0xFFFFFFFF, FUNC_RAMPUP, SEGMENT_MS);
  for (i32 i = 0; i < skipped; i++)
    w.Animate(15, 16 + i, 0, 200 + STEP_MS * i, FUNC_RAMPUP, 100);
  return sWriteSC3D(scene, sSC3DLayout{});
}

fs::path MakeDataSet(const std::string& name)
{
  fs::path dir = fs::temp_directory_path() / (name + "-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  sWriteShowBasics(dir.string());
  sDataSetFiles files;
  files.root = dir.string();
  sMakeSongFile(files);
  sWriteTestFile(dir.string(), "softexp/tulbrine.3d", Timeline());
  sWriteTestFile(dir.string(), "models/yoda.wdo", sCubeModelFile(REC_TORUS, 1, 150, 0));
  sWriteTestFile(dir.string(), "models/hund.wdo", sCubeModelFile(44, 29, 60, 5));   // the rig's 44-72
  sWriteVisibleFromStart(dir.string(), MODELS);
  return dir;
}

std::string Slurp(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// program in dir, headless, with the platform settings and arguments given;
// its exit code.
int RunProgram(const char* program, const fs::path& dir, const std::string& settings, const std::string& arguments)
{
  std::string command = "cd " + ShellWord(dir.string()) + " && PLATFORM_DISPLAY=headless PLATFORM_AUDIO=none " +
                        settings + " " + ShellWord(program) + " " + arguments + " > run.log 2>&1";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The whole timeline with a frame dumped into dir/out in each segment's middle.
int PlayWhole(const char* program, const fs::path& dir, const std::string& arguments)
{
  fs::remove_all(dir / "out");
  return RunProgram(program, dir,
             "PLATFORM_STEP_MS=" + std::to_string(STEP_MS) + " PLATFORM_FRAMES=" + std::to_string(FRAMES) +
                 " PLATFORM_DUMP=out PLATFORM_DUMP_EVERY=" + std::to_string(DUMP_EVERY),
             arguments);
}

// Segment n's frame of a run: the one in its middle.
sPicture SegmentFrame(const fs::path& dir, i32 n)
{
  char name[64];
  std::snprintf(name, sizeof name, "out/frame-%06d.png", FIRST_DUMP + n * SEGMENT_FRAMES);
  return ReadPng(dir / name);
}

// The share of the view's rows (40-439, the full-screen layout) that is not black.
double LitShare(const sPicture& p)
{
  u32 lit = 0, all = 0;
  for (i32 y = 40; y < 440 && y < p.height; y++)
    for (i32 x = 0; x < p.width; x++, all++) {
      u32 c = p.At(x, y);
      lit += (c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF) > 24;
    }
  return all ? double(lit) / all : 0;
}

// The mean red, green and blue of each of columns x rows blocks of the
// rectangle (x0, y0, w, h) of p: the picture scaled down coarsely.
std::vector<double> BlockMeans(const sPicture& p, i32 x0, i32 y0, i32 w, i32 h, i32 columns, i32 rows)
{
  std::vector<double> means;
  for (i32 by = 0; by < rows; by++)
    for (i32 bx = 0; bx < columns; bx++) {
      double sum[3] = {};
      i32 left = x0 + bx * w / columns, right = x0 + (bx + 1) * w / columns;
      i32 top = y0 + by * h / rows, bottom = y0 + (by + 1) * h / rows;
      for (i32 y = top; y < bottom; y++)
        for (i32 x = left; x < right; x++)
          for (i32 c = 0; c < 3; c++)
            sum[c] += (p.At(x, y) >> (8 * c)) & 0xFF;
      for (double v : sum)
        means.push_back(v / double((right - left) * (bottom - top)));
    }
  return means;
}

double MeanDifference(const std::vector<double>& a, const std::vector<double>& b)
{
  double sum = 0;
  for (size_t i = 0; i < a.size(); i++)
    sum += std::fabs(a[i] - b[i]);
  return sum / double(a.size());
}

class SmallShowRun : public testing::Test {
protected:
  static void SetUpTestSuite() { dir_ = new fs::path(MakeDataSet("show_testdata")); }
  static void TearDownTestSuite()
  {
    fs::remove_all(*dir_);
    delete dir_;
  }
  // A copy of the data set, for a test that changes it.
  static fs::path CopyOfDataSet(const std::string& name)
  {
    fs::path copy = fs::temp_directory_path() / ("show_testdata-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(copy);
    fs::copy(*dir_, copy, fs::copy_options::recursive);
    return copy;
  }
  static fs::path* dir_;
};

fs::path* SmallShowRun::dir_ = nullptr;

TEST_F(SmallShowRun, BothProgramsPlayTheWholeTimelineAndShowEachSegmentsEffects)
{
  for (const char* program : {SHOW_PROGRAM, SHOW_POST_PROGRAM}) {
    SCOPED_TRACE(program);
    ASSERT_EQ(PlayWhole(program, *dir_, "-w"), 0) << Slurp(*dir_ / "run.log");
    std::vector<sPicture> frames;
    for (i32 n = 0; n < SEGMENTS; n++) {
      frames.push_back(SegmentFrame(*dir_, n));
      ASSERT_EQ(frames[n].width, 640) << n;
      EXPECT_GT(LitShare(frames[n]), 0.02) << "segment " << n;
      for (i32 m = 0; m < n; m++)
        EXPECT_NE(frames[m].pixels, frames[n].pixels) << "segments " << m << " and " << n;
    }
    EXPECT_NE(Slurp(*dir_ / "run.log").find("Swarming..ok.\n"), std::string::npos);
  }
}

// In full screen at 640 x 480 only show_post has the tbuffer: its frames
// equal show's until the timeline sets a post effect, then they differ.
TEST_F(SmallShowRun, ShowPostDrawsThePostEffectsItsTimelineSets)
{
  ASSERT_EQ(PlayWhole(SHOW_PROGRAM, *dir_, "-f 640 480 32"), 0) << Slurp(*dir_ / "run.log");
  std::vector<sPicture> show;
  for (i32 n = 0; n < SEGMENTS; n++)
    show.push_back(SegmentFrame(*dir_, n));
  ASSERT_EQ(PlayWhole(SHOW_POST_PROGRAM, *dir_, "-f 640 480 32"), 0) << Slurp(*dir_ / "run.log");
  EXPECT_NE(Slurp(*dir_ / "run.log").find("created a wunderfull tbuffer"), std::string::npos);
  for (i32 n = 0; n < SEGMENTS; n++) {
    sPicture post = SegmentFrame(*dir_, n);
    ASSERT_EQ(post.width, 640);
    if (n < SEGMENTS - 1)
      EXPECT_EQ(post.pixels, show[n].pixels) << "segment " << n;
    else
      EXPECT_NE(post.pixels, show[n].pixels) << "segment " << n;
  }
}

// Full screen at 1920 x 1080 shows the view of 640 x 480 letterboxed to the
// same 16:10 shape: the 1728 x 1080 view between black bars looks, scaled
// down, like the 640 x 480 frame's band of rows 40-439 at the same time
// (the same objects in the same places; the pixels differ with the scale).
TEST_F(SmallShowRun, WideFullScreenShowsTheBandsPictureLetterboxedAtTheSides)
{
  std::vector<sPicture> frames;
  for (const char* mode : {"-f 640 480 32", "-f 1920 1080 32"}) {
    fs::remove_all(*dir_ / "out");
    ASSERT_EQ(RunProgram(SHOW_PROGRAM, *dir_,
                  "PLATFORM_STEP_MS=" + std::to_string(STEP_MS) + " PLATFORM_FRAMES=" + std::to_string(FIRST_DUMP + 1) +
                      " PLATFORM_DUMP=out PLATFORM_DUMP_EVERY=" + std::to_string(DUMP_EVERY),
                  mode),
              0)
        << Slurp(*dir_ / "run.log");
    frames.push_back(SegmentFrame(*dir_, 0));
  }
  const sPicture &band = frames[0], &wide = frames[1];
  ASSERT_EQ(band.width, 640);
  ASSERT_EQ(wide.width, 1920);
  ASSERT_EQ(wide.height, 1080);
  EXPECT_GT(LitShare(band), 0.02);
  for (i32 y = 0; y < 1080; y += 60)
    for (i32 x : {0, 95, 1824, 1919})
      EXPECT_EQ(wide.At(x, y) & 0xFFFFFF, 0u) << x << "," << y;
  std::vector<double> small = BlockMeans(band, 0, 40, 640, 400, 32, 20);
  EXPECT_LT(MeanDifference(BlockMeans(wide, 96, 0, 1728, 1080, 32, 20), small), 3.0);
}

// A starting folder laid out as the repository's root after a build: the
// programs in build/bin and the data set in build/data/pack/tulbrine (links
// to this build's programs and to the test's data set).
fs::path MakeStartingFolder(const fs::path& data)
{
  fs::path start = fs::temp_directory_path() / ("show_testdata-start-" + std::to_string(getpid()));
  fs::remove_all(start);
  fs::create_directories(start / "build/data/pack");
  fs::create_directory_symlink(fs::path(SHOW_PROGRAM).parent_path(), start / "build/bin");
  fs::create_directory_symlink(data, start / "build/data/pack/tulbrine");
  return start;
}

// The README's example of dumped frames, run as written from the starting
// folder: the program changes into the data set's folder, and the frames
// still land in out/ of the folder it was started in.
TEST_F(SmallShowRun, TheReadmesDumpExampleLeavesItsFramesInTheStartingFolder)
{
  const std::string example = "PLATFORM_DISPLAY=headless PLATFORM_STEP_MS=20 PLATFORM_FRAMES=10 PLATFORM_DUMP=out "
                              "vss=build/data/pack build/bin/show -w";
  fs::path start = MakeStartingFolder(*dir_);
  fs::remove_all(*dir_ / "out");
  int status = std::system(("cd " + ShellWord(start.string()) + " && " + example + " > run.log 2>&1").c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Slurp(start / "run.log");
  EXPECT_NE(Slurp(start / "run.log").find("Changing to directory <build/data/pack/tulbrine>"), std::string::npos);
  for (i32 n = 0; n < 10; n++) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", n);
    EXPECT_EQ(ReadPng(start / "out" / name).width, 640) << name;
  }
  EXPECT_FALSE(fs::exists(start / "out/frame-000010.png"));
  EXPECT_FALSE(fs::exists(*dir_ / "out"));
  fs::remove_all(start);
}

// PLATFORM_AUDIO=wav:PATH with a relative path writes the song into the
// folder the program was started in, not into the data set's folder.
TEST_F(SmallShowRun, ARelativeWavPathIsInTheStartingFolder)
{
  fs::path start = MakeStartingFolder(*dir_);
  std::string command = "cd " + ShellWord(start.string()) + " && PLATFORM_DISPLAY=headless PLATFORM_STEP_MS=20 "
                        "PLATFORM_FRAMES=50 PLATFORM_AUDIO=wav:song.wav vss=build/data/pack build/bin/show -w > "
                        "run.log 2>&1";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Slurp(start / "run.log");
  std::string log = Slurp(start / "run.log");
  EXPECT_NE(log.find("music: writing the sound to \"" + (start / "song.wav").string() + "\""), std::string::npos)
      << log;
  // 44.1 kHz stereo 16-bit after a 44-byte header, from Play to the last present.
  std::string wav = Slurp(start / "song.wav");
  ASSERT_GT(wav.size(), 44u + 44100 * 4 / 2);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_FALSE(fs::exists(*dir_ / "song.wav"));
  fs::remove_all(start);
}

// With -e the tool's panes show: open "Spline Editor", press "Add New Key",
// open "System" and press "Save" (softexp/splines.3d in the loose folder).
// Menu rows are 11 pixels apart below the logo.
TEST_F(SmallShowRun, TheToolAddsAKeyAndSavesTheSceneThatLoadsBack)
{
  const char* script =
      "10:500:70:0,12:500:70:1,14:500:70:0,"      // Spline Editor
      "16:500:141:0,18:500:141:1,20:500:141:0,"   // Add New Key
      "24:500:48:0,26:500:48:1,28:500:48:0,"      // System
      "32:500:152:0,34:500:152:1,36:500:152:0";   // Save
  fs::remove(*dir_ / "softexp/splines.3d");
  ASSERT_EQ(RunProgram(SHOW_PROGRAM, *dir_,
                "PLATFORM_STEP_MS=20 PLATFORM_FRAMES=40 PLATFORM_MOUSE=" + std::string(script), "-w -e"),
            0)
      << Slurp(*dir_ / "run.log");
  ASSERT_TRUE(fs::exists(*dir_ / "softexp/splines.3d")) << Slurp(*dir_ / "run.log");
  sScene original, saved;
  original.Load((*dir_ / "softexp/tulbrine.3d").c_str());
  saved.Load((*dir_ / "softexp/splines.3d").c_str());
  EXPECT_EQ(saved.markerCount, original.markerCount + 1);
  EXPECT_EQ(saved.eventCount, original.eventCount);
}

// The README's scripted Saves, typed in its order on one data set and then
// typed again, in a window and in full screen: the first (open "System",
// press "Save") saves the side file splines.3d; the second saves once more,
// so that the side file stands in the list's first row whether or not the
// first ran, takes the timeline's name with two clicks on the row below it
// and saves the timeline, which keeps its bytes (it is saved unedited).
// Each step that moves and presses places the pointer first, also where
// the pointer stands still while a button is held.
TEST_F(SmallShowRun, TheReadmesScriptedSavesSaveInAWindowAndInFullScreen)
{
  struct Case {
    const char* mouse;
    i32 frames;
    std::vector<std::string> saves;
  };
  const Case cases[] = {
    {"5:540:48:1,6:540:48:0,8:540:152:1,9:540:152:0", 12, {"save <softexp/splines.3d>"}},
    {"5:540:48:1,6:540:48:0,8:540:152:1,9:540:152:0,11:100:344:1,12:100:344:0,14:100:344:1,15:100:344:0,17:540:152:1,"
     "18:540:152:0",
     21, {"save <softexp/splines.3d>", "save <softexp/tulbrine.3d>"}},
  };
  const fs::path data = CopyOfDataSet("readme-saves");
  fs::remove(data / "softexp/splines.3d");   // none, as the data set is made
  const std::string timeline = Slurp(data / "softexp/tulbrine.3d");
  for (const char* arguments : {"-w -e", "-f 640 480 32 -e"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.saves.back() + " " + arguments);
      std::string settings =
          "PLATFORM_STEP_MS=20 PLATFORM_FRAMES=" + std::to_string(c.frames) + " PLATFORM_MOUSE=" + c.mouse;
      ASSERT_EQ(RunProgram(SHOW_PROGRAM, data, settings, arguments), 0) << Slurp(data / "run.log");
      const std::string log = Slurp(data / "run.log");
      // The run's own lines end with the director's "vok cleanup"; the exit
      // box repeats the log after them.
      std::vector<std::string> saves;
      std::istringstream lines(log);
      for (std::string line; std::getline(lines, line) && line != "vok cleanup";)
        if (line.find("save <") != std::string::npos)
          saves.push_back(line);
      EXPECT_EQ(saves, c.saves) << log;
      EXPECT_TRUE(fs::exists(data / "softexp/splines.3d"));
      EXPECT_EQ(Slurp(data / "softexp/tulbrine.3d"), timeline);
    }
  }
  fs::remove_all(data);
}

// The files of a data set, but the texture cache's (written at every exit)
// and the run's log.
std::map<std::string, std::string> DataSetFiles(const fs::path& dir)
{
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string name = e.path().lexically_relative(dir).string();
    if (e.is_regular_file() && name != "run.log" && e.path().extension() != ".raw")
      files[name] = Slurp(e.path());
  }
  return files;
}

// The names of the files that differ between a and b, empty when none does.
std::string ChangedFiles(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b)
{
  std::string changed;
  for (const auto& [name, bytes] : a)
    if (!b.count(name) || b.at(name) != bytes)
      changed += " " + name;
  for (const auto& [name, bytes] : b)
    if (!a.count(name))
      changed += " " + name + " (new)";
  return changed;
}

struct BesideTheView {
  const char* mode;
  i32 width, height;
  sRect view;                   // the shipped 16:10 view
};

// In the shipped layout a click beside the view (the black bars) changes
// nothing: clicks on the menu's logo, its page rows and every command of the
// page the show starts on, and on the list's rows, where the view leaves them
// free, give the frames of the same run without them and leave the data
// set's files as they were.
TEST_F(SmallShowRun, ClicksBesideTheViewLeaveTheShowAndItsFilesAsTheyWere)
{
  const BesideTheView cases[] = {
      {"-f 640 480 32", 640, 480, {0, 40, 640, 440}},
      {"-f 1024 768 32", 1024, 768, {0, 64, 1024, 704}},
      {"-f 1920 1080 32", 1920, 1080, {96, 0, 1824, 1080}},
  };
  // Menu rows are 11 pixels apart below the 40-line logo: five pages, then
  // the 18 commands of "Event Timing"; list rows 11 pixels apart from 11
  // below the list's top.
  std::vector<i32> menuRows = {5, 20, 35};
  for (i32 k = 0; k < 5; k++)
    menuRows.push_back(48 + 11 * k);
  for (i32 k = 0; k < 18; k++)
    menuRows.push_back(108 + 11 * k);
  fs::path copy = CopyOfDataSet("beside");
  fs::remove(copy / "softexp/splines.3d");
  fs::remove_all(copy / "out");
  const std::map<std::string, std::string> files = DataSetFiles(copy);
  for (const BesideTheView& c : cases) {
    SCOPED_TRACE(c.mode);
    std::vector<std::pair<i32, i32>> places;
    for (i32 y : menuRows)
      places.push_back({c.width - 20, y});
    for (i32 y = c.height - 162 + 16; y < c.height - 40; y += 11)
      for (i32 x : {4, 40, c.width / 2, c.width - 165})
        places.push_back({x, y});
    std::string script;
    i32 frame = 10, clicks = 0;
    for (auto [x, y] : places) {
      if (c.view.Contains(x, y))
        continue;
      std::string at = ":" + std::to_string(x) + ":" + std::to_string(y) + ":";
      for (const char* buttons : {"0,", "1,", "0,"})
        script += std::to_string(frame++) + at + buttons;
      frame++;
      clicks++;
    }
    EXPECT_GE(clicks, 3);
    const i32 frames = frame + 40;
    std::vector<std::vector<sPicture>> runs;
    for (const std::string& mouse : {std::string(), script}) {
      fs::path out = copy.string() + "-out";
      fs::remove_all(out);
      ASSERT_EQ(RunProgram(SHOW_PROGRAM, copy,
                    "PLATFORM_STEP_MS=20 PLATFORM_FRAMES=" + std::to_string(frames) + " PLATFORM_DUMP=" +
                        ShellWord(out.string()) + " PLATFORM_DUMP_EVERY=10" + (mouse.empty() ? "" : " PLATFORM_MOUSE=" + mouse),
                    c.mode),
                0)
          << Slurp(copy / "run.log");
      runs.emplace_back();
      for (i32 n = 0; n < frames; n += 10) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06d.png", n);
        runs.back().push_back(ReadPng(out / name));
        ASSERT_EQ(runs.back().back().width, c.width) << name;
      }
      fs::remove_all(out);
    }
    for (size_t n = 0; n < runs[0].size(); n++)
      EXPECT_TRUE(runs[0][n].pixels == runs[1][n].pixels) << "frame " << n * 10;
    EXPECT_EQ(ChangedFiles(files, DataSetFiles(copy)), "");
  }
  fs::remove_all(copy);
}

// A texture cache of 1,024 textures the data set does not have used to end
// every start at the first new texture ("Assertion in line 54, file
// engcache"). The show now plays as without a cache, says so once, and
// leaves the cache file as it was.
TEST_F(SmallShowRun, AFullTextureCacheLeavesTheShowPlaying)
{
  fs::path copy = CopyOfDataSet("cache");
  fs::remove_all(copy / "out");
  std::vector<sPicture> uncached;
  fs::remove(copy / "textures/cache.raw");
  ASSERT_EQ(PlayWhole(SHOW_PROGRAM, copy, "-w"), 0) << Slurp(copy / "run.log");
  for (i32 n = 0; n < SEGMENTS; n++)
    uncached.push_back(SegmentFrame(copy, n));

  std::string full;
  for (u32 i = 0; i < 1024; i++) {
    const u32 words[16] = {0x1000 + i, 8, 8, 5, 1, 5, 1};
    full.append(reinterpret_cast<const char*>(words), sizeof words);
  }
  std::ofstream(copy / "textures/cache.raw", std::ios::binary) << full;
  ASSERT_EQ(PlayWhole(SHOW_PROGRAM, copy, "-w"), 0) << Slurp(copy / "run.log");
  const std::string log = Slurp(copy / "run.log");
  // Said once: the log line, and again in the exit box's copy of the log.
  size_t said = 0;
  for (size_t at = 0; (at = log.find("textures/cache.raw is full (1024 textures)", at)) != std::string::npos; at++)
    said++;
  EXPECT_EQ(said, 2u) << log;
  EXPECT_LT(log.find("textures/cache.raw is full"), log.find("[error:]")) << log;
  for (i32 n = 0; n < SEGMENTS; n++)
    EXPECT_TRUE(SegmentFrame(copy, n).pixels == uncached[n].pixels) << "segment " << n;
  EXPECT_EQ(Slurp(copy / "textures/cache.raw"), full);
  fs::remove_all(copy);
}

// A run that fills the log buffer (16,384 bytes; 240 skipped animation
// events log 18 KB) and loses its frames: the exit box still ends with why
// and how many were lost, said once in the log and once in the box.
TEST_F(SmallShowRun, TheExitBoxEndsWithTheLostFramesWhenTheLogIsFull)
{
  fs::path copy = CopyOfDataSet("full-log");
  sWriteTestFile(copy.string(), "softexp/tulbrine.3d", Timeline(240));
  EXPECT_EQ(RunProgram(SHOW_PROGRAM, copy, "PLATFORM_STEP_MS=20 PLATFORM_FRAMES=260 PLATFORM_DUMP=/proc/nope", "-w"), 3);
  const std::string log = Slurp(copy / "run.log");
  const size_t box = log.find("[error:]\n");
  ASSERT_NE(box, std::string::npos) << log;
  const std::string text = log.substr(box + 9);
  EXPECT_GE(text.size(), size_t(LOG_BUFFER_SIZE));
  const std::string reason = "platform: PLATFORM_DUMP: cannot make folder /proc/nope: No such file or directory\n";
  const std::string count = "platform: 260 frames were not written; exit code 3\n";
  // On lines of its own: the full buffer ends inside a line.
  EXPECT_EQ(text.substr(text.size() - reason.size() - count.size() - 2), "\n" + reason + count + "\n")
      << text.substr(text.size() - 400);
  size_t said = 0;
  for (size_t at = 0; (at = log.find(count, at)) != std::string::npos; at++)
    said++;
  EXPECT_EQ(said, 2u);
  fs::remove_all(copy);
}

TEST(ShowStart, AMissingDataSetGivesOneClearMessage)
{
  fs::path empty = fs::temp_directory_path() / ("show_testdata-empty-" + std::to_string(getpid()));
  fs::create_directories(empty);
  EXPECT_EQ(RunProgram(SHOW_PROGRAM, empty, "PLATFORM_FRAMES=5", "-w"), 1);
  std::string log = Slurp(empty / "run.log");
  // The play script of the repository the show was built from, wherever its build folder is, as typed in the
  // folder it was started in.
  const fs::path root = fs::canonical(SHOW_SOURCE_DIR);
  EXPECT_NE(log.find("The data set \"tulbrine\" has no file \"fonts/quz_08.scl\". Make and play the default data "
                     "set with \"bash " + ShellWord((root / "scripts/play.sh").string()) + "\""),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Assertion"), std::string::npos) << log;
  fs::remove_all(empty);
}

// A clone moved or renamed with its build inside it: the source folder the
// build recorded is gone. Started where no data set is in sight, the show
// names the play script of the repository it sits in (REPO/build/bin/show),
// as typed where it was started, and the data set that script makes there;
// a program away from both names the script as typed in a repository's root.
TEST(ShowStart, AMovedCloneNamesThePlayScriptOfTheRepositoryItSitsIn)
{
  const fs::path root = fs::temp_directory_path() / ("show_testdata-moved it's-" + std::to_string(getpid()));
  fs::remove_all(root);
  const fs::path repository = root / "moved clone", start = root / "start";
  fs::create_directories(repository / "build/bin");
  fs::create_directories(repository / "scripts");
  std::ofstream(repository / "scripts/play.sh") << "#!/usr/bin/env bash\n";
  fs::create_directories(root / "away/bin");
  fs::create_directories(start);
  const struct {
    const char* what;
    fs::path program;
    std::string advice;
  } kCases[] = {
    {"in a repository", repository / "build/bin/show",
     "Make and play the default data set with \"bash " + ShellWord((repository / "scripts/play.sh").string()) +
         "\" (it is made into " + (repository / "build/data/pack/tulbrine").string() +
         "; vss=" + ShellWord((repository / "build/data/pack").string()) + " starts the show on it)."},
    {"away from both", root / "away/bin/show",
     "Make and play the default data set with \"bash scripts/play.sh\" (it is made into build/data/pack/tulbrine; "
     "vss=build/data/pack starts the show on it)."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    fs::copy_file(SHOW_SOURCES_GONE_PROGRAM, c.program);
    EXPECT_EQ(RunProgram(c.program.c_str(), start, "PLATFORM_FRAMES=5 env -u vss", "-w"), 1);
    const std::string log = Slurp(start / "run.log");
    EXPECT_NE(log.find("The data set \"tulbrine\" has no file \"fonts/quz_08.scl\". " + c.advice), std::string::npos)
        << log;
  }
  fs::remove_all(root);
}

// A command-line error selects no data set; started elsewhere than in the
// data set's folder, the program then ends with the error as the cause.
TEST(ShowStart, ACommandLineErrorIsNamedAsTheCauseOfAMissingDataSet)
{
  fs::path empty = fs::temp_directory_path() / ("show_testdata-cmdline-" + std::to_string(getpid()));
  fs::create_directories(empty);
  const char* const options =
      "Options: -w a window, -f W H D full screen of W x H pixels at D bits, -p NAME the data set, -c N the "
      "device's feature bits, -h the log on the console, -e the editing tool\n";
  const char* const mode = "-f needs W H D";
  const char* const size = "-f needs W and H from 1 to 16384";
  const char* const name = "-p needs NAME (a NAME ends at a blank, a control character or a byte above 0x7F)";
  const struct {
    const char* arguments;
    const char* rest;
    const char* need;
  } cases[] = {
    {"-f abc", " abc", mode},
    {"-f 640", "", mode},
    {"-f -640 -480 32", " -640 -480 32", mode},
    {"-c abc", " abc", "-c needs N"},
    {"-p", "", name},
    {"-f 640 480 32 -p", "", name},
    {"-p \xC3\xBC" "bung", " \xC3\xBC" "bung", name},
    {"-f 99999 480 32", " 99999 480 32", size},
    {"-w -f 99999 480 32", " 99999 480 32", size},
    {"-f 99999 480 32 -w", " 99999 480 32 -w", size},
    {"-f 640 0 32", " 0 32", size},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(RunProgram(SHOW_PROGRAM, empty, "PLATFORM_FRAMES=5", c.arguments), 1);
    std::string log = Slurp(empty / "run.log");
    EXPECT_NE(log.find(std::string("[Loader]\nCommand line error at <") + c.rest + ">: " + c.need + "\n" + options +
                       "The data set \"tulbrine\" has no file \"fonts/quz_08.scl\"."),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("bad size"), std::string::npos) << log;
  }
  fs::remove_all(empty);
}

// -p with a data set whose folder is not there: the fatal message names the
// folder first, as the reason its files are missing.
TEST(ShowStart, AMissingDataSetFolderIsNamed)
{
  fs::path start = fs::temp_directory_path() / ("show_testdata-folder-" + std::to_string(getpid()));
  fs::create_directories(start / "build/data/pack");
  EXPECT_EQ(RunProgram(SHOW_PROGRAM, start, "PLATFORM_FRAMES=5 vss=build/data/pack", "-w -p nonexist"), 1);
  std::string log = Slurp(start / "run.log");
  EXPECT_NE(log.find("[Loader]\nThe data set's folder <build/data/pack/nonexist> does not exist\nThe data set "
                     "\"nonexist\" has no file \"fonts/quz_08.scl\"."),
            std::string::npos)
      << log;
  fs::remove_all(start);
}

// Started in the data set's folder, the program plays on after the error
// (an unusable mode size is not taken: the default mode plays), and after
// a data set's folder that is not there.
TEST_F(SmallShowRun, ACommandLineErrorInTheDataSetsFolderStillPlays)
{
  const struct {
    const char* arguments;
    const char* line;
  } cases[] = {
    {"-w -c abc", "Command line error at < abc>: -c needs N\n"},
    {"-w -f 99999 480 32", "Command line error at < 99999 480 32>: -f needs W and H from 1 to 16384\n"},
    {"-w -p nonexist", "The data set's folder <nowhere/nonexist> does not exist\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    fs::remove_all(*dir_ / "out");
    const char* settings =
        "PLATFORM_STEP_MS=20 PLATFORM_FRAMES=30 PLATFORM_DUMP=out PLATFORM_DUMP_EVERY=25 vss=nowhere";
    ASSERT_EQ(RunProgram(SHOW_PROGRAM, *dir_, settings, c.arguments), 0) << Slurp(*dir_ / "run.log");
    std::string log = Slurp(*dir_ / "run.log");
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    EXPECT_EQ(log.find("Options:"), std::string::npos) << log;
    sPicture frame = ReadPng(*dir_ / "out/frame-000025.png");
    EXPECT_EQ(frame.width, 640);
    EXPECT_GT(LitShare(frame), 0.02);
  }
}

} // namespace
