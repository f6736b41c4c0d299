// The show's song, played by libopenmpt: its length and pattern times, how
// loud each section is (quiet intro, break and outro, no silence, no
// clipping) and that it is heard in stereo.
#include "tools/dataset/song.h"

#include <libopenmpt/libopenmpt.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

struct ModuleDeleter {
  void operator()(openmpt_module* m) const { openmpt_module_destroy(m); }
};
typedef std::unique_ptr<openmpt_module, ModuleDeleter> ModulePtr;

static ModulePtr OpenSong(const std::vector<uint8_t>& bytes)
{
  return ModulePtr(openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                      nullptr, nullptr, nullptr, nullptr));
}

TEST(Song, LastsAboutFourMinutesInPatternsOfSevenPointSixEightSeconds)
{
  std::vector<uint8_t> bytes = sXmWrite(sMakeSong());
  ModulePtr song = OpenSong(bytes);
  ASSERT_TRUE(song);
  EXPECT_EQ(openmpt_module_get_num_orders(song.get()), SONG_ORDERS);
  EXPECT_EQ(openmpt_module_get_num_channels(song.get()), SONG_CHANNELS);
  EXPECT_NEAR(openmpt_module_get_duration_seconds(song.get()), SONG_ORDERS * SONG_PATTERN_MS / 1000.0, 0.01);
  EXPECT_NEAR(openmpt_module_set_position_order_row(song.get(), 1, 0), SONG_PATTERN_MS / 1000.0, 1e-6);
  EXPECT_NEAR(openmpt_module_set_position_order_row(song.get(), 14, 32), (14 * 64 + 32) * SONG_ROW_MS / 1000.0, 1e-6);
  EXPECT_EQ(gSegmentOrders[SONG_SEGMENTS], SONG_ORDERS);
}

// RMS of each order's pattern, rendered at 22,050 Hz in mono.
static std::vector<double> PatternLoudness(openmpt_module* song, double* peak)
{
  const int rate = 22050, frames = rate * SONG_PATTERN_MS / 1000;
  std::vector<int16_t> buffer(frames);
  std::vector<double> rms;
  *peak = 0;
  for (int order = 0; order < SONG_ORDERS; order++) {
    size_t got = openmpt_module_read_mono(song, rate, buffer.size(), buffer.data());
    double sum = 0;
    for (size_t i = 0; i < got; i++) {
      sum += double(buffer[i]) * buffer[i];
      *peak = std::max(*peak, std::fabs(double(buffer[i])));
    }
    rms.push_back(got ? std::sqrt(sum / got) : 0);
  }
  return rms;
}

TEST(Song, SectionsAreHeardAndTheQuietOnesAreQuieter)
{
  std::vector<uint8_t> bytes = sXmWrite(sMakeSong());
  ModulePtr song = OpenSong(bytes);
  ASSERT_TRUE(song);
  double peak;
  std::vector<double> rms = PatternLoudness(song.get(), &peak);
  ASSERT_EQ(rms.size(), size_t(SONG_ORDERS));
  EXPECT_LT(peak, 32767);
  double full = rms[14];   // the rig: every part at full volume
  for (int order = 0; order < SONG_ORDERS; order++) {
    SCOPED_TRACE(order);
    EXPECT_GT(rms[order], 300);   // never silent
  }
  for (int quiet : {0, 20, 29})
    EXPECT_LT(rms[quiet], full * 0.3) << quiet;
}

// The channels stand apart between left and right (the module's panning):
// the two sides of the mix differ in every section, widely where the pad's
// three voices play alone, and neither side is silent.
TEST(Song, IsHeardInStereo)
{
  std::vector<uint8_t> bytes = sXmWrite(sMakeSong());
  ModulePtr song = OpenSong(bytes);
  ASSERT_TRUE(song);
  const int rate = 22050, frames = rate * SONG_PATTERN_MS / 1000;
  std::vector<int16_t> left(frames), right(frames);
  for (int order = 0; order < SONG_ORDERS; order++) {
    SCOPED_TRACE(order);
    size_t got = openmpt_module_read_stereo(song.get(), rate, frames, left.data(), right.data());
    ASSERT_GT(got, 0u);
    double sides = 0, middle = 0, l = 0, r = 0;
    for (size_t i = 0; i < got; i++) {
      double a = left[i], b = right[i];
      sides += (a - b) * (a - b);
      middle += (a + b) * (a + b);
      l += a * a;
      r += b * b;
    }
    bool padAlone = order == 0 || order == 20 || order == 29;
    EXPECT_GT(sides, (padAlone ? 0.1 : 0.0005) * middle);   // 0 for a mono mix
    EXPECT_GT(l, 0.25 * r);
    EXPECT_GT(r, 0.25 * l);
  }
}
