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
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "base/math.h"
#include "scene/scene.h"
#include "tests/pngread.h"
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

std::vector<u8> Timeline()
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
  std::string command = "cd '" + dir.string() + "' && PLATFORM_DISPLAY=headless PLATFORM_AUDIO=none " + settings +
                        " '" + program + "' " + arguments + " > run.log 2>&1";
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
  int status = std::system(("cd '" + start.string() + "' && " + example + " > run.log 2>&1").c_str());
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
  std::string command = "cd '" + start.string() + "' && PLATFORM_DISPLAY=headless PLATFORM_STEP_MS=20 "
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

TEST(ShowStart, AMissingDataSetGivesOneClearMessage)
{
  fs::path empty = fs::temp_directory_path() / ("show_testdata-empty-" + std::to_string(getpid()));
  fs::create_directories(empty);
  EXPECT_EQ(RunProgram(SHOW_PROGRAM, empty, "PLATFORM_FRAMES=5", "-w"), 1);
  std::string log = Slurp(empty / "run.log");
  EXPECT_NE(log.find("The data set \"tulbrine\" has no file \"fonts/quz_08.scl\". Make and play the default data "
                     "set with \"bash scripts/play.sh\""),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Assertion"), std::string::npos) << log;
  fs::remove_all(empty);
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
  const struct {
    const char* arguments;
    const char* rest;
  } cases[] = {{"-f abc", " abc"}, {"-f 640", ""}, {"-f -640 -480 32", " -640 -480 32"}, {"-c abc", " abc"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(RunProgram(SHOW_PROGRAM, empty, "PLATFORM_FRAMES=5", c.arguments), 1);
    std::string log = Slurp(empty / "run.log");
    EXPECT_NE(log.find(std::string("[Loader]\nCommand line error at <") + c.rest + ">\n" + options +
                       "The data set \"tulbrine\" has no file \"fonts/quz_08.scl\"."),
              std::string::npos)
        << log;
  }
  fs::remove_all(empty);
}

// Started in the data set's folder, the program plays on after the error.
TEST_F(SmallShowRun, ACommandLineErrorInTheDataSetsFolderStillPlays)
{
  fs::remove_all(*dir_ / "out");
  const char* settings = "PLATFORM_STEP_MS=20 PLATFORM_FRAMES=30 PLATFORM_DUMP=out PLATFORM_DUMP_EVERY=25";
  ASSERT_EQ(RunProgram(SHOW_PROGRAM, *dir_, settings, "-w -c abc"), 0)
      << Slurp(*dir_ / "run.log");
  std::string log = Slurp(*dir_ / "run.log");
  EXPECT_NE(log.find("Command line error at < abc>\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Options:"), std::string::npos) << log;
  EXPECT_GT(LitShare(ReadPng(*dir_ / "out/frame-000025.png")), 0.02);
}

} // namespace
