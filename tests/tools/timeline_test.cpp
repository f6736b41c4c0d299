// The show's timeline as the director plays it: loaded from the saved file,
// moved through the song in 100 ms steps; every event kind and value shape
// is used, cuts fall on pattern starts and each segment shows its switches.
#include "tools/dataset/dataset.h"
#include "tools/dataset/places.h"
#include "tools/dataset/song.h"
#include "tools/dataset/timeline.h"

#include "scene/scene.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace fs = std::filesystem;

class Timeline : public ::testing::Test {
 protected:
  static void SetUpTestSuite()
  {
    char pattern[] = "/tmp/timeline-XXXXXX";
    root = new std::string(mkdtemp(pattern));
    sDataSetFiles files;
    files.root = *root;
    sMakeTimelineFile(files);
    ASSERT_FALSE(files.failed);
    scene = new sScene;
    scene->Load((*root + "/softexp/tulbrine.3d").c_str());
  }
  static void TearDownTestSuite()
  {
    delete scene;
    fs::remove_all(*root);
    delete root;
  }
  static std::string* root;
  static sScene* scene;
};
std::string* Timeline::root;
sScene* Timeline::scene;

static i32 SegmentStart(i32 n)
{
  return gSegmentOrders[n - 1] * SONG_PATTERN_MS;
}

TEST_F(Timeline, UsesEveryEventKindValueShapeAndTrack)
{
  std::set<i32> kinds, funcs, tracks, posts;
  for (u32 i = 0; i < scene->eventCount; i++) {
    const sEvent& e = *scene->events[i];
    kinds.insert(e.kind);
    tracks.insert(e.track);
    if (e.kind == EVENT_SPECIAL_FX || e.kind == EVENT_ANIMATION || e.kind == EVENT_START_SPLINE)
      funcs.insert(e.func);
    if (e.kind == EVENT_SPECIAL_FX)
      posts.insert(e.nr);
    EXPECT_GT(e.duration, 10);
    EXPECT_GE(e.time, 0);
    EXPECT_LT(e.time, SONG_ORDERS * SONG_PATTERN_MS);
  }
  EXPECT_EQ(kinds, (std::set<i32>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(funcs, (std::set<i32>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(tracks.size(), 16u);
  for (i32 fx : {i32(FX_FADE), i32(FX_SHAKE), i32(FX_ZOOM), i32(FX_LINES), i32(FX_TEXT), 2, 3, 4, 5, 6, 7, 8})
    EXPECT_TRUE(posts.count(fx)) << fx;
}

TEST_F(Timeline, CameraCutsFallOnPatternStartsAndSplinesFitTheToolsTimeline)
{
  i32 cuts = 0;
  for (u32 i = 0; i < scene->eventCount; i++) {
    const sEvent& e = *scene->events[i];
    if (e.kind == EVENT_START_SPLINE && e.frame == 0) {
      EXPECT_EQ(e.time % SONG_PATTERN_MS, 0) << e.time;
      sMarker* keys[SPLINE_MAX_KEYS];
      EXPECT_GE(scene->GetMarkers(e.nr, SPLINE_MAX_KEYS, keys), 2);
      cuts++;
    }
  }
  EXPECT_EQ(cuts, SONG_SEGMENTS);
  for (u32 i = 0; i < scene->markerCount; i++) {
    EXPECT_GE(scene->markers[i]->time, 0);
    EXPECT_LE(scene->markers[i]->time, 30000);
  }
}

// What each segment must switch on (bits of the visibility mask), at its middle.
static const std::pair<i32, std::vector<i32>> kShows[] = {
  {1, {REC_SKY, REC_SKY2, REC_TORUS}},
  {2, {REC_TORUS}},
  {3, {REC_TERRAIN}},
  {4, {REC_TERRAIN, REC_CLOUDS_A, REC_CLOUDS_B}},
  {5, {REC_FLOOR}},
  {6, {REC_WATER}},
  {7, {REC_FOUNTAINS}},
  {8, {REC_RIG}},
  {9, {REC_MORPH}},
  {10, {1, 2, 3, 5, 6, 7, 9, 10, 14, 21, 22, 23, REC_CREATURE, REC_ANIMAL}},
  {11, {REC_MONOLITH}},
  {12, {REC_TORUS, REC_TERRAIN}},
  {13, {REC_RIG, REC_FOUNTAINS, REC_MORPH, REC_WATER, REC_TERRAIN, REC_CLOUDS_A, REC_CLOUDS_B, REC_FLOOR, REC_TORUS,
        1, 21, REC_MONOLITH}},
  {14, {REC_TORUS}},
};

TEST_F(Timeline, EachSegmentShowsItsSwitchesAtItsMiddle)
{
  scene->ResetTracks();
  size_t next = 0;
  for (i32 t = 0; t < SONG_ORDERS * SONG_PATTERN_MS && next < std::size(kShows); t += 100) {
    scene->SetTime(t, true);
    i32 n = kShows[next].first;
    i32 middle = (SegmentStart(n) + gSegmentOrders[n] * SONG_PATTERN_MS) / 2;
    if (t < middle)
      continue;
    for (i32 bit : kShows[next].second)
      EXPECT_TRUE(scene->visibility >> bit & 1) << "segment " << n << " bit " << bit;
    // Only the break shows a single piece: the others are off there.
    if (n == 11) {
      EXPECT_FALSE(scene->visibility >> REC_TERRAIN & 1);
    }
    next++;
  }
  EXPECT_EQ(next, std::size(kShows));
}

TEST_F(Timeline, PostEffectsRunOneABarInTheirSegment)
{
  scene->ResetTracks();
  std::vector<i32> seen;
  for (i32 t = 0; t < SegmentStart(13); t += 100) {
    scene->SetTime(t, true);
    const sTrack& pulse = scene->tracks[3];
    if (pulse.kind == EVENT_SPECIAL_FX && pulse.nr >= 2 && pulse.nr <= 8 && pulse.value > 0 &&
        (seen.empty() || seen.back() != pulse.nr)) {
      EXPECT_GE(t, SegmentStart(12));
      seen.push_back(pulse.nr);
    }
  }
  EXPECT_EQ(seen, (std::vector<i32>{2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(Timeline, TheShowStartsBlackAndEndsBlack)
{
  scene->ResetTracks();
  scene->SetTime(1, true);
  const sTrack& fade = scene->tracks[2];
  EXPECT_EQ(fade.nr, FX_FADE);
  EXPECT_GT(fade.value, 0xF000);
  scene->SetTime(SONG_ORDERS * SONG_PATTERN_MS - 1, true);
  EXPECT_EQ(fade.nr, FX_FADE);
  EXPECT_EQ(fade.color >> 24, 0xFFu);
  EXPECT_GT(fade.value, 0xF000);
}

// A fade spline blends until the camera track's end, which is the next
// segment's start: it must be over by then, or it pulls every later camera.
TEST_F(Timeline, NoCameraBlendOutlivesItsSegment)
{
  scene->ResetTracks();
  for (i32 t = 0; t < SONG_ORDERS * SONG_PATTERN_MS; t += 100) {
    scene->SetTime(t, true);
    for (const sTrack& track : scene->tracks)
      if (track.kind == EVENT_FADE_SPLINE) {
        EXPECT_LT(t, SegmentStart(5)) << "fade spline still running";
      }
  }
}

// The cloud layer: each of the 24 cloud records is placed once, before the
// clouds' segment, at its group's height, and no two placements share a
// track less than a beat apart (a slow frame that fires both would leave
// the first record where it was).
TEST_F(Timeline, PlacesEveryCloudRecordBeforeTheCloudsSegment)
{
  std::map<i32, const sEvent*> placed;
  std::map<i32, i32> lastOnTrack;
  for (u32 i = 0; i < scene->eventCount; i++) {
    const sEvent& e = *scene->events[i];
    bool cloud = (e.frame >= 32 && e.frame < 44) || (e.frame >= 88 && e.frame < 100);
    if (e.kind != EVENT_START_SPLINE || !cloud)
      continue;
    EXPECT_FALSE(placed.count(e.frame)) << e.frame;
    placed[e.frame] = &e;
    EXPECT_LT(e.time + e.duration, SegmentStart(4)) << e.frame;
  }
  ASSERT_EQ(placed.size(), 24u);
  std::map<i32, std::vector<i32>> times;
  for (const auto& [record, e] : placed) {
    times[e->track].push_back(e->time);
    sMarker* keys[4];
    ASSERT_EQ(scene->GetMarkers(e->nr, 4, keys), 2) << record;
    double y = keys[0]->y / 65536.0;
    EXPECT_EQ(y, record < 88 ? CLOUDS_A_Y : CLOUDS_B_Y) << record;
    EXPECT_EQ(keys[1]->y, keys[0]->y);
  }
  for (auto& [track, list] : times) {
    std::sort(list.begin(), list.end());
    for (size_t k = 1; k < list.size(); k++)
      EXPECT_GE(list[k] - list[k - 1], SONG_BEAT_MS) << "track " << track;
  }
}

// The saved timeline loaded, played and saved again, three rounds over:
// every save writes the file's bytes, and the list the show plays is the
// writer's own, events of one time in the order they were written.
TEST_F(Timeline, ThreeRoundsOfSaveAndLoadKeepTheFile)
{
  auto bytesOf = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
  };
  auto eventsOf = [](const sScene& s) {
    std::vector<std::vector<i32>> list;
    for (u32 i = 0; i < s.eventCount; i++) {
      const i32* words = reinterpret_cast<const i32*>(s.events[i]);
      list.emplace_back(words, words + 8);
    }
    return list;
  };
  sScene written;
  sWriteTimeline(written);
  std::string path = *root + "/softexp/tulbrine.3d";
  const std::vector<u8> original = bytesOf(path);
  for (i32 round = 1; round <= 3; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    sScene loaded;
    loaded.Load(path.c_str());
    EXPECT_EQ(eventsOf(loaded), eventsOf(written));
    for (i32 t = 0; t <= SONG_ORDERS * SONG_PATTERN_MS; t += 100)
      loaded.SetTime(t, true);
    path = *root + "/round" + std::to_string(round) + ".3d";
    ASSERT_TRUE(loaded.Save(path.c_str()));
    EXPECT_EQ(bytesOf(path), original);
  }
}
