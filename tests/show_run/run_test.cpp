// The whole show on the default data set, played headless from start to end:
// the middle frame of every storyboard segment is not black, and differs from
// the same frame of a run whose timeline switches nothing on but the sky (so
// the segment's models and effects are drawn). The frames make the contact
// sheet build/show_contact_sheet.png, 14 thumbnails in segment order.
#include "tools/dataset/dataset.h"
#include "tools/dataset/places.h"
#include "tools/dataset/song.h"

#include "platform/display/ddraw.h"
#include "scene/scene.h"
#include "tests/pngread.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

#ifndef SHOW_RUN_STEP_MS
#define SHOW_RUN_STEP_MS 40
#endif
constexpr int kStep = SHOW_RUN_STEP_MS;
constexpr int kFrames = SONG_ORDERS * SONG_PATTERN_MS / kStep + 2;
// Segment middles lie on multiples of half a pattern (3,840 ms).
constexpr int kDumpEvery = 3840 / kStep;

const fs::path kRoot = fs::path(SHOW_BUILD_DIR) / "show_run";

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

int RunShow(const fs::path& folder, const fs::path& out)
{
  fs::remove_all(out);
  fs::create_directories(out);
  std::string command = "cd '" + (folder / "tulbrine").string() +
                        "' && PLATFORM_DISPLAY=headless PLATFORM_AUDIO=none PLATFORM_STEP_MS=" +
                        std::to_string(kStep) + " PLATFORM_FRAMES=" + std::to_string(kFrames) +
                        " PLATFORM_DUMP='" + out.string() + "' PLATFORM_DUMP_EVERY=" + std::to_string(kDumpEvery) +
                        " '" SHOW_PROGRAM "' -w -p tulbrine > '" + out.string() + ".log' 2>&1";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The dumped frame nearest to the middle of segment n (1-14).
sPicture SegmentFrame(const fs::path& out, int n)
{
  int middle = (gSegmentOrders[n - 1] + gSegmentOrders[n]) * SONG_PATTERN_MS / 2;
  char name[32];
  std::snprintf(name, sizeof name, "frame-%06d.png", middle / kStep);
  return ReadPng(out / name);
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

}  // namespace

TEST(ShowRun, EverySegmentShowsItsModelsAndEffects)
{
  MakeDataSet(kRoot / "full", false);
  MakeDataSet(kRoot / "bare", true);
  ASSERT_EQ(RunShow(kRoot / "full", kRoot / "full-frames"), 0);
  ASSERT_EQ(RunShow(kRoot / "bare", kRoot / "bare-frames"), 0);
  std::vector<sPicture> frames;
  for (int n = 1; n <= SONG_SEGMENTS; n++) {
    SCOPED_TRACE("segment " + std::to_string(n));
    sPicture full = SegmentFrame(kRoot / "full-frames", n), bare = SegmentFrame(kRoot / "bare-frames", n);
    ASSERT_EQ(full.width, 640);
    EXPECT_GT(MeanLevel(full), 12.0);
    EXPECT_GT(DifferentShare(full, bare), 0.02);
    frames.push_back(full);
  }
  WriteContactSheet(frames, fs::path(SHOW_BUILD_DIR) / "show_contact_sheet.png");
}
