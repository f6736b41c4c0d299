// The whole show on the default data set, played headless from start to end:
// frame i is made at song time i x step, and a segment's cut shows from the
// frame after the one made at the cut's time; the camera of view 0 never
// enters the world (above the terrain and the floor while they are shown,
// outside the basin, the rig's column and the set pieces), no stretch of
// more than a second outside the fades is one flat colour or nothing but the
// sky, and the middle frame of every storyboard segment is not black and
// differs from the same frame of a run whose timeline switches nothing on but
// the sky (so the segment's models and effects are drawn). The middle frames
// make the contact sheet build/show_contact_sheet.png, 14 thumbnails in
// segment order. Without one model file, the frames that do not show its
// models are the full data set's.
#include "tools/dataset/dataset.h"
#include "tools/dataset/places.h"
#include "tools/dataset/song.h"
#include "scene/visstream.h"
#include "tests/show_whole/cameralog.h"

#include "base/loadsave.h"
#include "engine/modeldata.h"
#include "platform/display/ddraw.h"
#include "scene/scene.h"
#include "tests/pngread.h"
#include "tests/shellword.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

#ifndef SHOW_WHOLE_STEP_MS
#define SHOW_WHOLE_STEP_MS 40
#endif
constexpr int kStep = SHOW_WHOLE_STEP_MS;
constexpr int kFrames = SONG_ORDERS * SONG_PATTERN_MS / kStep + 2;
// Segment middles lie on multiples of half a pattern (3,840 ms).
constexpr int kDumpEvery = 3840 / kStep;

const fs::path kRoot = fs::path(SHOW_BUILD_DIR) / "show_whole";

// The loose data set into folder/tulbrine; with bare, a timeline whose
// splines show only the sky.
void MakeDataSet(const fs::path& folder, bool bare)
{
  fs::remove_all(folder);
  sDataSetFiles files;
  files.root = (folder / "tulbrine").string();
  sBuildLooseDataSet(files);
  ASSERT_FALSE(files.failed);
  if (!bare)
    return;
  std::string name = files.PathOf("softexp/tulbrine.3d");
  sScene scene;
  scene.Load(name.c_str());
  for (u32 i = 0; i < scene.markerCount; i++)
    scene.markers[i]->visibility &= 1u << REC_WALKER_FRAME | 1u << REC_SKY | 1u << REC_SKY2;
  ASSERT_TRUE(scene.Save(name.c_str()));
}

// Runs showcamera on the data set in folder, dumping every dumpEvery-th
// frame into out and writing the camera log out.camera (and its rows).
int RunShow(const fs::path& folder, const fs::path& out, int step = kStep, int dumpEvery = kDumpEvery)
{
  fs::remove_all(out);
  fs::create_directories(out);
  const int frames = SONG_ORDERS * SONG_PATTERN_MS / step + 2;
  std::string command = "cd " + ShellWord((folder / "tulbrine").string()) +
                        " && PLATFORM_DISPLAY=headless PLATFORM_AUDIO=none PLATFORM_STEP_MS=" +
                        std::to_string(step) + " PLATFORM_FRAMES=" + std::to_string(frames) +
                        " PLATFORM_DUMP=" + ShellWord(out.string()) + " PLATFORM_DUMP_EVERY=" +
                        std::to_string(dumpEvery) + " " + ShellWord(SHOW_CAMERA_PROGRAM) + " " +
                        ShellWord(out.string() + ".camera") + " -w -p tulbrine > " + ShellWord(out.string() + ".log") +
                        " 2>&1";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double MeanLevel(const sPicture& p)
{
  double sum = 0;
  for (uint32_t v : p.pixels)
    sum += ((v >> 16 & 255) + (v >> 8 & 255) + (v & 255)) / 3.0;
  return p.pixels.empty() ? 0 : sum / double(p.pixels.size());
}

double DifferentShare(const sPicture& a, const sPicture& b)
{
  if (a.pixels.size() != b.pixels.size() || a.pixels.empty())
    return 0;
  size_t different = 0;
  for (size_t i = 0; i < a.pixels.size(); i++)
    different += (a.pixels[i] & 0xFFFFFF) != (b.pixels[i] & 0xFFFFFF);
  return double(different) / double(a.pixels.size());
}

// 14 thumbnails of 160 x 120, seven to a row.
void WriteContactSheet(const std::vector<sPicture>& frames, const fs::path& path)
{
  const int w = 160, h = 120, columns = 7;
  std::vector<uint32_t> sheet(size_t(w * columns) * size_t(h * 2), 0xFF000000);
  for (size_t k = 0; k < frames.size(); k++) {
    const sPicture& f = frames[k];
    if (f.pixels.empty())
      continue;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        uint32_t v = f.At(x * f.width / w, y * f.height / h);
        sheet[size_t((int(k) / columns) * h + y) * size_t(w * columns) + size_t((int(k) % columns) * w + x)] = v;
      }
  }
  sDDWritePng(path.c_str(), sheet.data(), w * columns, h * 2);
}

// One line of the camera log (cameralog.h).
struct sCameraFrame {
  int time = 0;
  double x = 0, y = 0, z = 0, ground = 0;
  unsigned visible = 0;
  int fade = 0;
  double flat = 0;
  struct Box {
    int record;
    double lo[3], hi[3];
  };
  std::vector<Box> boxes;
};

std::vector<sCameraFrame> ReadCameraLog(const fs::path& path)
{
  std::vector<sCameraFrame> frames;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    sCameraFrame f;
    int count = 0;
    words >> f.time >> f.x >> f.y >> f.z >> f.ground >> f.visible >> f.fade >> f.flat >> count;
    for (int k = 0; k < count; k++) {
      sCameraFrame::Box b;
      words >> b.record >> b.lo[0] >> b.lo[1] >> b.lo[2] >> b.hi[0] >> b.hi[1] >> b.hi[2];
      f.boxes.push_back(b);
    }
    if (!words)
      break;
    frames.push_back(f);
  }
  return frames;
}

int SegmentAt(int ms)
{
  for (int n = 1; n < SONG_SEGMENTS; n++)
    if (ms < gSegmentOrders[n] * SONG_PATTERN_MS)
      return n;
  return SONG_SEGMENTS;
}

std::string Where(int frame, const sCameraFrame& f)
{
  char text[160];
  std::snprintf(text, sizeof text, "frame %d at %.2f s (segment %d), camera (%.0f, %.0f, %.0f): ", frame,
                f.time / 1000.0, SegmentAt(f.time), f.x, f.y, f.z);
  return text;
}

// Clearances of the camera, in world units: the terrain's drawn faces lie a
// little off the heights sTerrainHeight reads between grid points.
constexpr double kAboveTerrain = 150;
constexpr double kAboveFloor = 50;

// Empty when the camera of f stands where it may, else what it is inside of.
std::string CameraFault(const sCameraFrame& f)
{
  char text[160];
  if (f.visible & 1u << REC_TERRAIN && f.y < f.ground + kAboveTerrain) {
    std::snprintf(text, sizeof text, "%.0f units above the terrain (%.0f)", f.y - f.ground, f.ground);
    return text;
  }
  if (f.visible & 1u << REC_FLOOR && f.y < FLOOR_Y + kAboveFloor) {
    std::snprintf(text, sizeof text, "%.0f units above the walkers' floor", f.y - FLOOR_Y);
    return text;
  }
  for (const sCameraFrame::Box& b : f.boxes) {
    double p[3] = {f.x, f.y, f.z};
    bool inside = true;
    for (int k = 0; k < 3; k++)
      inside = inside && p[k] > b.lo[k] && p[k] < b.hi[k];
    if (inside) {
      std::snprintf(text, sizeof text, "inside the bounds of record %d, (%.0f, %.0f, %.0f) - (%.0f, %.0f, %.0f)",
                    b.record, b.lo[0], b.lo[1], b.lo[2], b.hi[0], b.hi[1], b.hi[2]);
      return text;
    }
  }
  return "";
}

// The row hashes of every frame of a run (cameralog.h), height words each.
std::vector<uint32_t> ReadRows(const fs::path& camera)
{
  std::ifstream in(camera.string() + ".rows", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uint32_t> rows(bytes.size() / 4);
  std::memcpy(rows.data(), bytes.data(), rows.size() * 4);
  return rows;
}


sPicture Frame(const char* run, int frame)
{
  char name[32];
  std::snprintf(name, sizeof name, "frame-%06d.png", frame);
  return ReadPng(kRoot / run / name);
}

// At every frame: the first frame whose camera stands inside the world fails
// with its time and segment.
void CheckCamera(const std::vector<sCameraFrame>& frames)
{
  for (size_t i = 0; i < frames.size(); i++) {
    std::string fault = CameraFault(frames[i]);
    if (!fault.empty()) {
      ADD_FAILURE() << Where(int(i), frames[i]) << fault;
      return;
    }
  }
}

// Frame i of the run is made at song time i x step: the stepped clock, the
// song's clock and the present count go together from the first frame on.
void CheckFrameTimes(const std::vector<sCameraFrame>& frames)
{
  for (size_t i = 0; i < frames.size(); i++)
    if (frames[i].time != int(i) * kStep) {
      ADD_FAILURE() << Where(int(i), frames[i]) << "made at " << frames[i].time << " ms, not " << int(i) * kStep;
      return;
    }
}

// Where a segment starts with a cut (a jump of the camera four times as far
// as any other step of the frames around the start), the frame made at the
// start's time still shows the segment before: an event fires in the first
// frame whose time is past the event's, so the jump comes with the next.
void CheckCuts(const std::vector<sCameraFrame>& frames)
{
  for (int n = 2; n <= SONG_SEGMENTS; n++) {
    int at = gSegmentOrders[n - 1] * SONG_PATTERN_MS / kStep;
    if (at < 2 || size_t(at) + 3 > frames.size())
      continue;
    std::vector<double> steps;   // steps[k]: from frame at + k - 2 to at + k - 1
    for (int k = at - 1; k <= at + 2; k++) {
      const sCameraFrame &a = frames[size_t(k - 1)], &b = frames[size_t(k)];
      steps.push_back(std::hypot(b.x - a.x, b.y - a.y, b.z - a.z));
    }
    size_t jump = size_t(std::max_element(steps.begin(), steps.end()) - steps.begin());
    double others = 0;
    for (size_t k = 0; k < steps.size(); k++)
      others = k == jump ? others : std::max(others, steps[k]);
    if (steps[jump] < 200 || steps[jump] < 4 * others)
      continue;
    EXPECT_EQ(int(jump) + at - 1, at + 1) << "segment " << n << ": the camera cuts into frame " << int(jump) + at - 1
                                          << ", not into the frame after the start's (" << at << ")";
  }
}

// Outside the fades (while no fade colour covers half of the frame), no
// stretch of frames longer than a second is one flat colour (97 % of view
// 0's pixels) or nothing but the sky (the sky-only run's frame in all but 1 %
// of the rows). The first such stretch fails with its start.
void CheckEmptyStretches(const std::vector<sCameraFrame>& full, const std::vector<uint32_t>& fullRows,
                         const std::vector<uint32_t>& bareRows)
{
  ASSERT_EQ(fullRows.size(), bareRows.size());
  const size_t height = fullRows.size() / full.size();
  ASSERT_EQ(height * full.size(), fullRows.size());
  int start = -1;
  for (size_t i = 0; i < full.size(); i++) {
    size_t different = 0;
    for (size_t y = 0; y < height; y++)
      different += fullRows[i * height + y] != bareRows[i * height + y];
    bool empty = full[i].fade < 0x80 && (full[i].flat > 0.97 || different < height / 100);
    if (!empty) {
      start = -1;
      continue;
    }
    if (start < 0)
      start = int(i);
    if (full[i].time - full[size_t(start)].time > 1000) {
      ADD_FAILURE() << Where(start, full[size_t(start)]) << "the frames are one flat colour or only the sky for "
                    << full[i].time - full[size_t(start)].time << " ms";
      return;
    }
  }
}

// The middle frame of every segment is not black and differs from the
// sky-only run's; they make the contact sheet.
void CheckSegmentMiddles()
{
  std::vector<sPicture> frames;
  for (int n = 1; n <= SONG_SEGMENTS; n++) {
    SCOPED_TRACE("segment " + std::to_string(n));
    int middle = (gSegmentOrders[n - 1] + gSegmentOrders[n]) * SONG_PATTERN_MS / 2;
    sPicture full = Frame("full-frames", middle / kStep), bare = Frame("bare-frames", middle / kStep);
    ASSERT_EQ(full.width, 640);
    EXPECT_GT(MeanLevel(full), 12.0);
    EXPECT_GT(DifferentShare(full, bare), 0.02);
    frames.push_back(full);
  }
  WriteContactSheet(frames, fs::path(SHOW_BUILD_DIR) / "show_contact_sheet.png");
}

// Records the visibility stream of the loose data set in folder with
// recordvis (as makedata does); false when the recording failed.
bool RecordStream(const fs::path& folder)
{
  std::string command = "PLATFORM_DISPLAY=headless PLATFORM_AUDIO=none PLATFORM_STEP_MS=100 " +
                        ShellWord(RECORDVIS_PROGRAM) + " " + ShellWord((folder / "tulbrine").string()) + " > " +
                        ShellWord((folder / "recordvis.log").string()) + " 2>&1";
  int status = std::system(command.c_str());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// Both runs through showcamera, once (each is the whole show): the data set
// with its timeline, and the copy whose timeline shows only the sky.
TEST(WholeShow, TheCameraStaysOutOfTheWorldAndEverySegmentShowsItsModels)
{
  MakeDataSet(kRoot / "full", false);
  MakeDataSet(kRoot / "bare", true);
  ASSERT_EQ(RunShow(kRoot / "full", kRoot / "full-frames"), 0);
  ASSERT_EQ(RunShow(kRoot / "bare", kRoot / "bare-frames"), 0);
  std::vector<sCameraFrame> full = ReadCameraLog(kRoot / "full-frames.camera");
  ASSERT_GE(full.size(), size_t(kFrames - 2));
  ASSERT_EQ(ReadCameraLog(kRoot / "bare-frames.camera").size(), full.size());
  EXPECT_GE(full.back().time, SONG_ORDERS * SONG_PATTERN_MS - 2 * kStep);
  {
    SCOPED_TRACE("frame times");
    CheckFrameTimes(full);
    CheckCuts(full);
  }
  {
    SCOPED_TRACE("the camera");
    CheckCamera(full);
  }
  {
    SCOPED_TRACE("empty stretches");
    CheckEmptyStretches(full, ReadRows(kRoot / "full-frames.camera"), ReadRows(kRoot / "bare-frames.camera"));
  }
  {
    SCOPED_TRACE("segment middles");
    CheckSegmentMiddles();
  }
}

// The stream and the engine number models by their place in the load order.
// Without the rig's base file (eight models, the third file) every other
// model keeps its number: each frame in which the rig is not switched on is
// the full data set's frame, row for row, and many frames with the rig lack
// it.
TEST(WholeShow, AMissingModelFileChangesOnlyTheFramesOfItsModels)
{
  const int step = 100;
  const fs::path full = kRoot / "model-full", missing = kRoot / "model-missing";
  MakeDataSet(full, false);
  ASSERT_TRUE(RecordStream(full));
  fs::remove_all(missing);
  fs::copy(full, missing, fs::copy_options::recursive);
  ASSERT_TRUE(fs::remove(missing / "tulbrine/models/tlbrve30.wdo"));
  ASSERT_EQ(RunShow(full, kRoot / "model-full-frames", step, 1 << 20), 0);
  ASSERT_EQ(RunShow(missing, kRoot / "model-missing-frames", step, 1 << 20), 0);
  std::ifstream log(kRoot / "model-missing-frames.log");
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("models/tlbrve30.wdo: not loaded, its models keep their places and are not drawn"),
            std::string::npos);

  std::vector<sCameraFrame> frames = ReadCameraLog(kRoot / "model-full-frames.camera");
  std::vector<uint32_t> fullRows = ReadRows(kRoot / "model-full-frames.camera");
  std::vector<uint32_t> missingRows = ReadRows(kRoot / "model-missing-frames.camera");
  ASSERT_GE(frames.size(), size_t(SONG_ORDERS * SONG_PATTERN_MS / step));
  ASSERT_EQ(missingRows.size(), fullRows.size());
  const size_t height = fullRows.size() / frames.size();
  ASSERT_EQ(height * frames.size(), fullRows.size());
  int compared = 0, rigFrames = 0, rigDiffers = 0;
  for (size_t i = 0; i < frames.size(); i++) {
    bool same = std::equal(fullRows.begin() + long(i * height), fullRows.begin() + long((i + 1) * height),
                           missingRows.begin() + long(i * height));
    if (frames[i].visible & 1u << REC_RIG) {
      rigFrames++;
      rigDiffers += !same;
      continue;
    }
    compared++;
    if (!same) {
      ADD_FAILURE() << Where(int(i), frames[i]) << "differs from the full data set's frame without the rig";
      break;
    }
  }
  EXPECT_GT(compared, int(frames.size()) * 3 / 4);
  // The base is out of the picture in some of the rig's frames.
  EXPECT_GT(rigDiffers, rigFrames / 4);
}

// The recorded stream counts, at the middle of every segment, at least one
// model standing on a record that the segment switches on (beside the sky).
TEST(WholeShow, TheRecordedStreamSeesEverySegmentsModels)
{
  fs::path folder = kRoot / "recorded";
  MakeDataSet(folder, false);
  fs::path loose = folder / "tulbrine";
  ASSERT_TRUE(RecordStream(folder));
  std::ifstream in(loose / "tulbrine.vis", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<u16> stream(bytes.size() / 2);
  for (size_t i = 0; i < stream.size(); i++)
    stream[i] = u16(u8(bytes[2 * i]) | u8(bytes[2 * i + 1]) << 8);
  std::vector<sVisRecord> records;
  ASSERT_TRUE(sDecodeVisStream(stream, &records));

  // Each model's first record, in the show's registration order: the model
  // files by slot, then the procedural torus (24), terrain (16) and clouds.
  std::vector<i32> firstRecords;
  for (const char* name : {"tlbrve10", "tlbrve20", "tlbrve30", "tlbrve40", "tlbrve50", "tlbrve60", "tlbrve70",
                           "tlbrve80", "tlbrve90", "tlbrvea0", "tlbrveb0", "tlbrvec0", "yoda", "death", "hund"}) {
    std::ifstream model(loose / "models" / (std::string(name) + ".wdo"), std::ios::binary);
    std::vector<char> data((std::istreambuf_iterator<char>(model)), std::istreambuf_iterator<char>());
    std::vector<u32> words(data.size() / 4);
    std::memcpy(words.data(), data.data(), words.size() * 4);
    for (u32 at = 0; at < words.size();) {
      const sModelData* block = reinterpret_cast<const sModelData*>(&words[at]);
      firstRecords.push_back(i32(*reinterpret_cast<const u32*>(block->Section(block->instances)) & INSTANCE_OBJECT));
      if (block->IsLast())
        break;
      at += (block->size & BLOCK_SIZE_MASK) / 4;
    }
  }
  for (i32 r : {REC_TORUS, REC_TERRAIN, 32, 36, 40, 88, 92, 96})
    firstRecords.push_back(r);

  sScene timeline;
  timeline.Load((loose / "softexp" / "tulbrine.3d").c_str());
  timeline.ResetTracks();
  const u32 sky = 1u << REC_WALKER_FRAME | 1u << REC_SKY | 1u << REC_SKY2;
  for (int n = 1; n <= SONG_SEGMENTS; n++) {
    int middle = (gSegmentOrders[n - 1] + gSegmentOrders[n]) * SONG_PATTERN_MS / 2;
    for (int t = 0; t <= middle; t += 100)
      timeline.SetTime(t, true);
    u32 subject = timeline.visibility & ~sky;
    std::vector<int> counts(firstRecords.size(), 0);
    for (const sVisRecord& r : records)
      if (r.time <= middle)
        for (u16 c : r.codes) {
          ASSERT_LT(size_t(c & 0xFFF), counts.size());
          counts[c & 0xFFF] += (c & 0xF000) == 0x3000 ? 1 : -1;
        }
    int seen = 0;
    for (size_t m = 0; m < firstRecords.size(); m++) {
      i32 first = firstRecords[m];
      u32 bit = first < 32 ? 1u << first : first == REC_MORPH_OBJECT ? 1u << REC_MORPH
                : first >= 44 && first <= 72 ? 1u << REC_RIG : sClockPlacedSwitches(first);
      seen += counts[m] > 0 && (bit & subject) != 0;
    }
    EXPECT_GT(seen, 0) << "segment " << n;
  }
}
